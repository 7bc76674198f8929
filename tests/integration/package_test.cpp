// The Debian package as a user gets it: built by CPack from this build, unpacked into a temporary
// root (as dpkg would place it, without installing it on this machine), its files checked, and the
// program started from there: --help, and a headless --check-once that keeps its data in the XDG
// data folder of a fresh home and fetches from a real Dovecot.
#include "headless_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct Result {
    int code = -1;
    QString output;
};

Result runTool(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return {-1, QStringLiteral("%1 did not finish: ").arg(program) + QString::fromUtf8(p.readAll())};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Width and height from a PNG file's header chunk; (0, 0) when it is no PNG.
std::pair<int, int> pngSize(const QByteArray &png)
{
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return {0, 0};
    const auto be32 = [&](int at) {
        return int((uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) | uchar(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_work = new QTemporaryDir;
        const QString buildDir = QDir(QStringLiteral(OSTRELA_BIN_DIR)).filePath(QStringLiteral(".."));
        const Result made = runTool(QStringLiteral("cpack"),
                                    {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                     QDir(buildDir).filePath(QStringLiteral("CPackConfig.cmake")), QStringLiteral("-B"),
                                     s_work->filePath(QStringLiteral("out"))},
                                    300000);
        s_cpackOutput = made.output;
        const QStringList debs = QDir(s_work->filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.deb")});
        if (made.code != 0 || debs.size() != 1)
            return;
        s_deb = QDir(s_work->filePath(QStringLiteral("out"))).filePath(debs.first());
        s_root = s_work->filePath(QStringLiteral("root"));
        if (runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, s_root}).code != 0)
            s_deb.clear();
    }
    static void TearDownTestSuite()
    {
        delete s_work;
        s_work = nullptr;
    }
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            GTEST_SKIP() << "dpkg-deb is missing";
        ASSERT_FALSE(s_deb.isEmpty()) << "cpack failed:\n" << s_cpackOutput.toStdString();
    }

    static QString inRoot(const QString &path) { return QDir(s_root).filePath(path); }
    static QString field(const QString &name)
    {
        return runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, name}).output.trimmed();
    }

    static QTemporaryDir *s_work;
    static QString s_cpackOutput;
    static QString s_deb;
    static QString s_root;
};

QTemporaryDir *Package::s_work = nullptr;
QString Package::s_cpackOutput;
QString Package::s_deb;
QString Package::s_root;

