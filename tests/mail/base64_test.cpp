#include "mail/Base64Decoder.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace ostrela;

namespace {

struct DecodeCase {
    const char *name;
    QByteArray line;
    QByteArray decoded;
};

void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

// Well-formed lines decode exactly as RFC 2045 says.
class WellFormedBase64 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(WellFormedBase64, DecodesAsTheStandardSays)
{
    EXPECT_EQ(decodeBase64Line(GetParam().line), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WellFormedBase64,
    ::testing::Values(DecodeCase{"Empty", "", ""},
                      DecodeCase{"OneBytePadded", "Zg==", "f"},
                      DecodeCase{"TwoBytesPadded", "Zm8=", "fo"},
                      DecodeCase{"ThreeBytes", "Zm9v", "foo"},
                      DecodeCase{"FourBytesPadded", "Zm9vYg==", "foob"},
                      DecodeCase{"FiveBytesPadded", "Zm9vYmE=", "fooba"},
                      DecodeCase{"SixBytes", "Zm9vYmFy", "foobar"},
                      DecodeCase{"OneByteUnpadded", "Zg", "f"},
                      DecodeCase{"TwoBytesUnpadded", "Zm8", "fo"},
                      DecodeCase{"PlusAndSlash", "+/+/", "\xfb\xff\xbf"},
                      DecodeCase{"CrLfInData", "SGVsbG8NCg==", "Hello\r\n"},
                      DecodeCase{"ZeroBytes", "AAAA", QByteArray(3, '\0')}));

// Characters outside the alphabet never make the decoder fail: they give wrong bytes, or none.
class MalformedBase64 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MalformedBase64, GivesTheFixedWrongBytes)
{
    EXPECT_EQ(decodeBase64Line(GetParam().line), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedBase64,
    ::testing::Values(
        DecodeCase{"OnlyPadding", "====", ""},
        DecodeCase{"OnePadding", "=", ""},
        DecodeCase{"LoneCharacter", "Z", ""},
        // a = -1: first byte (4*(-1) + 38/16) mod 256 = 254.
        DecodeCase{"InvalidFirstPosition", "!m9v", "\xfeoo"},
        // b = -1: no first byte; second byte (61/4 - 16) mod 256 = 255.
        DecodeCase{"InvalidSecondPosition", "Z!9v", "\xffo"},
        // c = -1: no second byte; third byte (-64 + 47) mod 256 = 239.
        DecodeCase{"InvalidThirdPosition", "Zm!v", "f\xef"},
        DecodeCase{"InvalidFourthPosition", "Zm9!", "fo"},
        // Groups stay fixed by position: the space shifts everything after it.
        DecodeCase{"SpaceNeverRealigns", "Zm9v Zm9v", "foo\xfd\x99\xbd"},
        DecodeCase{"PaddingInTheMiddle", "Zg==Zm9v", "ffoo"},
        DecodeCase{"HighBytesAreInvalid", "\xc3\xa9\xc3\xa9", ""},
        DecodeCase{"TrailingCarriageReturn", "Zm9v\r", "foo"},
        DecodeCase{"NulCharacter", QByteArray("Zm\0v", 4), "f\xef"}));

TEST(Base64Line, EveryByteValueSurvivesEncodedLines)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    const QByteArray encoded = all.toBase64();
    QByteArray decoded;
    // Mail wraps Base64 at 76 characters: decode line by line.
    for (qsizetype pos = 0; pos < encoded.size(); pos += 76)
        appendDecodedBase64Line(QByteArrayView(encoded).sliced(pos, qMin<qsizetype>(76, encoded.size() - pos)),
                                decoded);
    EXPECT_EQ(decoded, all);
}

TEST(Base64Line, AppendKeepsWhatWasThere)
{
    QByteArray out = "x";
    appendDecodedBase64Line("Zm9v", out);
    EXPECT_EQ(out, QByteArray("xfoo"));
}

TEST(Base64Line, NeverOutputsMoreThanThreeBytesPerGroup)
{
    // Any bytes at all: at most three bytes per group of four, never a failure.
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 131 + 7) % 256));
    const QByteArray decoded = decodeBase64Line(junk);
    EXPECT_LE(decoded.size(), junk.size() / 4 * 3);
}

} // namespace
