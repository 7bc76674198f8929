#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace ostrela::editor {

// The complaint editor's rules about its text and files, apart from its window.
//
// A stored message must come back byte for byte when the user saves it unchanged: the shown text
// keeps every character of the file, and Save writes every line break as CR LF and adds nothing
// after a last line that is "." or empty.

// Captions of the editor window.
inline const QString loadCaption = QStringLiteral("OstrelaPad");
inline const QString untitledCaption = QStringLiteral("Untitled - ZEDOziz");
QString openedCaption(const QString &path);  // path + " - ZEDOziz"
QString savedAsCaption(const QString &path); // path + " - Text Editor"
// GetText: the file-name part of a caption, everything before " -" (the whole caption without one).
QString captionName(const QString &caption);

// The largest file the editor opens; a longer one goes to the desktop's program for text.
inline constexpr qint64 largestFile = 65536;

// How a file's bytes became characters, so that Save gives the same bytes back.
enum class Coding {
    Utf8,   // the bytes were valid UTF-8
    Latin1, // anything else: one character per byte
};

// A CR that ends no line (one not followed by LF) is shown as this symbol and written back as a CR.
inline constexpr QChar loneCrSymbol = QChar(0x240D);

struct ShownText {
    QString text; // line breaks as "\n"
    Coding coding = Coding::Utf8;
};

// The text shown for a file's bytes. CR LF and a lone LF each become one line break; a lone CR
// becomes loneCrSymbol.
ShownText textFromBytes(QByteArrayView bytes);
// The bytes Save writes for the text of the editing box: line breaks ("\n", a CR, or the paragraph
// separators of a text document's raw text) as CR LF, loneCrSymbol as a CR; the text in the coding it was read in, or in
// UTF-8 when it holds a character Latin-1 lacks. A last line that is neither empty nor "." gets its
// CR LF; nothing is ever added after a last "." line.
QByteArray bytesForSave(const QString &text, Coding coding);

enum class FileStatus { Ok, Missing, TooLarge, Unreadable };
struct FileRead {
    FileStatus status = FileStatus::Missing;
    QByteArray bytes;
    QString error; // for Unreadable
};
// Reads a file for the editor: Missing when no regular file is at the path, TooLarge when it is
// longer than largestFile bytes (nothing is read then).
FileRead readFile(const QString &path);
// Save: the bytes replace the file whole (a new file renamed over the old one), so a failure or a
// crash leaves the old message intact. False with `error` set when the file cannot be written.
bool saveFile(const QString &path, const QByteArray &bytes, QString *error);

// ".LOG" at the very start of a text asks for a time stamp at every opening.
bool wantsLogStamp(const QString &text);
// What the .LOG stamp appends: a line break, the time, a space and the date (the locale's short forms).
QString logStamp(const QDateTime &when, const QLocale &locale = QLocale::system());
// What Time/Date appends: a space, the time, a space and the date.
QString timeDateStamp(const QDateTime &when, const QLocale &locale = QLocale::system());

// strSearch: the first occurrence of `needle` at or after `from` (0-based), letter case ignored.
std::optional<qsizetype> findFrom(const QString &text, const QString &needle, qsizetype from);

// The texts of the editor's boxes.
QString saveQuestion(const QString &caption);
QString notFoundMessage(const QString &needle);
inline const QString boxTitle = QStringLiteral("ZEDOziz");
inline const QString tooLargeMessage =
    QStringLiteral("This file is too large for ZEDOziz to open.\r\nPlease use Windows Wordpad to read this file?");

} // namespace ostrela::editor
