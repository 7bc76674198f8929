// The config.dat codec: field order, encodings, surplus bytes, records cut short.
#include "settings/Settings.h"
#include "tests/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace ostrela;
using ostrela::test::Bytes;

namespace {

// A record with a distinct value in every field, texts of different lengths and windows-1252
// characters outside ASCII.
ConfigRecord sampleRecord()
{
    // Every field gets its own value, so a swapped or skipped field in the codec changes the
    // bytes.
    ConfigRecord r;
    r.SmtpServer = QStringLiteral("smtp.example.org");
    r.Pop3Server = QStringLiteral("pop.example.org");
    // é and the euro sign are not ASCII; in windows-1252 they become the single bytes 0xE9 and
    // 0x80 seen in sampleBytes.
    r.UserName = QStringLiteral("jos\u00E9");
    r.Password = QStringLiteral("pa\u20ACss");
    r.CheckInterval = 15;
    r.Reserved1 = QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\xFF", 10);
    r.FilterScripts = -1;
    r.FilterOffsite = 0;
    r.AutoAddReceivers = -1;
    r.DnsblThreshold = 40;
    r.DnsblAction = 1;
    r.WordThreshold = 70;
    r.WordAction = 2;
    // The one field the file holds as an 8-byte little-endian double rather than a 16-bit integer.
    r.MaxNewMessages = 9999;
    r.DebugMode = -1;
    r.Pop3LocalPort = QStringLiteral("1110");
    r.Pop3ServerPort = QStringLiteral("995");
    r.SmtpLocalPort = QStringLiteral("1025");
    r.SmtpServerPort = QStringLiteral("587");
    r.FilterOrder = 1;
    r.BlacklistAction = 1;
    r.SkinName = QStringLiteral("Deep Blue");
    r.ConfigFormWidth = 501;
    r.ConfigFormHeight = 502;
    r.ControlPanelWidth = 503;
    r.ControlPanelHeight = 504;
    r.MonitorWidth = 505;
    r.MonitorHeight = 506;
    r.EditorWidth = 507;
    r.EditorHeight = 508;
    r.TesterWidth = 509;
    r.TesterHeight = 510;
    r.ManagerWidth = 511;
    r.ManagerHeight = 512;
    r.WhoisWidth = 513;
    r.WhoisHeight = 514;
    r.LogoIndex = 7;
    r.BrowserWidth = 515;
    // Negative, so the 16-bit fields must be read back as signed.
    r.BrowserHeight = -516;
    // Holds a zero byte and 0x80, so it must travel as raw bytes; the file writes it as a
    // length-prefixed text.
    r.Reserved2 = QByteArray("old\x80\x00z", 6);
    r.EditorFontName = QStringLiteral("Courier New");
    r.EditorFontSize = 10;
    r.EditorFontBold = QStringLiteral("True");
    r.LartAddress = QStringLiteral("me@example.org");
    r.ToolTips = -1;
    r.SpamCopUrl = QStringLiteral("https://www.spamcop.net/sc?id=z123");
    return r;
}

// The same record as the file lays it out, written field by field from the format's table.
QByteArray sampleBytes()
{
    // Texts are a 16-bit little-endian length followed by their bytes; numbers are 16-bit apart
    // from the double.
    Bytes b;
    b.text("smtp.example.org").text("pop.example.org").text("jos\xE9").text("pa\x80ss");
    b.i16(15).raw(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\xFF", 10));
    b.i16(-1).i16(0).i16(-1).i16(40).i16(1).i16(70).i16(2);
    b.f64(9999).i16(-1);
    b.text("1110").text("995").text("1025").text("587");
    b.i16(1).i16(1).text("Deep Blue");
    // The fourteen window sizes, ConfigFormWidth through WhoisHeight, lie back to back in this
    // order.
    for (qint16 v = 501; v <= 514; ++v)
        b.i16(v);
    b.i16(7).i16(515).i16(-516);
    b.text(QByteArray("old\x80\x00z", 6)).text("Courier New").i16(10).text("True");
    b.text("me@example.org").i16(-1).text("https://www.spamcop.net/sc?id=z123");
    return b.out;
}

} // namespace

// 106 bytes = 14 empty texts × 2 length bytes (28) + 30 sixteen-bit fields × 2 (60) + the 10-byte
// reserved block + the 8-byte double.
TEST(ConfigCodec, EmptyRecordIs106ZeroBytes)
{
    const QByteArray bytes = encodeConfigRecord(ConfigRecord{});
    EXPECT_EQ(bytes, QByteArray(106, '\0'));
    const auto back = decodeConfigRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, ConfigRecord{});
}

