// The manager's pure rules: how values show and how edited texts are stored, the record summary,
// the row colours of the filters' tags, the message text of a stored file, which paths may be
// deleted as message files.
#include "mail/MessageFile.h"
#include "manager/FieldText.h"
#include "manager/MessageText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ostrela;

namespace {

// Builds the FieldSpec for a case; emptyAllowed defaults to true, so only cases that pass false,
// like FromAddress below, get a field that refuses empty text.
FieldSpec field(const char *name, FieldSpec::Type type, bool emptyAllowed = true)
{
    return FieldSpec{QLatin1String(name), type, emptyAllowed};
}

// Each case pairs a field type and a value with the grid text it must give: doubles drop a zero
// fraction (1234.0 shows as "1234", 12.5 as "12.5"), YesNo 1 and 0 show as "True" and "False", and
// a null of any type shows as empty text.
TEST(FieldText, ValuesShowAsTheGridShowsThem)
{
    using T = FieldSpec::Type;
    const struct {
        T type;
        QVariant value;
        const char *shown;
    } cases[] = {
        {T::Text, QVariant(QStringLiteral("a@b.example")), "a@b.example"},
        {T::Text, QVariant(QMetaType::fromType<QString>()), ""},
        {T::Double, QVariant(1234.0), "1234"},
        {T::Double, QVariant(12.5), "12.5"},
        {T::Double, QVariant(QMetaType::fromType<double>()), ""},
        {T::YesNo, QVariant(1), "True"},
        {T::YesNo, QVariant(0), "False"},
        {T::YesNo, QVariant(QMetaType::fromType<int>()), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fieldDisplayText(c.type, c.value), QLatin1String(c.shown)) << c.shown;
}

// Every text here must be accepted. Empty text becomes an empty string only for a Text field that
// allows empty; otherwise it becomes a null of the field's type. " 12.5 " shows that spaces around
// a number are dropped. YesNo takes "True", "yes" and "-1" as 1 and "FALSE" and "0" as 0.
TEST(FieldText, EditedTextsThatFitTheirField)
{
    using T = FieldSpec::Type;
    const struct {
        FieldSpec spec;
        const char *text;
        QVariant stored;
    } cases[] = {
        {field("FromAlias", T::Text), "Alice", QVariant(QStringLiteral("Alice"))},
        {field("FromAlias", T::Text), "", QVariant(QString(""))},
        {field("FromAddress", T::Text, false), "", QVariant(QMetaType::fromType<QString>())},
        {field("Size", T::Double), "1234", QVariant(1234.0)},
        {field("Size", T::Double), " 12.5 ", QVariant(12.5)},
        {field("Size", T::Double), "", QVariant(QMetaType::fromType<double>())},
        {field("Delete", T::YesNo), "True", QVariant(1)},
        {field("Delete", T::YesNo), "yes", QVariant(1)},
        {field("Delete", T::YesNo), "-1", QVariant(1)},
        {field("Delete", T::YesNo), "FALSE", QVariant(0)},
        {field("Delete", T::YesNo), "0", QVariant(0)},
        {field("Delete", T::YesNo), "", QVariant(QMetaType::fromType<int>())},
    };
    for (const auto &c : cases) {
        QString why;
        const std::optional<QVariant> value = fieldValueFromText(c.spec, QLatin1String(c.text), &why);
        ASSERT_TRUE(value.has_value()) << c.text;
        // Nullness is checked first, and the stored value is compared only when the case expects a
        // non-null one, so a null QString or double is never compared by value.
        EXPECT_EQ(value->isNull(), c.stored.isNull()) << c.text;
        if (!c.stored.isNull()) {
            EXPECT_EQ(*value, c.stored) << c.text;
        }
    }
}

// A refusal returns an empty optional and fills the reason, which names the field and quotes the
// text as typed. "inf" and "12 kB" count as not numbers, and "2" is neither of the YesNo values.
TEST(FieldText, EditedTextsThatDoNotFitAreRefusedWithTheReason)
{
    using T = FieldSpec::Type;
    const struct {
        FieldSpec spec;
        const char *text;
        const char *reason;
    } cases[] = {
        {field("Size", T::Double), "a", "Size holds a number; \"a\" is not one."},
        {field("Size", T::Double), "12 kB", "Size holds a number; \"12 kB\" is not one."},
        {field("Size", T::Double), "inf", "Size holds a number; \"inf\" is not one."},
        {field("Delete", T::YesNo), "x", "Delete holds True or False; \"x\" is neither."},
        {field("Delete", T::YesNo), "2", "Delete holds True or False; \"2\" is neither."},
    };
    // The reason string is fresh for each case, so a reason left by an earlier case cannot pass a
    // later one.
    for (const auto &c : cases) {
        QString why;
        EXPECT_FALSE(fieldValueFromText(c.spec, QLatin1String(c.text), &why).has_value()) << c.text;
        EXPECT_EQ(why, QLatin1String(c.reason));
    }
}

// The summary names the first three fields of the table, or fewer if it has fewer, one "Name:
// value" line each, ended by CRLF. A null shows as empty, and a YesNo 0 shows as "False".
TEST(FieldText, RecordSummaryNamesTheFirstFieldsOfTheTable)
{
    // A PendingEmail row in column order; the columns after Topic must not appear in its summary.
    const QVariantList mail{QStringLiteral("a@b.example"), QVariant(QMetaType::fromType<QString>()),
                            QStringLiteral("[BL]Hello"), QStringLiteral("1/2/24 3:04:05 PM"), 100.0,
                            QStringLiteral("/x/1.txt"), 0};
    EXPECT_EQ(recordSummary(Table::PendingEmail, mail),
              QStringLiteral("FromAddress: a@b.example\r\nFromAlias: \r\nTopic: [BL]Hello\r\n"));
    EXPECT_EQ(recordSummary(Table::WhiteList, {QStringLiteral("a@b.example"), QStringLiteral("Al"), 0}),
              QStringLiteral("EmailAddress: a@b.example\r\nMemo: Al\r\nDelete: False\r\n"));
    EXPECT_EQ(recordSummary(Table::Topics, {QStringLiteral("[list]"), QString()}),
              QStringLiteral("Subject: [list]\r\nMemo: \r\n"));
}

// A tag counts only at the very start of the topic and only in capitals, so a leading space,
// "[bl]" or "[BL]" later in the text gives no colours. [BL] is the only tag here that has a second
// colour.
TEST(FieldText, TagColoursComeFromTheStartOfTheTopicOnly)
{
    using Rgb = TagColours::Rgb;
    const struct {
        const char *topic;
        std::optional<TagColours> colours;
    } cases[] = {
        {"[WORDS]cheap", TagColours{Rgb{179, 21, 0}, std::nullopt}},
        {"[DNSRBL]x", TagColours{Rgb{255, 255, 0}, std::nullopt}},
        {"[BL]x", TagColours{Rgb{0, 0, 0}, Rgb{255, 255, 255}}},
        {"[B64]x", TagColours{Rgb{0, 255, 255}, std::nullopt}},
        {"[SCRIPT]x", TagColours{Rgb{0, 255, 0}, std::nullopt}},
        {"[OFFSITE]x", TagColours{Rgb{255, 0, 255}, std::nullopt}},
        {"Re: [BL] later", std::nullopt},
        {" [BL]x", std::nullopt},
        {"[bl]x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tagColours(QLatin1String(c.topic)), c.colours) << c.topic;
}

// A leading "+OK" status line is dropped, a line holding only "." ends the message and nothing
// after it is kept, and one leading dot is removed from each dotted line ("...two" becomes
// "..two"). Text without the status line is kept unchanged, and a missing end mark keeps the rest.
TEST(MessageText, TheMessageAsTheMailProgramReceivesIt)
{
    const struct {
        const char *stored;
        const char *message;
    } cases[] = {
        {"+OK 30 octets\r\nSubject: a\r\n\r\nbody\r\n.\r\n", "Subject: a\r\n\r\nbody\r\n"},
        {"+OK\r\nA: b\r\n\r\n..dot\r\n...two\r\n.\r\nafter\r\n", "A: b\r\n\r\n.dot\r\n..two\r\n"},
        {"A: b\n\nplain\n", "A: b\n\nplain\n"},
        {"+OK\r\nA: b\r\n\r\nno end", "A: b\r\n\r\nno end"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(storedMessageText(QByteArray(c.stored)), QByteArray(c.message)) << c.stored;
}

// Only .txt files directly in the folder pass. Subfolders, "..", a doubled slash, other folders,
// relative or Windows paths, the bare ".txt" and several named .txt files of the program folder
// are refused.
TEST(MessagePath, OnlyFiledMessageFilesOfTheProgramFolder)
{
    const QString folder = QStringLiteral("/srv/ostrela");
    const struct {
        const char *path;
        bool filed;
    } cases[] = {
        {"/srv/ostrela/12_14_200345296.52.txt", true},
        {"/srv/ostrela/12_14_200345296.52_2.txt", true},
        {"/srv/ostrela/MESSAGE.TXT", true},
        {"/srv/ostrela/incoming/1.txt", false},
        {"/srv/ostrela/../ostrela/1.txt", false},
        {"/srv/ostrela//1.txt", false},
        {"/srv/other/1.txt", false},
        {"/etc/passwd", false},
        {"/srv/ostrela/config.dat", false},
        {"/srv/ostrela/Ostrela.mdb", false},
        {"/srv/ostrela/log.txt", false},
        {"/srv/ostrela/single.txt", false},
        {"/srv/ostrela/near.txt", false},
        {"/srv/ostrela/whoisList.txt", false},
        {"/srv/ostrela/readme.txt", false},
        {"/srv/ostrela/.txt", false},
        {"1.txt", false},
        {"C:\\Ostrela\\1.txt", false},
        {"", false},
    };
    // The folder is passed apart from the path, so every case is judged against "/srv/ostrela".
    for (const auto &c : cases)
        EXPECT_EQ(isFiledMessagePath(folder, QLatin1String(c.path)), c.filed) << c.path;
}

} // namespace
