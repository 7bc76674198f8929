// The start at login: the autostart entry is written and removed by the switch, runs the program
// with its folder when that is not the usual one, and quotes its command as desktop entries want.
#include "app/Autostart.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ostrela;

namespace {

QByteArray readFrom(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeTo(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(Autostart, ExecValueQuotesAndEscapes)
{
    const struct {
        QStringList command;
        const char *exec;
    } cases[] = {
        {{"/usr/bin/ostrela"}, "/usr/bin/ostrela"},
        {{"/usr/bin/ostrela", "--folder", "/home/ann/mail"}, "/usr/bin/ostrela --folder /home/ann/mail"},
        {{"/opt/my apps/ostrela"}, "\"/opt/my apps/ostrela\""},
        {{"/usr/bin/ostrela", "--folder", "/home/ann/$HOME`x`"}, "/usr/bin/ostrela --folder \"/home/ann/\\\\$HOME\\\\`x\\\\`\""},
        {{"/usr/bin/ostrela", "--folder", "/a\"b"}, "/usr/bin/ostrela --folder \"/a\\\\\"b\""},
        {{"/usr/bin/ostrela", "--folder", "/100%"}, "/usr/bin/ostrela --folder /100%%"},
        {{"/usr/bin/ostrela", "--folder", "/a\\b"}, "/usr/bin/ostrela --folder \"/a\\\\\\\\b\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(desktopExecValue(c.command), QString::fromUtf8(c.exec)) << c.command.join(' ').toStdString();
}

TEST(Autostart, TheSwitchWritesAndRemovesTheEntry)
{
    QTemporaryDir home;
    const QString entry = home.filePath(QStringLiteral("config/autostart/ostrela.desktop"));
    Autostart autostart(entry, {QStringLiteral("/usr/bin/ostrela"), QStringLiteral("--folder"), QStringLiteral("/srv/my mail")});
    EXPECT_FALSE(autostart.isOn());

    QString error;
    ASSERT_TRUE(autostart.setOn(true, &error)) << error.toStdString();
    EXPECT_TRUE(autostart.isOn());
    const QByteArray text = readFrom(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/ostrela --folder \"/srv/my mail\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0);
        EXPECT_EQ(validate.readAll(), QByteArray());
    }

    ASSERT_TRUE(autostart.setOn(true)); // again: still one entry, same text
    EXPECT_EQ(readFrom(entry), text);
    ASSERT_TRUE(autostart.setOn(false));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(autostart.isOn());
    EXPECT_TRUE(autostart.setOn(false)) << "switching off what is off is no failure";
}

TEST(Autostart, AnEntrySwitchedOffByTheDesktopCountsAsOff)
{
    QTemporaryDir home;
    const QString entry = home.filePath(QStringLiteral("ostrela.desktop"));
    Autostart autostart(entry, {QStringLiteral("/usr/bin/ostrela")});
    for (const char *line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        writeTo(entry, QByteArray("[Desktop Entry]\nType=Application\nExec=ostrela\n") + line + "\n");
        EXPECT_FALSE(autostart.isOn()) << line;
    }
    writeTo(entry, "[Desktop Entry]\nType=Application\nExec=ostrela\nHidden=false\n");
    EXPECT_TRUE(autostart.isOn());
}

TEST(Autostart, AFolderThatCannotBeWrittenIsReported)
{
    QTemporaryDir home;
    writeTo(home.filePath(QStringLiteral("autostart")), "a file where the folder should be");
    Autostart autostart(home.filePath(QStringLiteral("autostart/ostrela.desktop")), {QStringLiteral("/usr/bin/ostrela")});
    QString error;
    EXPECT_FALSE(autostart.setOn(true, &error));
    EXPECT_TRUE(error.contains(QLatin1String("cannot be written"))) << error.toStdString();
    EXPECT_FALSE(autostart.isOn());
}

TEST(Autostart, ThisProgramNamesItsFolderOnlyWhenItIsNotTheUsualOne)
{
    QTemporaryDir other;
    Autostart usual = Autostart::forThisProgram(QCoreApplication::applicationDirPath(), other.filePath("a.desktop"));
    ASSERT_TRUE(usual.setOn(true));
    EXPECT_FALSE(readFrom(other.filePath("a.desktop")).contains("--folder"));
    Autostart elsewhere = Autostart::forThisProgram(other.path(), other.filePath("b.desktop"));
    ASSERT_TRUE(elsewhere.setOn(true));
    EXPECT_TRUE(readFrom(other.filePath("b.desktop")).contains(("--folder " + other.path()).toUtf8()));
}

} // namespace
