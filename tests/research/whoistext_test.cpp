// The whois window's text rules: queries, the abuse-contact page, and how an answer's bytes become
// text (fed whole and a byte at a time).
#include "research/WhoisText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

using namespace ostrela;

namespace {

TEST(WhoisText, FirstLineTrimmed)
{
    const struct {
        const char *text;
        const char *line;
    } cases[] = {
        {"  192.0.2.7  ", "192.0.2.7"},
        {"example.com\r\nsecond line", "example.com"},
        {"\texample.com\nsecond", "example.com"},
        {"only\rcarriage return", "only"},
        {"", ""},
        {"\r\nfirst line empty", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(firstLineTrimmed(QString::fromUtf8(c.text)), QString::fromUtf8(c.line)) << c.text;
}

TEST(WhoisText, QueriesNamesAndAddresses)
{
    const struct {
        const char *query;
        const char *shown;
        bool address;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7", true},
        {"=example.com", "example.com", false},
        {"=1.2.3.4", "1.2.3.4", false}, // "=" is neither a digit nor a dot
        {"mail.example.com", "mail.example.com", false},
        {"", "", true},
        {"1.2.3.4 ", "1.2.3.4 ", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shownQuery(QString::fromUtf8(c.query)), QString::fromUtf8(c.shown)) << c.query;
        EXPECT_EQ(isAddressQuery(QString::fromUtf8(c.query)), c.address) << c.query;
    }
}

TEST(WhoisText, LastTwoLabels)
{
    const struct {
        const char *name;
        const char *cut;
    } cases[] = {
        {"a.b.c", "b.c"},
        {"b.c", "b.c"},
        {"mail.relay.example.co.uk", "co.uk"},
        {"localhost", "localhost"},
        {"N/A", "N/A"},
        {"", ""},
        {"trailing.dot.", "dot."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lastTwoLabels(QString::fromUtf8(c.name)), QString::fromUtf8(c.cut)) << c.name;
}

TEST(WhoisText, AbuseContactPageEncodesTheDomain)
{
    EXPECT_EQ(abuseContactPage(QStringLiteral("example.com")).toString(),
              QStringLiteral("https://lookup.icann.org/en/lookup?name=example.com"));
    const QUrl odd = abuseContactPage(QStringLiteral("a&b=c#d e.com"));
    EXPECT_EQ(odd.toString(QUrl::FullyEncoded), QStringLiteral("https://lookup.icann.org/en/lookup?name=a%26b%3Dc%23d%20e.com"));
    EXPECT_EQ(QUrlQuery(odd).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("a&b=c#d e.com"));
    EXPECT_TRUE(odd.fragment().isEmpty());
    EXPECT_EQ(abuseContactTitle(), QStringLiteral("ICANN Abuse Contact Lookup"));
}

// Feeds `bytes` whole and a byte at a time; both must give the same text.
QString decodeWhole(const QByteArray &bytes)
{
    WhoisTextDecoder decoder;
    const QString text = decoder.feed(bytes);
    return text + decoder.finish();
}

QString decodeBytewise(const QByteArray &bytes)
{
    WhoisTextDecoder decoder;
    QString text;
    for (char byte : bytes)
        text += decoder.feed(QByteArray(1, byte));
    return text + decoder.finish();
}

TEST(WhoisText, AnswersBecomeCrLfText)
{
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"domain: EXAMPLE\nstatus: ok\n", QStringLiteral("domain: EXAMPLE\r\nstatus: ok\r\n")},
        {"a\r\nb\r\n", QStringLiteral("a\r\nb\r\n")},
        {"no line end at the end", QStringLiteral("no line end at the end\r\n")},
        {"cr at the end\r", QStringLiteral("cr at the end\r\n")},
        {"", QString()},
        {"\n\n", QStringLiteral("\r\n\r\n")},
        // UTF-8 lines as UTF-8, others as windows-1252.
        {"name: M\xc3\xbcller\n", QStringLiteral("name: M\u00fcller\r\n")},
        {"name: M\xfcller \x80\n", QStringLiteral("name: M\u00fcller \u20ac\r\n")},
        // Controls are shown, never passed on.
        {QByteArray("nul:\0here\tand\x1b[0m\n", 18), QStringLiteral("nul:\ufffdhere\tand\ufffd[0m\r\n")},
        {"inner\rcr\n", QStringLiteral("inner\ufffdcr\r\n")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decodeWhole(c.bytes), c.text) << c.bytes.toStdString();
        EXPECT_EQ(decodeBytewise(c.bytes), c.text) << c.bytes.toStdString();
    }
}

TEST(WhoisText, LinesComeOutAsTheyComplete)
{
    WhoisTextDecoder decoder;
    EXPECT_EQ(decoder.feed("first li"), QString());
    EXPECT_EQ(decoder.feed("ne\r"), QString());
    EXPECT_EQ(decoder.feed("\nsecond"), QStringLiteral("first line\r\n"));
    EXPECT_EQ(decoder.finish(), QStringLiteral("second\r\n"));
    EXPECT_EQ(decoder.finish(), QString());
}

} // namespace
