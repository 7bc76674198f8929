#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QApplication>

// Window and skin tests run offscreen unless the caller chose a platform (the screenshot test uses Xvfb).
int main(int argc, char **argv)
{
    // Tests never touch the real user's files: the password key and caches go to a folder of their own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
