// options.dat: the TLS modes, trusted certificates and the DNSBL IPv6 switch that config.dat has no
// room for; its codec, its defaults from the ports, and its place in the load and the save.
#include "base/Cp1252.h"
#include "settings/Options.h"
#include "settings/Settings.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ostrela;

namespace {

// A certificate fingerprint as options.dat holds it; the tests only check that it passes through
// unchanged once the spaces around it are trimmed.
const QString kFingerprint = QStringLiteral(
    "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9");

TEST(TlsModeForPort, TheImplicitPortsGiveTlsEveryOtherPortStartTls)
{
    // Ports 995 and 465 give Tls, even with spaces around them. Any other text gives StartTls,
    // including an empty one and one that is not a number.
    const struct {
        const char *port;
        TlsMode mode;
    } cases[] = {
        {"995", TlsMode::Tls}, {"465", TlsMode::Tls},      {" 995 ", TlsMode::Tls},  {"110", TlsMode::StartTls},
        {"25", TlsMode::StartTls}, {"587", TlsMode::StartTls}, {"", TlsMode::StartTls}, {"x", TlsMode::StartTls},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tlsModeForPort(QString::fromLatin1(c.port)), c.mode) << c.port;
}

TEST(OptionsCodec, ValuesAreReadInAnyLetterCaseAndWrittenInTheirOwn)
{
    // Keys and values come in mixed letter case, the fingerprint has spaces around it, the CA path
    // has a space inside it, and the lines end with CRLF.
    const QByteArray content = "pop3tls=tls\r\nSMTPTLS=none\r\nPop3Certificate= " + kFingerprint.toLatin1() +
                               " \r\nSmtpCertificate=\r\nCaCertificates=/etc/extra ca.pem\r\nDnsblIPv6=no\r\n"
                               "notifywaitingmail=NO\r\n";
    QStringList problems;
    // Both ports passed here would give StartTls, so every mode read below comes from the file.
    const OptionsRecord o = decodeOptions(content, QStringLiteral("110"), QStringLiteral("25"), &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u',').toStdString();
    EXPECT_EQ(o.pop3Tls, TlsMode::Tls);
    EXPECT_EQ(o.smtpTls, TlsMode::None);
    // The fingerprint is read back without the spaces around it.
    EXPECT_EQ(o.pop3Certificate, kFingerprint);
    EXPECT_EQ(o.smtpCertificate, QString());
    // The space inside the path survives the decoding.
    EXPECT_EQ(o.caCertificates, QStringLiteral("/etc/extra ca.pem"));
    EXPECT_FALSE(o.dnsblIPv6);
    EXPECT_FALSE(o.notifyWaiting);
    // encodeOptions writes a fixed order of keys, each key in its own spelling and each value in
    // its canonical case. Every line ends with CRLF, and the empty SMTP certificate is written as
    // a key with an empty value.
    EXPECT_EQ(encodeOptions(o), "Pop3Tls=TLS\r\nPop3Certificate=" + kFingerprint.toLatin1() +
                                    "\r\nSmtpTls=None\r\nSmtpCertificate=\r\nCaCertificates=/etc/extra ca.pem\r\n"
                                    "DnsblIPv6=No\r\nNotifyWaitingMail=No\r\n");
}

TEST(OptionsCodec, MissingOrUnderstoodNotValuesTakeTheDefaultsOfThePorts)
{
    // problems counts the values that are not understood. "maybe", an empty SmtpTls and "1" for
    // DnsblIPv6 make 3; "off" is not a Yes/No word and makes 1. A line without "=" and a line with
    // an empty key count for nothing and are not kept.
    const struct {
        const char *content;
        const char *pop3Port;
        const char *smtpPort;
        TlsMode pop3;
        TlsMode smtp;
        bool ipv6;
        int problems;
        // notify defaults to true, so rows that say nothing about it expect NotifyWaitingMail to
        // be on.
        bool notify = true;
    } cases[] = {
        {"", "995", "465", TlsMode::Tls, TlsMode::Tls, true, 0},
        {"", "110", "587", TlsMode::StartTls, TlsMode::StartTls, true, 0},
        {"Pop3Tls=maybe\nSmtpTls=\nDnsblIPv6=1\n", "995", "25", TlsMode::Tls, TlsMode::StartTls, true, 3},
        {"NotifyWaitingMail=off\n", "110", "25", TlsMode::StartTls, TlsMode::StartTls, true, 1},
        {"NotifyWaitingMail=no\n", "110", "25", TlsMode::StartTls, TlsMode::StartTls, true, 0, false},
        {"garbage line\n=novalue\nSmtpTls=None", "110", "465", TlsMode::StartTls, TlsMode::None, true, 0},
        // A value in the file wins over the port.
        {"Pop3Tls=None\r\nSmtpTls=STARTTLS\r\n", "995", "465", TlsMode::None, TlsMode::StartTls, true, 0},
    };
    for (const auto &c : cases) {
        QStringList problems;
        // For each row, the two ports decide any mode that the content leaves missing or not
        // understood.
        const OptionsRecord o = decodeOptions(c.content, QString::fromLatin1(c.pop3Port),
                                              QString::fromLatin1(c.smtpPort), &problems);
        EXPECT_EQ(o.pop3Tls, c.pop3) << c.content;
        EXPECT_EQ(o.smtpTls, c.smtp) << c.content;
        EXPECT_EQ(o.dnsblIPv6, c.ipv6) << c.content;
        EXPECT_EQ(o.notifyWaiting, c.notify) << c.content;
        EXPECT_EQ(problems.size(), c.problems) << c.content;
        // None of these lines counts as a setting of a later version, so nothing is kept to write
        // back.
        EXPECT_TRUE(o.unknown.isEmpty()) << c.content;
    }
}

TEST(OptionsCodec, LinesOfALaterVersionAreWrittenBackAsRead)
{
    // An unknown key whose value holds a second "=" and non-ASCII bytes.
    const QByteArray content = "Pop3Tls=TLS\r\nFutureThing=a=b \xc3\xa9\r\nSmtpTls=None\r\n";
    const OptionsRecord o = decodeOptions(content, QStringLiteral("110"), QStringLiteral("25"));
    // The line is kept whole as one unknown entry.
    ASSERT_EQ(o.unknown.size(), 1);
    // The unknown line is written after the known keys, byte for byte.
    EXPECT_TRUE(encodeOptions(o).endsWith("FutureThing=a=b \xc3\xa9\r\n"));
    // Decoding the written form with other ports gives an equal record, because every mode is now
    // written out and the ports no longer decide anything.
    EXPECT_EQ(decodeOptions(encodeOptions(o), QStringLiteral("25"), QStringLiteral("25")), o);
}

TEST(OptionsCodec, ALineBreakInAValueCannotStartASettingOfItsOwn)
{
    OptionsRecord o;
    // A value holding CRLF and then a text shaped like another setting.
    o.pop3Certificate = QStringLiteral("x\r\nSmtpTls=None");
    const OptionsRecord back = decodeOptions(encodeOptions(o), QStringLiteral("110"), QStringLiteral("25"));
    // SmtpTls keeps StartTls, the default for port 25, so the text after the break did not start a
    // setting of its own.
    EXPECT_EQ(back.smtpTls, TlsMode::StartTls);
    // CR and LF each became a space, which keeps the value on its single line.
    EXPECT_EQ(back.pop3Certificate, QStringLiteral("x  SmtpTls=None"));
}

// A program folder with its own config home; ctx is the Context that loadSettings fills.
class OptionsFileTest : public ::testing::Test {
protected:
    test::TempConfigHome home;
    test::ProgramFixture fx;
    Context &ctx = *fx.ctx;

