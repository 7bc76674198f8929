// skin.ini: the INI reader, the value rules and the shared preferences.
#include "LumoraTestSupport.h"

#include <lumora/modAPI.h>
#include <lumora/Conversions.h>
#include <lumora/Strings.h>

using namespace lumora;
using namespace lumoratest;

namespace {

// --- SplitString ------------------------------------------------------------------------------

struct SplitCase
{
    const char *text;
    const char *delimiter;
    // Part limit passed to SplitString. In the table, -1 means no limit, and a positive N keeps at
    // most the first N parts, dropping the rest rather than joining it into the last part.
    int limit;
    // Expected parts, untrimmed. An empty text still gives one empty part, and a trailing
    // delimiter gives a trailing empty part.
    QStringList parts;
};

TEST(SplitString, SplitsAsTheTableSays)
{
    // With limit 2, "a,b,c" gives just "a" and "b": the "c" is lost, not folded into the last
    // part. A limit above the part count (5) changes nothing, and an empty delimiter returns the
    // whole text as one part.
    const SplitCase cases[] = {
        {"", ",", -1, {""}},
        {"1,2,3,", ",", -1, {"1", "2", "3", ""}},
        {"1,2,3", ",", -1, {"1", "2", "3"}},
        {",", ",", -1, {"", ""}},
        {"a,b", "", -1, {"a,b"}},
        {"a::b::", "::", -1, {"a", "b", ""}},
        {"a,b,c", ",", 2, {"a", "b"}},
        {"a,b,c", ",", 3, {"a", "b", "c"}},
        {"a,b,c", ",", 5, {"a", "b", "c"}},
        {"0 , 128 , 255", ",", -1, {"0 ", " 128 ", " 255"}},
    };
    // The streamed text and limit name the failing row, since this table has no case names.
    for (const SplitCase &c : cases)
        EXPECT_EQ(SplitString(QString::fromLatin1(c.text), QString::fromLatin1(c.delimiter), c.limit), c.parts)
            << c.text << " limit " << c.limit;
}

// --- the INI reader ---------------------------------------------------------------------------

struct IniCase
{
    const char *name;
    // Raw file bytes rather than text, so rows can hold a byte-order mark, bare carriage returns
    // and a single Latin-1 byte.
    QByteArray file;
    const char *section;
    const char *key;
    // Expected value. Absent keys, absent sections, lines before any section and an empty value
    // all expect an empty string, so the table cannot tell them apart.
    QString value;
};

TEST(IniReader, FindsValuesByTheSkinFileRules)
{
    // 300 characters, so the "cut at 254" row shows that the value is cut to its first 254
    // characters.
    const QString long300(300, QLatin1Char('x'));
    // Section and key names match in any case. Blanks around key and value are trimmed but inner
    // ones are kept. One matching pair of double or single quotes is removed, keeping the blanks
    // inside it, while unmatched or lone quotes stay. Only the first '=' splits the line. Within
    // one section the first of two keys wins, yet a later section with the same name is still
    // searched. Lines starting with ';' and lines without '=' are skipped.
    const IniCase cases[] = {
        {"plain", "[Skin]\r\nBackColor=1,2,3\r\n", "Skin", "BackColor", "1,2,3"},
        {"section case", "[sKiN]\nKey=v\n", "Skin", "Key", "v"},
        {"key case", "[Skin]\nbackcolor=v\n", "Skin", "BACKCOLOR", "v"},
        {"blanks around key and value", "[Skin]\n  Key \t=  \t v w \t\n", "Skin", "Key", "v w"},
        {"blanks in the section header", "[ Skin ]\nKey=v\n", "Skin", "Key", "v"},
        {"double quotes", "[Skin]\nKey=\"  MS Sans Serif \"\n", "Skin", "Key", "  MS Sans Serif "},
        {"single quotes", "[Skin]\nKey='a'\n", "Skin", "Key", "a"},
        {"one pair only", "[Skin]\nKey=\"\"a\"\"\n", "Skin", "Key", "\"a\""},
        {"unmatched quotes kept", "[Skin]\nKey=\"a'\n", "Skin", "Key", "\"a'"},
        {"lone quote kept", "[Skin]\nKey=\"\n", "Skin", "Key", "\""},
        {"equals in value", "[Skin]\nKey=a=b\n", "Skin", "Key", "a=b"},
        {"commas are not split", "[Skin]\nKey=a, b ,c\n", "Skin", "Key", "a, b ,c"},
        {"first of two wins", "[Skin]\nKey=1\nKey=2\n", "Skin", "Key", "1"},
        {"later section of the same name", "[Skin]\nA=1\n[Other]\nKey=x\n[skin]\nKey=2\n", "Skin", "Key", "2"},
        {"other section not read", "[Other]\nKey=x\n[Skin]\nA=1\n", "Skin", "Key", ""},
        {"key before any section", "Key=x\n[Skin]\n", "Skin", "Key", ""},
        {"absent key", "[Skin]\nA=1\n", "Skin", "Key", ""},
        {"absent section", "[Other]\nKey=1\n", "Skin", "Key", ""},
        {"empty value", "[Skin]\nKey=\n", "Skin", "Key", ""},
        {"comment line", "[Skin]\n;Key=1\nKey=2\n", "Skin", "Key", "2"},
        {"line without equals", "[Skin]\nKey\nKey=3\n", "Skin", "Key", "3"},
        {"byte-order mark", "\xEF\xBB\xBF[Skin]\nKey=4\n", "Skin", "Key", "4"},
        {"old Mac line ends", "[Skin]\rA=1\rKey=5\r", "Skin", "Key", "5"},
        {"no final line end", "[Skin]\nKey=6", "Skin", "Key", "6"},
        {"cut at 254", "[Skin]\nKey=" + long300.toLatin1() + "\n", "Skin", "Key", long300.left(254)},
        {"single-byte text", "[Skin]\nKey=Caf\xE9\n", "Skin", "Key", QString::fromLatin1("Caf\xE9")},
        {"empty file", "", "Skin", "Key", ""},
    };
    // iniValue works on bytes in memory; ReadIniString below does the same lookup starting from a
    // file path.
    for (const IniCase &c : cases)
        EXPECT_EQ(iniValue(c.file, QString::fromLatin1(c.section), QString::fromLatin1(c.key)), c.value) << c.name;
}

TEST(IniReader, ReadsAFileAndTakesAMissingOneAsEmpty)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("skin.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Both the blanks around '=' and the quotes around Tahoma must go for the value to equal
    // "Tahoma".
    f.write("[Skin]\r\nFontName = \"Tahoma\"\r\n");
    f.close();
    EXPECT_EQ(ReadIniString(QStringLiteral("Skin"), QStringLiteral("FontName"), f.fileName()), QStringLiteral("Tahoma"));
    // A path with no file behind it gives an empty string rather than an error.
    EXPECT_EQ(ReadIniString(QStringLiteral("Skin"), QStringLiteral("FontName"), dir.filePath(QStringLiteral("none"))),
              QString());
}

// --- value rules ------------------------------------------------------------------------------

TEST(ColourRule, ValidValues)
{
    // Colours pack as R + G*256 + B*65536, so "0,128,255" is 0 + 128*256 + 255*65536 = 16744448.
    // An empty value gives 0. Parts round to the nearest whole number, with halves going to the
    // even one (2.5 to 2, 3.5 to 4).
    const std::pair<const char *, SkinColor> cases[] = {
        {"0,128,255", 16744448},   {" 0 , 128 , 255 ", 16744448}, {"", 0},
        {"255,255,255", 16777215}, {"1,0,0", 1},                  {"0,1,0", 256},
        {"0,0,1", 65536},          {"300,0,-5", 255}, // parts are taken within 0..255
        {"1.4,2.5,3.5", 1 + 2 * 256 + 4 * 65536},
    };
    for (const auto &[value, colour] : cases)
        EXPECT_EQ(colourFromValue(QString::fromLatin1(value), QStringLiteral("BackColor")), colour) << value;
}

struct BadValue
{
    const char *value;
    // Expected error number: 1 for a wrong part count, or kErrTypeMismatch or kErrOverflow when a
    // part does not convert.
    int number;
    const char *description;
};

TEST(ColourRule, InvalidValuesNameTheirKeyOrFailConversion)
{
    // A value with other than three parts, a trailing empty part included, is reported with the
    // attribute name in quotes. Three parts where one is empty or not numeric fail conversion
    // instead. 70000 raises Overflow, whereas 300 is simply taken as 255.
    const BadValue cases[] = {
        {"255,0", 1, "Invalid color value for attribute \"MenuColor\""},
        {"1,2,3,", 1, "Invalid color value for attribute \"MenuColor\""},
        {"1", 1, "Invalid color value for attribute \"MenuColor\""},
        {",,,,", 1, "Invalid color value for attribute \"MenuColor\""},
        {"a,b,c", kErrTypeMismatch, "Type mismatch"},
        {"1,,3", kErrTypeMismatch, "Type mismatch"},
        {"1,2,3x", kErrTypeMismatch, "Type mismatch"},
        {"70000,0,0", kErrOverflow, "Overflow"},
    };
    for (const BadValue &c : cases) {
        // errorOf gives the LumoraError from the call, so each row compares both its number and
        // its description.
        const LumoraError e = errorOf([&] { colourFromValue(QString::fromLatin1(c.value), QStringLiteral("MenuColor")); });
        EXPECT_EQ(e.number, c.number) << c.value;
        EXPECT_EQ(e.description, QString::fromLatin1(c.description)) << c.value;
    }
}

TEST(BooleanRule, OnlyTrueInAnyCaseIsTrue)
{
    // "true" counts in any case. Numbers such as "1" or "-1", "yes", "on", prefixes of "true" and
    // longer words are all false.
    for (const char *v : {"true", "True", "TRUE", "tRuE"})
        EXPECT_TRUE(boolFromValue(QString::fromLatin1(v))) << v;
    for (const char *v : {"", "1", "yes", "-1", "on", "truely", "t", "false"})
        EXPECT_FALSE(boolFromValue(QString::fromLatin1(v))) << v;
}

TEST(FontSizeRule, TakesTheLeadingNumberRoundedAndRaisesSmallSizesToEight)
{
    // The leading number is taken ("12pt" is 12, "9e1" is 90, "+7x" is 7) and rounded half to even
    // ("10.5" is 10, "11.5" is 12). A result below 6 becomes 8: "5.5" rounds to 6 and stays, while
    // "5.4" rounds to 5 and becomes 8. No number at all also gives 8.
    const std::pair<const char *, int> cases[] = {
        {"5", 8},  {"6", 6},    {"12pt", 12}, {"10.5", 10}, {"11.5", 12}, {"", 8},     {"abc", 8},
        {"-3", 8}, {" 14 ", 14}, {"5.5", 6},  {"5.4", 8},   {"9e1", 90},  {"+7x", 7},
    };
    for (const auto &[value, size] : cases)
        EXPECT_EQ(fontSizeFromValue(QString::fromLatin1(value)), size) << value;
    // Large sizes are not clamped but fail with Overflow, both for a plain number and for an
    // exponent beyond the range of a double.
    EXPECT_EQ(errorOf([] { fontSizeFromValue(QStringLiteral("99999")); }).number, kErrOverflow);
    EXPECT_EQ(errorOf([] { fontSizeFromValue(QStringLiteral("1e999")); }).number, kErrOverflow);
}

TEST(IntegerRule, WholeValuesOnly)
{
    // Surrounding blanks and a sign are accepted, and fractions round half to even ("2.5" is 2,
    // "3.5" is 4, "-0.5" is 0). Exponents work, and the full 32-bit range is accepted. The lowest
    // value is written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    const std::pair<const char *, int> valid[] = {
        {"12", 12}, {" -7 ", -7}, {"+3", 3}, {"2.5", 2}, {"3.5", 4}, {"-0.5", 0}, {"1e3", 1000},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto &[value, n] : valid)
        EXPECT_EQ(toLong(QString::fromLatin1(value)), n) << value;

