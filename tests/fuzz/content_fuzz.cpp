// The content filters over arbitrary message bytes: the header Ctrl-Z cleaning (in memory and on a
// file), the body texts with their Base64 detection, and the script and off-site searches.
#include "mail/ContentFilters.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace ostrela;

namespace {

// The searches as their contract states them: ASCII letters compared without case (every needle is
// ASCII, and no other byte folds to an ASCII letter).
bool containsAnyAscii(QByteArrayView text, std::initializer_list<const char *> needles)
{
    const QByteArray lower = text.toByteArray().toLower();
    for (const char *n : needles) {
        if (lower.contains(n))
            return true;
    }
    return false;
}

QString messagePath()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("message.txt"));
}

void checkCtrlZ(QByteArrayView input)
{
    QByteArray message = input.toByteArray();
    const bool changed = clearHeaderCtrlZ(message);
    FUZZ_CHECK(message.size() == input.size());
    const qsizetype headerEnd = input.indexOf(QByteArrayView("\r\n\r\n"));
    bool expected = false;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const bool cleared = headerEnd >= 0 && i < headerEnd && input[i] == '\x1a';
        expected = expected || cleared;
        FUZZ_CHECK(message[i] == (cleared ? ' ' : input[i]));
    }
    FUZZ_CHECK(changed == expected);

    // The file form writes the same bytes back, and only when something changed.
    QFile file(messagePath());
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(input.data(), input.size()) == input.size());
    file.close();
    FUZZ_CHECK(clearHeaderCtrlZ(messagePath()));
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    FUZZ_CHECK(file.readAll() == message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = fuzz::inputView(data, size);
    checkCtrlZ(input);

    const BodyExtraction body = extractBodyFrom(input);
    FUZZ_CHECK(body.texts.BodyText.size() <= kBodyTextLimit);
    FUZZ_CHECK(body.texts.FlatBodyText.size() <= kBodyTextLimit);
    FUZZ_CHECK(body.header.size() <= 2 * input.size() + 2);
    if (body.headerError)
        FUZZ_CHECK(body.texts.BodyText.isEmpty() && body.texts.FlatBodyText.isEmpty());

    for (QByteArrayView text : {QByteArrayView(body.texts.FlatBodyText), input}) {
        FUZZ_CHECK(hasScripts(text)
                   == containsAnyAscii(text, {"<script", "</script", "vbscript", "jscript", "javascript",
                                              "<iframe"}));
        FUZZ_CHECK(hasOffsiteContent(text)
                   == containsAnyAscii(text, {"src=3d\"http", "src=\"http", "src = 3d\"http", "src = \"http",
                                              "class=", "background=3d\"http", "background=\"http",
                                              "background = 3d\"http", "background = \"http", "<iframe"}));
    }
    return 0;
}
