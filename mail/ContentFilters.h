#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

namespace ostrela {

class Context;

// The body texts the script, off-site and word tests search, replaced for every message.
// Texts are the message's bytes (windows-1252 characters), at most kBodyTextLimit long.
struct BodyTexts {
    QByteArray BodyText;     // each body line preceded by CR LF
    QByteArray FlatBodyText; // the same lines without any separator
    bool WholeBase64 = false; // the text body was wholly Base64 and was decoded for the tests
};

inline constexpr qsizetype kBodyTextLimit = 28000;

struct BodyExtraction {
    QByteArray header;       // every header line with CR LF, the empty line that ends it included
    BodyTexts texts;
    bool headerError = false; // the header ran to the end of the file: texts empty, not listed
};

// Replaces every Ctrl-Z (code 26) before the first CR LF CR LF of `message` by a space; a message
// without CR LF CR LF is left alone. Returns whether anything changed; the length never does.
bool clearHeaderCtrlZ(QByteArray &message);

// The same on a stored message file, in place: only the header block is written back, and only
// when it held a Ctrl-Z. Returns false when the file cannot be read or written.
bool clearHeaderCtrlZ(const QString &path);

// Reads the header and the body texts of a stored message. Its lines end at CR LF only: a bare LF
// or CR is part of its line.
//
// The header runs to the first empty line. A header line holding the marker
// "Content-Transfer-Encoding: base64" (anywhere, any case) makes the body a Base64 block. Without
// it, body lines are gathered into the texts until 28000 characters; but when one of the first
// five body lines holds the marker, the texts start again empty and the lines up to and including
// the next empty line (that part's header) are skipped, and a Base64 block follows.
//
// A Base64 block is the run of lines up to an empty line, the line "." or the end. Its lines are
// decoded one by one and appended to both texts until they reach 28000 characters; a decoded line
// with a byte above 133 is binary: WholeBase64 is cleared and the texts keep what came before it.
// After a block that ended at an empty line, BodyText gets CR LF (when not full) and, while still
// WholeBase64, the following lines are appended to both texts without separators until BodyText
// reaches 28000. Only the texts are decoded: the message itself is never changed here.
BodyExtraction extractBodyFrom(QByteArrayView message);

// The file form: runs clearHeaderCtrlZ on the file, then extractBodyFrom on its bytes. A header
// error (or a file that cannot be read) shows "Message header error in " + path, titled "Error".
// The stored message is otherwise left exactly as received.
QCoro::Task<BodyExtraction> extractBody(Context &ctx, QString path);

// Whether the body holds a script or a frame: "<script", "</script", "vbscript", "jscript",
// "javascript" or "<iframe", ignoring case.
bool hasScripts(QByteArrayView flatBodyText);

// Whether the body loads off-site content: src= or background= followed by a double quote and
// "http" (also with spaces around "=" and in the quoted-printable "=3D" form), "class=" or
// "<iframe", ignoring case.
bool hasOffsiteContent(QByteArrayView flatBodyText);

} // namespace ostrela