TEST(ConfigCodec, EncodesEveryFieldInFileOrder)
{
    EXPECT_EQ(encodeConfigRecord(sampleRecord()), sampleBytes());
}

TEST(ConfigCodec, DecodesEveryFieldInFileOrder)
{
    const auto r = decodeConfigRecord(sampleBytes());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, sampleRecord());
}

TEST(ConfigCodec, BytesAfterTheRecordAreIgnored)
{
    const auto r = decodeConfigRecord(sampleBytes() + QByteArray("surplus of an older, longer record"));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, sampleRecord());
}

TEST(ConfigCodec, ReservedFieldsComeBackAsRead)
{
    ConfigRecord r;
    r.Reserved1 = QByteArray(10, '\xAA');
    r.Reserved2 = QByteArray("\xFF\xFE\x00", 3);
    const auto back = decodeConfigRecord(encodeConfigRecord(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Reserved1, r.Reserved1);
    EXPECT_EQ(back->Reserved2, r.Reserved2);
}

// Offset 10 is where Reserved1 starts in an otherwise empty record: four empty texts (8 bytes)
// plus CheckInterval (2). Short blocks are padded with zeros; long ones are cut to 10 bytes.
TEST(ConfigCodec, ReservedBlockOfWrongSizeIsWrittenAsTenBytes)
{
    ConfigRecord shortBlock;
    shortBlock.Reserved1 = QByteArray("ab");
    ConfigRecord longBlock;
    longBlock.Reserved1 = QByteArray(14, 'x');
    EXPECT_EQ(encodeConfigRecord(shortBlock).size(), 106);
    EXPECT_EQ(encodeConfigRecord(shortBlock).mid(10, 10), QByteArray("ab") + QByteArray(8, '\0'));
    EXPECT_EQ(encodeConfigRecord(longBlock).mid(10, 10), QByteArray(10, 'x'));
}

// The record grows by exactly the text's bytes, because the length field takes the place of an
// empty text's zero length.
TEST(ConfigCodec, TextLengthIsUnsigned)
{
    // 40,000 bytes: above the signed 16-bit range, below the field's limit.
    ConfigRecord r;
    r.LartAddress = QString(40000, u'a');
    const QByteArray bytes = encodeConfigRecord(r);
    EXPECT_EQ(bytes.size(), 106 + 40000);
    const auto back = decodeConfigRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->LartAddress, r.LartAddress);
}

// 70,000 characters come back as 65,535. Pop3Server still decodes as empty, so the cut does not
// shift the fields after it.
TEST(ConfigCodec, OverlongTextIsCutToTheLengthFieldsLimit)
{
    ConfigRecord r;
    r.SmtpServer = QString(70000, u'x');
    const auto back = decodeConfigRecord(encodeConfigRecord(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->SmtpServer.size(), 65535);
    EXPECT_EQ(back->Pop3Server, QString());
}

// Each shorter prefix is refused by decodeConfigRecord. decodeConfigRecordOver reports it as
// incomplete, with a field count that never drops as n grows and stays below the full count.
TEST(ConfigCodec, EveryShorterPrefixIsNoRecord)
{
    const QByteArray full = sampleBytes();
    int lastFields = 0;
    for (qsizetype n = 0; n < full.size(); ++n) {
        EXPECT_FALSE(decodeConfigRecord(full.left(n))) << "length " << n;
        const ConfigDecodeResult partial = decodeConfigRecordOver(full.left(n), ConfigRecord{});
        EXPECT_FALSE(partial.complete);
        EXPECT_GE(partial.fieldsRead, lastFields);
        EXPECT_LT(partial.fieldsRead, configRecordFieldCount);
        lastFields = partial.fieldsRead;
    }
    const ConfigDecodeResult whole = decodeConfigRecordOver(full, ConfigRecord{});
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.fieldsRead, configRecordFieldCount);
}