    // Unlike the font size rule, any trailing text fails, so the whole value must be a number.
    // Empty and blank values are type mismatches, and values beyond 32 bits overflow.
    const BadValue invalid[] = {
        {"", kErrTypeMismatch, "Type mismatch"},     {"  ", kErrTypeMismatch, "Type mismatch"},
        {"12px", kErrTypeMismatch, "Type mismatch"}, {"x", kErrTypeMismatch, "Type mismatch"},
        {"1 2", kErrTypeMismatch, "Type mismatch"},  {"2147483648", kErrOverflow, "Overflow"},
        {"-1e10", kErrOverflow, "Overflow"},
    };
    for (const BadValue &c : invalid) {
        const LumoraError e = errorOf([&] { toLong(QString::fromLatin1(c.value)); });
        EXPECT_EQ(e.number, c.number) << c.value;
        EXPECT_EQ(e.description, QString::fromLatin1(c.description)) << c.value;
    }
}

// --- ReadSkinPrefs ----------------------------------------------------------------------------

class ReadSkinPrefsTest : public ::testing::Test
{
protected:
    // SkinPrefs() is one shared object, so each test starts from a default-constructed
    // SkinPreferences instead of whatever the previous test loaded.
    void SetUp() override { SkinPrefs() = SkinPreferences(); }
    TempSkins skins;
};

