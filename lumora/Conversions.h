#pragma once

#include <QString>

#include <cstdint>

namespace lumora {

// Number conversions of skin values. A value is a decimal number with optional sign, fraction and
// exponent, with blanks allowed around it; it is rounded to the nearest integer, halves to even.
// Failures raise LumoraError: kErrTypeMismatch "Type mismatch" for an empty or non-numeric value,
// kErrOverflow "Overflow" for a result outside the target range.

// Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double roundHalfEven(double value);

// The whole value as a signed 32-bit integer.
std::int32_t toLong(const QString &value);

// The whole value as a signed 16-bit integer.
std::int16_t toInteger(const QString &value);

// The number at the start of the value (after leading blanks); text after it is ignored and a value
// that does not start with a number gives 0. Never fails.
double leadingNumber(const QString &value);

} // namespace lumora
