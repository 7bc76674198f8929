// The mail check against a real POP3 server with TLS: Dovecot with a certificate made by the test,
// once with TLS from the first byte (POP3S) and once with STLS on its plain port; the certificate
// is trusted through the test's CA file, never by turning the check off. Every stored file must be
// the message as Dovecot serves it. A certificate the check refuses, a plain server where TLS was
// chosen and a server without STLS end the check before the log-on, with the reason told.

#include "base/TlsTrust.h"
#include "tests/support/TestDatabase.h"
#include "mail/IncomingFilter.h"
#include "mail/RetrievalClient.h"
#include "tests/servers/ServerTestSupport.h"
#include "tests/support/Dovecot.h"
#include "tests/support/TestCertificates.h"

#include <QDir>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// Records the paths handed over and ignores status texts.
class RecordingFilter : public IncomingFilter {
public:
    QCoro::Task<> filterMessage(QString path) override
    {
        filtered.append(path);
        co_return;
    }
    void showStatus(const QString &) override {}
    QStringList filtered;
};

// Dovecot is held by pointer because its TLS options must be given when it is constructed.
struct TlsFixture : ProgramFixture {
    std::unique_ptr<Dovecot> dovecot;
    RecordingFilter filter;
    std::unique_ptr<RetrievalClient> client;

    // A Dovecot with `tls` ("", "starttls", "implicit") and `certificate`, checked with `mode`.
    void start(const QString &tls, const QString &certificate, TlsMode mode, const QList<QByteArray> &messages)
    {
        Dovecot::Options options;
        options.tls = tls;
        options.certificate = certificate;
        dovecot = std::make_unique<Dovecot>(options);
        for (const QByteArray &m : messages)
            ASSERT_TRUE(dovecot->deliver(m));
        ASSERT_TRUE(dovecot->start()) << dovecot->error().toStdString();
        ctx->config.Pop3Server = QStringLiteral("127.0.0.1");
        ctx->config.Pop3ServerPort = QString::number(dovecot->port());
        ctx->config.UserName = QString::fromLatin1(dovecot->user());
        ctx->config.Password = QString::fromLatin1(dovecot->password());
        ctx->config.MaxNewMessages = 9999;
        ctx->options.pop3Tls = mode;
        ctx->options.caCertificates = TestCertificates::get().caFile();
        client = std::make_unique<RetrievalClient>(*ctx);
    }

    // One check, then its stored files handed to the filter as the program hands them over.
    bool check(int timeoutMs)
    {
        const bool ok = runTask(client->checkMail(), timeoutMs);
        runTask(filterStoredMessages(filter, client->takeStoredMessages(), [] { return true; }), timeoutMs);
        return ok;
    }
    QString log() const { return QString::fromLatin1(readFile(QStringLiteral("log.txt"))); }
    // Counts files in the maildir's new and cur folders directly, without logging on.
    qsizetype waitingOnServer() const
    {
        return QDir(dovecot->maildir() + QStringLiteral("/new")).entryList(QDir::Files).size() +
               QDir(dovecot->maildir() + QStringLiteral("/cur")).entryList(QDir::Files).size();
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The first 20 tricky corpus messages.
QList<QByteArray> someMessages()
{
    QList<QByteArray> out;
    for (const QString &name : corpusFiles(QStringLiteral("tricky")).mid(0, 20))
        out.append(corpusMessage(name));
    return out;
}

} // namespace

// Each case builds its own fixture and Dovecot. POP3S (TlsMode::Tls) must never send STLS, while
// the STLS case must send it. In both cases every filed message must equal storedReplyOf its
// message, nothing may stay on the server, nothing may be logged, and no prompt may be shown.
TEST(DovecotTls, BothWaysOfTlsFetchEveryMessageExactlyAsServed)
{
    const struct {
        const char *tls;
        TlsMode mode;
        bool stls;
    } cases[] = {{"implicit", TlsMode::Tls, false}, {"starttls", TlsMode::StartTls, true}};
    const QList<QByteArray> messages = someMessages();
    ASSERT_EQ(messages.size(), 20);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tls);
        TlsFixture fx;
        ASSERT_NO_FATAL_FAILURE(fx.start(QString::fromLatin1(c.tls), QStringLiteral("good"), c.mode, messages));
        EXPECT_TRUE(fx.check(120000)) << fx.log().toStdString();
        ASSERT_EQ(fx.filter.filtered.size(), messages.size()) << fx.log().toStdString()
                                                              << fx.dovecot->logText().toStdString();
        for (qsizetype i = 0; i < messages.size(); ++i)
            EXPECT_TRUE(TlsFixture::read(fx.filter.filtered[i]) == storedReplyOf(messages[i])) << "message " << i + 1;
        EXPECT_EQ(fx.waitingOnServer(), 0);
        EXPECT_TRUE(fx.log().isEmpty()) << fx.log().toStdString();
        const QString pane = fx.ctx->upstreamPane.text();
        EXPECT_EQ(pane.contains(QStringLiteral("STLS\r\n")), c.stls) << pane.toStdString();
        // The password must not appear in the upstream pane even though it travels inside TLS.
        EXPECT_FALSE(pane.contains(QString::fromLatin1(fx.dovecot->password()))) << "the password reached the monitor";
        EXPECT_TRUE(fx.prompts.asked.isEmpty());
    }
}