TEST_F(Package, NamesItsDependencies)
{
    EXPECT_EQ(field(QStringLiteral("Package")), QStringLiteral("ostrela"));
    EXPECT_EQ(field(QStringLiteral("Section")), QStringLiteral("mail"));
    const QString depends = field(QStringLiteral("Depends"));
    // Found in the binaries by dpkg-shlibdeps, and the plugins Qt loads at run time.
    for (const char *package : {"libqt6widgets6", "libqt6network6", "libqt6sql6", "libsodium23", "libqcoro6core0",
                                "libqt6sql6-sqlite", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.contains(QLatin1String(package))) << package << " missing from: " << depends.toStdString();
    EXPECT_FALSE(depends.contains(QLatin1String("lumora"))) << "the skin engine is inside the package";
}

TEST_F(Package, HoldsTheProgramItsFilesAndTheDesktopIntegration)
{
    QStringList files = {
        QStringLiteral("usr/bin/ostrela"),
        QStringLiteral("usr/lib/ostrela/liblumora.so.1"),
        QStringLiteral("usr/share/ostrela/single.txt"),
        QStringLiteral("usr/share/ostrela/near.txt"),
        QStringLiteral("usr/share/ostrela/readme.txt"),
        QStringLiteral("usr/share/ostrela/help/index.html"),
        QStringLiteral("usr/share/ostrela/help/clientconfig.html"),
        QStringLiteral("usr/share/man/man1/ostrela.1.gz"),
        QStringLiteral("usr/share/applications/ostrela.desktop"),
        QStringLiteral("usr/lib/systemd/user/ostrela.service"),
        QStringLiteral("usr/share/doc/ostrela/copyright"),
    };
    for (const char *skin : {"RororereVorid", "Ember", "Verdant"})
        files.append(QStringLiteral("usr/share/ostrela/Skins/%1/skin.ini").arg(QLatin1String(skin)));
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
        files.append(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/ostrela.png").arg(side));
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo::exists(inRoot(file))) << file.toStdString();
    for (int side : {16, 48, 256})
        EXPECT_EQ(pngSize(readAll(inRoot(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/ostrela.png").arg(side)))),
                  std::make_pair(side, side));
    EXPECT_TRUE(QFileInfo(inRoot(QStringLiteral("usr/bin/ostrela"))).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("usr/share/ostrela/Skins/RororereVorid/trans.dat"))));

    const QByteArray unit = readAll(inRoot(QStringLiteral("usr/lib/systemd/user/ostrela.service")));
    EXPECT_TRUE(unit.contains("ExecStart=ostrela --headless\n")) << unit.toStdString();
    EXPECT_TRUE(unit.contains("WantedBy=default.target")) << unit.toStdString();

    const QString desktop = inRoot(QStringLiteral("usr/share/applications/ostrela.desktop"));
    EXPECT_TRUE(readAll(desktop).contains("Icon=ostrela\n"));
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        const Result valid = runTool(QStringLiteral("desktop-file-validate"), {desktop});
        EXPECT_EQ(valid.code, 0) << valid.output.toStdString();
        EXPECT_TRUE(valid.output.isEmpty()) << valid.output.toStdString();
    }
    const Result man = runTool(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                      QStringLiteral("zcat '%1' | grep -c '^\\.SH'")
                                                          .arg(inRoot(QStringLiteral("usr/share/man/man1/ostrela.1.gz")))});
    EXPECT_GE(man.output.trimmed().toInt(), 8) << "sections of the manual page: " << man.output.toStdString();
}

// The unpacked program in a fresh home: it finds its library through its own path, its delivered
// files under share/ostrela, and keeps its data in ~/.local/share/ostrela.
TEST_F(Package, StartsFromTheUnpackedRoot)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LD_LIBRARY_PATH", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home.path());
    const QString program = inRoot(QStringLiteral("usr/bin/ostrela"));

    const Result help = runTool(program, {QStringLiteral("--help")}, 30000, env);
    EXPECT_EQ(help.code, 0) << help.output.toStdString();
    EXPECT_TRUE(help.output.contains(QLatin1String("--check-once"))) << help.output.toStdString();
    EXPECT_TRUE(help.output.contains(QLatin1String("--folder"))) << help.output.toStdString();

    Dovecot dovecot;
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    const QList<QByteArray> messages = corpusMessages(4);
    for (const QByteArray &m : messages)
        ASSERT_TRUE(dovecot.deliver(m));
    const QList<QByteArray> expected = rawReplies(dovecot, 4);
    const QString data = QDir(home.path()).filePath(QStringLiteral(".local/share/ostrela"));
    ASSERT_TRUE(QDir().mkpath(data));
    writeDovecotConfig(data, dovecot);

    const Result once = runTool(program, {QStringLiteral("--headless"), QStringLiteral("--check-once")}, 120000, env);
    EXPECT_EQ(once.code, 0) << once.output.toStdString();
    EXPECT_EQ(storedMessages(data), expected);
    EXPECT_EQ(mailboxCount(dovecot), 0);
    const QByteArray log = readAll(QDir(data).filePath(QStringLiteral("log.txt")));
    EXPECT_TRUE(log.contains("Program start.\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("Operator initiated shutdown.\r\n")) << log.toStdString();
    // Skins and help pages are read where the package put them.
    EXPECT_FALSE(QFileInfo::exists(QDir(data).filePath(QStringLiteral("Skins"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(data).filePath(QStringLiteral("help"))));
    EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("usr/bin/config.dat")))) << "nothing is written beside the program";
}

} // namespace
