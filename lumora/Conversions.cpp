/*
 * Converts skin text values to numbers. wholeNumber requires the whole text to be one decimal
 * number and parses it with the C locale, so the decimal point is always '.'. roundedInto rounds
 * that number halves to even and range-checks it for the target integer type. leadingNumber reads
 * only the start of the text and never raises.
 */
#include "lumora/Conversions.h"

#include "lumora/LumoraError.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace lumora {
namespace {

// Matches forms like "5", "5.", ".5" and "-1.5e3"; there is no hex, no thousands separator and no
// blank inside the number.
const QString kNumber = QStringLiteral(R"([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)");

double wholeNumber(const QString &value)
{
    // The pattern is built once; only spaces and tabs may surround the number, so "" and " 1 2"
    // are mismatches.
    static const QRegularExpression whole(QStringLiteral(R"(^[ \t]*(%1)[ \t]*$)").arg(kNumber));
    const QRegularExpressionMatch m = whole.match(value);
    if (!m.hasMatch())
        raiseError(kErrTypeMismatch, QStringLiteral("Type mismatch"));
    bool ok = false;
    const double v = QLocale::c().toDouble(m.captured(1), &ok);
    if (!ok) // the syntax was checked above, so only the range can be wrong
        raiseError(kErrOverflow, QStringLiteral("Overflow"));
    return v;
}

template <typename T> T roundedInto(double value)
{
    const double r = roundHalfEven(value);
    // The range check comes after rounding: for int16, 32767.4 becomes 32767 and passes, but
    // 32767.5 rounds to the even 32768 and overflows; NaN and infinity fail isfinite.
    if (!std::isfinite(r) || r < double(std::numeric_limits<T>::min())
        || r > double(std::numeric_limits<T>::max()))
        raiseError(kErrOverflow, QStringLiteral("Overflow"));
    return static_cast<T>(r);
}

} // namespace

double roundHalfEven(double value)
{
    // nearbyint rounds in the default mode, which is to nearest with ties to even.
    return std::nearbyint(value);
}

std::int32_t toLong(const QString &value)
{
    return roundedInto<std::int32_t>(wholeNumber(value));
}

std::int16_t toInteger(const QString &value)
{
    return roundedInto<std::int16_t>(wholeNumber(value));
}

double leadingNumber(const QString &value)
{
    static const QRegularExpression leading(QStringLiteral(R"(^[ \t]*(%1))").arg(kNumber));
    const QRegularExpressionMatch m = leading.match(value);
    if (!m.hasMatch())
        return 0.0;
    bool ok = false;
    const double v = QLocale::c().toDouble(m.captured(1), &ok);
    // A match whose conversion fails on range, such as "1e999", gives infinity instead of raising.
    return ok ? v : std::numeric_limits<double>::infinity();
}

} // namespace lumora
