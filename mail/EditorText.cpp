#include "mail/EditorText.h"

#include "base/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace ostrela::editor {

QString openedCaption(const QString &path)
{
    return path + QStringLiteral(" - ZEDOziz");
}

QString savedAsCaption(const QString &path)
{
    return path + QStringLiteral(" - Text Editor");
}

QString captionName(const QString &caption)
{
    const qsizetype dash = caption.indexOf(QLatin1String(" -"));
    return dash < 0 ? caption : caption.left(dash);
}

ShownText textFromBytes(QByteArrayView bytes)
{
    ShownText shown;
    // A byte-order mark is part of the file: it stays a character of the text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes);
        shown.coding = Coding::Latin1;
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A text box would break the line at a lone CR, and Save would then write CR LF there.
    text.replace(QLatin1Char('\r'), loneCrSymbol);
    shown.text = std::move(text);
    return shown;
}

QByteArray bytesForSave(const QString &text, Coding coding)
{
    QString lines = text;
    lines.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const qsizetype lastBreak = lines.lastIndexOf(QLatin1Char('\n'));
    const QString lastLine = lines.mid(lastBreak + 1);
    if (!lastLine.isEmpty() && lastLine != QLatin1String("."))
        lines.append(QLatin1Char('\n'));
    lines.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    lines.replace(loneCrSymbol, QLatin1Char('\r'));

    bool latin1 = coding == Coding::Latin1;
    if (latin1) {
        for (const QChar c : std::as_const(lines)) {
            if (c.unicode() > 0xFF) {
                latin1 = false;
                break;
            }
        }
    }
    if (latin1)
        return lines.toLatin1();
    // Qt writes no byte-order mark of its own; one read from the file is a character of the text.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    return encoder.encode(lines);
}

FileRead readFile(const QString &path)
{
    FileRead read;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return read;
    if (info.size() > largestFile) {
        read.status = FileStatus::TooLarge;
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.status = FileStatus::Unreadable;
        read.error = file.errorString();
        return read;
    }
    // Read one byte past the limit: a file that grew since it was measured is still refused.
    read.bytes = file.read(largestFile + 1);
    if (read.bytes.size() > largestFile) {
        read.bytes.clear();
        read.status = FileStatus::TooLarge;
        return read;
    }
    read.status = FileStatus::Ok;
    return read;
}

bool saveFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return replaceFile(path, bytes, error);
}

bool wantsLogStamp(const QString &text)
{
    return text.startsWith(QLatin1String(".LOG"));
}

QString logStamp(const QDateTime &when, const QLocale &locale)
{
    return QLatin1Char('\n') + locale.toString(when.time(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.date(), QLocale::ShortFormat);
}

QString timeDateStamp(const QDateTime &when, const QLocale &locale)
{
    return QLatin1Char(' ') + locale.toString(when.time(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.date(), QLocale::ShortFormat);
}

std::optional<qsizetype> findFrom(const QString &text, const QString &needle, qsizetype from)
{
    if (needle.isEmpty() || from < 0 || from > text.size())
        return std::nullopt;
    const qsizetype hit = text.indexOf(needle, from, Qt::CaseInsensitive);
    if (hit < 0)
        return std::nullopt;
    return hit;
}

QString saveQuestion(const QString &caption)
{
    return QStringLiteral("The text in the ") + captionName(caption) + QStringLiteral(" file has changed.") +
           QStringLiteral("\r\n\r\nDo you want to save the changes ?");
}

QString notFoundMessage(const QString &needle)
{
    return QStringLiteral("Cannot find ") + QStringLiteral("' ") + needle + QStringLiteral(" '");
}

} // namespace ostrela::editor