TEST(ConfigCodec, RecordCutShortKeepsTheFieldsReadWhole)
{
    const ConfigRecord sample = sampleRecord();
    ConfigRecord base;
    base.SkinName = QStringLiteral("base skin");
    base.LartAddress = QStringLiteral("base@example.org");
    base.MonitorWidth = 42;

    // Cut inside the third text (UserName): two fields read, the rest from base.
    QByteArray bytes = sampleBytes();
    // SmtpServer takes 2 + 16 bytes and Pop3Server 2 + 15, so UserName starts at 35. Three bytes
    // more hold its length and only "j".
    const qsizetype userNameStart = 2 + 16 + 2 + 15;
    ConfigDecodeResult r = decodeConfigRecordOver(bytes.left(userNameStart + 3), base);
    EXPECT_EQ(r.fieldsRead, 2);
    EXPECT_EQ(r.record.SmtpServer, sample.SmtpServer);
    EXPECT_EQ(r.record.Pop3Server, sample.Pop3Server);
    EXPECT_EQ(r.record.UserName, QString());
    EXPECT_EQ(r.record.SkinName, base.SkinName);

    // Cut inside the monitor height: everything up to MonitorWidth read.
    const QByteArray upToSkin = bytes.left(bytes.indexOf("Deep Blue") + 9);
    // Five sizes fill ConfigFormWidth through MonitorWidth, and one byte starts MonitorHeight.
    // MonitorWidth 505 replaces base's 42, while MonitorHeight keeps base's 0.
    r = decodeConfigRecordOver(upToSkin + Bytes().i16(501).i16(502).i16(503).i16(504).i16(505).out + "\x01", base);
    EXPECT_EQ(r.record.SkinName, sample.SkinName);
    EXPECT_EQ(r.record.MonitorWidth, 505);
    EXPECT_EQ(r.record.MonitorHeight, 0);
    EXPECT_EQ(r.record.LartAddress, base.LartAddress);
    EXPECT_FALSE(r.complete);
}

// A length that runs past the end reads no field, so base's text stays.
TEST(ConfigCodec, TextWhoseLengthRunsPastTheEndIsNotRead)
{
    // The length says 50 bytes, only 3 follow.
    const QByteArray bytes = Bytes().i16(50).raw("abc").out;
    ConfigRecord base;
    base.SmtpServer = QStringLiteral("kept");
    const ConfigDecodeResult r = decodeConfigRecordOver(bytes, base);
    EXPECT_EQ(r.fieldsRead, 0);
    EXPECT_EQ(r.record.SmtpServer, QStringLiteral("kept"));
}

struct TextRuleCase {
    QString text;
    bool clean;
    bool digits;
};

// isCleanText holds only for non-empty text of space through tilde, CR and LF allowed; tab, DEL
// and non-ASCII fail. isAllDigits holds only for non-empty text of ASCII 0 to 9.
TEST(TextRules, CleanTextAndAllDigits)
{
    const TextRuleCase cases[] = {
        {QString(), false, false},
        {QStringLiteral("RororereVorid"), true, false},
        {QStringLiteral("Two Words"), true, false},
        {QStringLiteral("tab\there"), false, false},
        {QStringLiteral("line\r\nbreak"), true, false},
        {QStringLiteral(" ~"), true, false},
        {QStringLiteral("caf\u00E9"), false, false},
        {QStringLiteral("del\x7F"), false, false},
        {QStringLiteral("110"), true, true},
        {QStringLiteral("0"), true, true},
        {QStringLiteral("11O"), true, false},
        {QStringLiteral(" 110"), true, false},
        {QStringLiteral("-1"), true, false},
        {QStringLiteral("\u0661\u0662"), false, false}, // Arabic-Indic digits are not "0".."9"
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isCleanText(c.text), c.clean) << c.text.toStdString();
        EXPECT_EQ(isAllDigits(c.text), c.digits) << c.text.toStdString();
    }
}