TEST_F(ReadSkinPrefsTest, ReadsEveryKey)
{
    TestSkin recipe;
    recipe.ini = {{"BackColor", "0,128,255"},  {"MenuColor", "1,0,0"},  {"MenuFontColor", "0,1,0"},
                {"TitleColor", "0,0,1"},     {"FontColor", "9,9,9"},  {"ExitButtonX", "-20"},
                {"ExitButtonY", "3"},        {"MinButtonX", "-40"},   {"MinButtonY", " 4 "},
                {"FontName", "\"Tahoma\""},  {"FontSize", "12pt"},    {"FontBold", "True"},
                {"HasCursors", "true"}};
    skins.write("A", recipe);
    ReadSkinPrefs(QStringLiteral("A"));
    const SkinPreferences &p = SkinPrefs();
    // 0 + 128*256 + 255*65536, the same packing as in the colour rule.
    EXPECT_EQ(p.BackColor, 16744448u);
    EXPECT_EQ(p.MenuColor, 1u);
    EXPECT_EQ(p.MenuFontColor, 256u);
    EXPECT_EQ(p.TitleColor, 65536u);
    EXPECT_EQ(p.FontColor, 9u + 9 * 256 + 9 * 65536);
    EXPECT_EQ(p.ExitButtonX, -20);
    EXPECT_EQ(p.ExitButtonY, 3);
    EXPECT_EQ(p.MinButtonX, -40);
    // The blanks around the 4 are dropped.
    EXPECT_EQ(p.MinButtonY, 4);
    EXPECT_EQ(p.FontName, QStringLiteral("Tahoma"));
    // "12pt" is read as 12 by the font size rule.
    EXPECT_EQ(p.FontSize, 12);
    EXPECT_TRUE(p.FontBold);
    EXPECT_TRUE(p.HasCursors);
    EXPECT_EQ(p.SkinName, QStringLiteral("A"));
    EXPECT_EQ(p.SkinPath, skins.skinPath("A"));
    // IniPath is SkinPath with "skin.ini" appended, so SkinPath ends with its separator.
    EXPECT_EQ(p.IniPath, skins.skinPath("A") + "skin.ini");
}

