#pragma once

#include <QString>

namespace lumora {

// An error raised inside the skin engine. It travels up to SkinForm, which is the only place that
// reports it (in the "Fatal Error" box); nothing else in the library catches it.
struct LumoraError
{
    int number = 1;
    QString description;
    QString source = QStringLiteral("Lumora");
};

// Numbers and texts of the conversion errors, as the skin files' users know them.
inline constexpr int kErrOverflow = 6;
inline constexpr int kErrTypeMismatch = 13;

[[noreturn]] void raiseError(int number, const QString &description,
                             const QString &source = QStringLiteral("Lumora"));

} // namespace lumora
