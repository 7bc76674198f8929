#include "mail/ContentFilters.h"

#include "mail/Base64Decoder.h"
#include "mail/MappedMessage.h"
#include "mail/MessageLines.h"
#include "mail/TextSearch.h"
#include "settings/Context.h"

#include <QFile>

#include <algorithm>
#include <optional>

namespace ostrela {

namespace {

constexpr QByteArrayView kMarker = "content-transfer-encoding: base64";
constexpr int kMarkerLines = 5;
constexpr unsigned char kHighestTextByte = 133;

bool holdsMarker(QByteArrayView line)
{
    return text::containsFolded(line, kMarker);
}

bool isBinary(QByteArrayView decoded)
{
    return std::any_of(decoded.begin(), decoded.end(),
                       [](char c) { return static_cast<unsigned char>(c) > kHighestTextByte; });
}

void capTexts(BodyTexts &t)
{
    if (t.BodyText.size() > kBodyTextLimit)
        t.BodyText.truncate(kBodyTextLimit);
    if (t.FlatBodyText.size() > kBodyTextLimit)
        t.FlatBodyText.truncate(kBodyTextLimit);
}

enum class BlockEnd { EmptyLine, Dot, EndOfText };

// Decodes the Base64 block at the reader's position into both texts. Returns false when the
// texts are complete (full, or binary content met) and nothing more is to be read.
bool decodeBlock(MessageLines &lines, BodyTexts &t, BlockEnd &end)
{
    QByteArray decoded;
    end = BlockEnd::EndOfText;
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
        if (line.isEmpty()) {
            end = BlockEnd::EmptyLine;
            break;
        }
        if (line == QByteArrayView(".")) {
            end = BlockEnd::Dot;
            break;
        }
        decoded.clear();
        appendDecodedBase64Line(line, decoded);
        if (isBinary(decoded)) {
            t.WholeBase64 = false;
            return false;
        }
        t.BodyText.append(decoded);
        t.FlatBodyText.append(decoded);
        if (t.BodyText.size() >= kBodyTextLimit) {
            // The rest of the block is neither tested nor added.
            capTexts(t);
            return false;
        }
    }
    if (end == BlockEnd::EmptyLine)
        t.BodyText.append("\r\n");
    return true;
}

// The lines after an encoded block that ended at an empty line join the texts unseparated.
void appendTrailingLines(MessageLines &lines, BodyTexts &t)
{
    while (!lines.atEnd() && t.BodyText.size() < kBodyTextLimit) {
        const QByteArrayView line = lines.next();
        t.BodyText.append(line);
        t.FlatBodyText.append(line);
    }
    capTexts(t);
}

void readEncodedBody(MessageLines &lines, BodyTexts &t)
{
    BlockEnd end;
    if (decodeBlock(lines, t, end) && t.WholeBase64 && end == BlockEnd::EmptyLine)
        appendTrailingLines(lines, t);
}

// Plain body lines; returns true when a Base64 part starts the body instead.
bool readPlainBody(MessageLines &lines, BodyTexts &t)
{
    int counted = 0;
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
        ++counted;
        if (counted <= kMarkerLines && holdsMarker(line))
            return true;
        t.BodyText.append("\r\n");
        t.BodyText.append(line);
        t.FlatBodyText.append(line);
        if (t.BodyText.size() >= kBodyTextLimit) {
            capTexts(t);
            return false;
        }
    }
    return false;
}

void skipPartHeader(MessageLines &lines)
{
    while (!lines.atEnd()) {
        if (lines.next().isEmpty())
            return;
    }
}

// Writes the cleaned header block back over the start of the file; the rest stays untouched.
bool writeHeaderBack(const QString &path, QByteArrayView header)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.write(header.data(), header.size()) == header.size() && file.flush();
}

// The header block (up to its first CR LF CR LF) with every Ctrl-Z made a space, when it held one.
std::optional<QByteArray> cleanedHeader(QByteArrayView message)
{
    const qsizetype headerEnd = message.indexOf("\r\n\r\n");
    if (headerEnd < 0 || !message.first(headerEnd).contains('\x1a'))
        return std::nullopt;
    QByteArray header = message.first(headerEnd).toByteArray();
    header.replace('\x1a', ' ');
    return header;
}