TEST_F(ReadSkinPrefsTest, DefaultsForAbsentOptionalKeys)
{
    skins.write("A"); // the default recipe has no MenuColor, FontName, FontBold or HasCursors
    ReadSkinPrefs(QStringLiteral("A"));
    // Each absent optional key gets its own default: no colour, the default font name, and false
    // for both flags.
    EXPECT_EQ(SkinPrefs().MenuColor, 0u);
    EXPECT_EQ(SkinPrefs().FontName, QStringLiteral("MS Sans Serif"));
    EXPECT_FALSE(SkinPrefs().FontBold);
    EXPECT_FALSE(SkinPrefs().HasCursors);
}

TEST_F(ReadSkinPrefsTest, FileAndFolderNamesIgnoreCase)
{
    skins.write("MixedCase");
    // The file is renamed to upper case after writing, and the folder is asked for in lower case
    // below, so both lookups must ignore case.
    ASSERT_TRUE(QFile::rename(skins.skinPath("MixedCase") + "skin.ini", skins.skinPath("MixedCase") + "SKIN.INI"));
    ReadSkinPrefs(QStringLiteral("mixedcase"));
    EXPECT_EQ(SkinPrefs().BackColor, 16744448u);
    // SkinPath reports the folder as it is spelled on disk, not as it was asked for.
    EXPECT_EQ(SkinPrefs().SkinPath, skins.skinPath("MixedCase"));
}

