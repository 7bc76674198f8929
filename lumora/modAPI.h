#pragma once

#include <QByteArray>
#include <QString>

namespace lumora {

// Longest value an INI read delivers; longer values are cut there.
inline constexpr int kIniValueMax = 254;

// Looks a key up in the text of an INI file, following the skin-file rules:
// - lines end in LF, CR LF or CR; a UTF-8 byte-order mark is skipped; text is single-byte (Latin-1);
// - "[name]" opens a section; "key=value" lines belong to the section above them; section and key
//   names compare without regard to case, blanks around them ignored; lines starting with ';' are
//   comments, lines without '=' are ignored; the first matching key wins;
// - blanks (spaces, tabs) around the value are removed, then one pair of enclosing quotes (both " or
//   both '), then the value is cut to kIniValueMax characters;
// - an absent section or key reads as an empty value.
QString iniValue(const QByteArray &content, const QString &section, const QString &key);

// Reads one value from an INI file with the rules above; a missing or unreadable file reads as empty.
// Only the first MiB of a file is looked at.
QString ReadIniString(const QString &section, const QString &key, const QString &file);

} // namespace lumora
