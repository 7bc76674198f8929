#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QCoreApplication>

// Core tests run coroutines and sockets, so they need an application object and its event loop.
int main(int argc, char **argv)
{
    // Tests never touch the real user's files: the password key and caches go to a folder of their own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