// Each case expects one prompt ending in "Nothing was sent to the server." The check must fail
// before USER. The pane, the Dovecot log and the mailbox must show no log-on, and the reason must
// appear in log.txt.
TEST(DovecotTls, WithoutTlsTheCheckEndsBeforeTheLogOnAndSaysWhy)
{
    const struct {
        const char *name;
        const char *tls;
        const char *certificate;
        TlsMode mode;
        const char *logged;
    } cases[] = {
        {"wrong name over STLS", "starttls", "wrongname", TlsMode::StartTls,
         "was refused: the certificate is for another name (other.test). SHA-256 fingerprint: "},
        {"expired over POP3S", "implicit", "expired", TlsMode::Tls, "was refused: the certificate has expired ("},
        {"self-signed over POP3S", "implicit", "selfsigned", TlsMode::Tls,
         "was refused: the certificate's issuer is unknown."},
        {"a plain server where TLS was chosen", "", "good", TlsMode::Tls,
         "TLS: No TLS connection could be made with the POP3 server 127.0.0.1 (port "},
        {"a plain server without STLS", "", "good", TlsMode::StartTls,
         ") does not offer STLS, so the connection cannot be protected. Nothing was sent."},
    };
    // Three messages are enough to see that none left the server.
    const QList<QByteArray> messages = someMessages().mid(0, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TlsFixture fx;
        fx.prompts.expect(QStringLiteral("Nothing was sent to the server."));
        ASSERT_NO_FATAL_FAILURE(fx.start(QString::fromLatin1(c.tls), QString::fromLatin1(c.certificate), c.mode, messages));
        EXPECT_FALSE(fx.check(60000));
        EXPECT_TRUE(fx.filter.filtered.isEmpty());
        EXPECT_EQ(fx.waitingOnServer(), messages.size());
        EXPECT_TRUE(fx.log().contains(QString::fromLatin1(c.logged))) << fx.log().toStdString();
        const QString pane = fx.ctx->upstreamPane.text();
        EXPECT_FALSE(pane.contains(QStringLiteral("USER ") + QString::fromLatin1(fx.dovecot->user()))) << pane.toStdString();
        EXPECT_FALSE(pane.contains(QStringLiteral("**PRIVATE**"))) << pane.toStdString();
        EXPECT_FALSE(fx.dovecot->logText().contains(QStringLiteral("Login: user=<"))) << "a log-on reached the server";
        // The next check of the same problem is logged but asks nothing more.
        EXPECT_FALSE(fx.check(60000));
        // A count of 2 means the reason is logged once for each check.
        EXPECT_EQ(fx.log().count(QString::fromLatin1(c.logged)), 2);
        fx.prompts.verifyAllAsked();
        // The second check shows no further prompt.
        EXPECT_EQ(fx.prompts.asked.size(), 1);
    }
}

// The self-signed certificate is refused, and the one prompt ends with its fingerprint. Setting
// that fingerprint as pop3Certificate makes the next check accept the same server and fetch both
// messages.
TEST(DovecotTls, TheFingerprintOfARefusedCertificateLetsItsServerIn)
{
    TlsFixture fx;
    fx.prompts.expect(QStringLiteral("the certificate's issuer is unknown"));
    ASSERT_NO_FATAL_FAILURE(fx.start(QStringLiteral("implicit"), QStringLiteral("selfsigned"), TlsMode::Tls, someMessages().mid(0, 2)));
    EXPECT_FALSE(fx.check(60000));
    ASSERT_EQ(fx.prompts.asked.size(), 1);
    const QString fingerprint = certificateFingerprint(TestCertificates::get().certificate(QStringLiteral("selfsigned")));
    EXPECT_TRUE(fx.prompts.asked[0].box.text.endsWith(fingerprint));
    fx.ctx->options.pop3Certificate = fingerprint;
    EXPECT_TRUE(fx.check(60000)) << fx.log().toStdString();
    EXPECT_EQ(fx.filter.filtered.size(), 2);
}