constexpr QByteArrayView kScriptTexts[] = {
    "<script", "</script", "vbscript", "jscript", "javascript", "<iframe",
};

constexpr QByteArrayView kOffsiteTexts[] = {
    "src=3d\"http",
    "src=\"http",
    "src = 3d\"http",
    "src = \"http",
    "class=",
    "background=3d\"http",
    "background=\"http",
    "background = 3d\"http",
    "background = \"http",
    "<iframe",
};

template<std::size_t N>
bool containsAnyFolded(QByteArrayView body, const QByteArrayView (&needles)[N])
{
    // One folded copy of the body serves every needle; the needles are written folded.
    thread_local QByteArray folded;
    text::foldCase(body, folded);
    return std::any_of(std::begin(needles), std::end(needles),
                       [](QByteArrayView n) { return text::find(folded, n) >= 0; });
}

} // namespace

bool clearHeaderCtrlZ(QByteArray &message)
{
    const qsizetype headerEnd = message.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    bool changed = false;
    char *data = message.data();
    for (qsizetype i = 0; i < headerEnd; ++i) {
        if (data[i] == '\x1a') {
            data[i] = ' ';
            changed = true;
        }
    }
    return changed;
}

bool clearHeaderCtrlZ(const QString &path)
{
    MappedMessage file;
    if (!file.open(path))
        return false;
    const std::optional<QByteArray> header = cleanedHeader(file.bytes());
    return !header || writeHeaderBack(path, *header);
}

BodyExtraction extractBodyFrom(QByteArrayView message)
{
    BodyExtraction r;
    r.header.reserve(qMin<qsizetype>(message.size(), 4096));
    MessageLines lines(message);
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
        r.header.append(line);
        r.header.append("\r\n");
        if (line.isEmpty())
            break;
        if (holdsMarker(line))
            r.texts.WholeBase64 = true;
    }

    BodyTexts &t = r.texts;
    if (!t.WholeBase64) {
        if (lines.atEnd()) {
            r.headerError = true;
            return r;
        }
        const qsizetype expected = qMin(message.size() - lines.position() + 1024, kBodyTextLimit);
        t.BodyText.reserve(expected);
        t.FlatBodyText.reserve(expected);
        if (!readPlainBody(lines, t))
            return r;
        t.WholeBase64 = true;
        t.BodyText.clear();
        t.FlatBodyText.clear();
        skipPartHeader(lines);
    }
    readEncodedBody(lines, t);
    return r;
}

QCoro::Task<BodyExtraction> extractBody(Context &ctx, QString path)
{
    BodyExtraction r;
    MappedMessage file;
    if (file.open(path)) {
        // The message is read where it lies. A cleaned header is written back first, and the
        // mapping then shows it; only when that write fails is the message copied, so the tests
        // still see the cleaned header.
        const std::optional<QByteArray> header = cleanedHeader(file.bytes());
        if (!header || writeHeaderBack(path, *header)) {
            r = extractBodyFrom(file.bytes());
        } else {
            QByteArray copy = file.bytes().toByteArray();
            copy.replace(0, header->size(), *header);
            r = extractBodyFrom(copy);
        }
    } else {
        r.headerError = true;
    }
    if (r.headerError) {
        // The box is a named task: g++ 12 mishandles temporaries that live across a co_await.
        auto box = ctx.prompts().message(QStringLiteral("Error"), QStringLiteral("Message header error in ") + path);
        co_await std::move(box);
    }
    co_return r;
}

bool hasScripts(QByteArrayView flatBodyText)
{
    return containsAnyFolded(flatBodyText, kScriptTexts);
}

bool hasOffsiteContent(QByteArrayView flatBodyText)
{
    return containsAnyFolded(flatBodyText, kOffsiteTexts);
}

} // namespace ostrela