    // log.txt is read as Windows-1252 text.
    QString log() const { return fromCp1252(fx.readFile(QStringLiteral("log.txt"))); }
    void writeConfig(const QString &pop3Port, const QString &smtpPort)
    {
        // Starts from the first-run record, so only the two ports differ from a fresh folder.
        ConfigRecord r = firstRecord(QStringLiteral("RororereVorid"));
        r.Pop3ServerPort = pop3Port;
        r.SmtpServerPort = smtpPort;
        fx.writeFile(QStringLiteral("config.dat"), encodeConfigRecord(r));
    }
};

TEST_F(OptionsFileTest, AnOlderFolderWithoutOptionsTakesTheModesOfItsPortsAndTheSaveWritesThem)
{
    writeConfig(QStringLiteral("995"), QStringLiteral("587"));
    // loadSettings gives false because config.dat exists; true marks a first run, as in the test
    // below.
    EXPECT_FALSE(loadSettings(ctx));
    // With no options.dat, each mode comes from its port: 995 gives Tls, 587 gives StartTls. The
    // dialog gets the same values.
    EXPECT_EQ(ctx.options.pop3Tls, TlsMode::Tls);
    EXPECT_EQ(ctx.options.smtpTls, TlsMode::StartTls);
    EXPECT_EQ(ctx.dialog.pop3Tls, TlsMode::Tls);
    EXPECT_TRUE(ctx.dialog.dnsblIPv6);
    // Taken before the save, so the length of config.dat can be compared afterwards.
    const QByteArray config = fx.readFile(QStringLiteral("config.dat"));

    ctx.dialog.smtpTls = TlsMode::None;
    // The spaces around the fingerprint are trimmed away by the save, as the expected file shows.
    ctx.dialog.pop3Certificate = QStringLiteral("  ") + kFingerprint + QStringLiteral(" ");
    ctx.dialog.dnsblIPv6 = false;
    saveSettings(ctx);
    EXPECT_EQ(fx.readFile(QStringLiteral("options.dat")),
              "Pop3Tls=TLS\r\nPop3Certificate=" + kFingerprint.toLatin1() +
                  "\r\nSmtpTls=None\r\nSmtpCertificate=\r\nCaCertificates=\r\nDnsblIPv6=No\r\n"
                  "NotifyWaitingMail=Yes\r\n");
    // config.dat keeps its layout: the new settings add nothing to it.
    EXPECT_EQ(fx.readFile(QStringLiteral("config.dat")).size(), config.size());

    // A second Context on the same folder stands for the next start of the program.
    Context next(fx.dir.path(), &fx.prompts);
    EXPECT_FALSE(loadSettings(next));
    EXPECT_EQ(next.options.smtpTls, TlsMode::None);
    EXPECT_EQ(next.dialog.smtpTls, TlsMode::None);
    EXPECT_EQ(next.dialog.pop3Certificate, kFingerprint);
    EXPECT_FALSE(next.dialog.dnsblIPv6);
    // Neither load nor save logged anything.
    EXPECT_TRUE(log().isEmpty()) << log().toStdString();
}

TEST_F(OptionsFileTest, AFirstRunKeepsAnOptionsFileLeftBehind)
{
    // An options.dat with no config.dat beside it: the load still counts as a first run, but it
    // reads the file.
    fx.writeFile(QStringLiteral("options.dat"), "Pop3Tls=TLS\r\nCaCertificates=/x/ca.pem\r\n");
    EXPECT_TRUE(loadSettings(ctx));
    EXPECT_EQ(ctx.options.pop3Tls, TlsMode::Tls);
    // The SMTP mode missing from the file comes from the first record's port 25.
    EXPECT_EQ(ctx.options.smtpTls, TlsMode::StartTls);
    EXPECT_EQ(ctx.dialog.pop3Tls, TlsMode::Tls);
    saveSettings(ctx);
    // The CA path from the leftover file survives the first save.
    EXPECT_TRUE(fx.readFile(QStringLiteral("options.dat")).contains("CaCertificates=/x/ca.pem\r\n"));
}

TEST_F(OptionsFileTest, AValueNotUnderstoodIsLoggedAndTakesItsDefault)
{
    writeConfig(QStringLiteral("110"), QStringLiteral("465"));
    fx.writeFile(QStringLiteral("options.dat"), "SmtpTls=SSLv2\r\n");
    EXPECT_FALSE(loadSettings(ctx));
    // SmtpTls falls back to the mode of port 465, which is Tls.
    EXPECT_EQ(ctx.options.smtpTls, TlsMode::Tls);
    // The log message quotes the whole line as it was read and names the file.
    EXPECT_TRUE(log().contains(QStringLiteral("options.dat: the setting \"SmtpTls=SSLv2\" is not understood; its "
                                              "default is used.")))
        << log().toStdString();
}

TEST_F(OptionsFileTest, TheFileIsReplacedWholeNeverLeftHalfWritten)
{
    writeConfig(QStringLiteral("110"), QStringLiteral("25"));
    // A longer file before: nothing of it may survive the save (no surplus bytes as in config.dat).
    fx.writeFile(QStringLiteral("options.dat"), QByteArray("Pop3Tls=None\r\n") + QByteArray(5000, '#') + "\r\n");
    EXPECT_FALSE(loadSettings(ctx));
    saveSettings(ctx);
    // The save writes only the encoded options.
    const QByteArray after = fx.readFile(QStringLiteral("options.dat"));
    EXPECT_TRUE(after.startsWith("Pop3Tls=None\r\n"));
    // A few short lines at most: nothing of the 5000-byte old content was kept.
    EXPECT_LT(after.size(), 200);
    // Only options.dat itself matches the pattern, hidden files included, so no temporary remains.
    EXPECT_EQ(QDir(fx.dir.path()).entryList({QStringLiteral("options.dat*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("options.dat")});
}

} // namespace