TEST_F(ReadSkinPrefsTest, MissingSkinShowsAsMissingIni)
{
    const LumoraError e = errorOf([] { ReadSkinPrefs(QStringLiteral("Nowhere")); });
    EXPECT_EQ(e.number, 1);
    // The message joins the skins root, the skin name and skin.ini.
    EXPECT_EQ(e.description, QStringLiteral("Can't find %1Nowhere/skin.ini!").arg(skins.path() + "/"));
}

TEST_F(ReadSkinPrefsTest, ReadingStopsAtTheFirstErrorKeepingEarlierValues)
{
    TestSkin first;
    first.ini["FontName"] = "First";
    first.ini["FontColor"] = "7,7,7";
    // A first skin is loaded in full, so the later failure can show which fields it leaves alone.
    skins.write("First", first);
    ReadSkinPrefs(QStringLiteral("First"));

    TestSkin broken;
    // Without ExitButtonX the empty value fails the integer rule as a type mismatch, which makes
    // this key the failing one.
    broken.ini.erase("ExitButtonX");
    broken.ini["FontColor"] = "8,8,8";
    broken.ini["FontName"] = "Second";
    skins.write("Broken", broken);
    const LumoraError e = errorOf([] { ReadSkinPrefs(QStringLiteral("Broken")); });
    EXPECT_EQ(e.number, kErrTypeMismatch);
    // 8 * 0x010101 is 8 + 8*256 + 8*65536, the packed "8,8,8".
    EXPECT_EQ(SkinPrefs().FontColor, 8u * 0x010101u); // read before the failing key
    EXPECT_EQ(SkinPrefs().FontName, QStringLiteral("First")); // after it: the previous skin's
}

TEST_F(ReadSkinPrefsTest, AnUnusedColourStillFailsTheLoad)
{
    TestSkin recipe;
    // Only two parts. The load still fails with the MenuColor message, so this colour is checked
    // as it is read.
    recipe.ini["MenuColor"] = "255,0";
    skins.write("A", recipe);
    const LumoraError e = errorOf([] { ReadSkinPrefs(QStringLiteral("A")); });
    EXPECT_EQ(e.description, QStringLiteral("Invalid color value for attribute \"MenuColor\""));
}

// Loading skin B in one window after skin A in another makes both report B's values.
TEST_F(ReadSkinPrefsTest, PreferencesAreSharedByAllWindows)
{
    TestSkin a, b;
    a.ini["FontColor"] = "1,1,1";
    b.ini["FontColor"] = "2,2,2";
    b.ini["FontBold"] = "true";
    skins.write("A", a);
    skins.write("B", b);
    // Collects error texts during the test; the last check expects none.
    FatalErrors errors;
    HostedWindow first, second;
    // A negative result means failure, so both loads must succeed before any values are compared.
    ASSERT_GE(first.lumora->SkinForm(QStringLiteral("A")), 0);
    EXPECT_EQ(first.lumora->FontColor(), 0x010101u);
    ASSERT_GE(second.lumora->SkinForm(QStringLiteral("B")), 0);
    // After B loads in the second window, the first window reports B's colour too.
    EXPECT_EQ(first.lumora->FontColor(), 0x020202u);
    EXPECT_EQ(second.lumora->FontColor(), 0x020202u);
    EXPECT_TRUE(first.lumora->FontBold());

    // A setter on one window changes the shared value that the other window reads.
    first.lumora->setBackColor(42);
    EXPECT_EQ(second.lumora->BackColor(), 42u);
    // 32767 is the largest 16-bit signed value and is accepted.
    EXPECT_TRUE(second.lumora->setFontSize(32767));
    EXPECT_EQ(first.lumora->FontSize(), 32767);
    EXPECT_FALSE(second.lumora->setFontSize(32768)); // outside 16 bits: refused, unchanged
    EXPECT_EQ(first.lumora->FontSize(), 32767);
    EXPECT_TRUE(errors.texts.isEmpty());
}

} // namespace
