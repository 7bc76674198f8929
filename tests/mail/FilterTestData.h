#pragma once

// Message builders for the header, body and word tests: stored messages in the form the
// retrieval client keeps them (status line, CR LF lines, dot-stuffed, final ".").

#include "tests/support/RetrReply.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include <initializer_list>

namespace ostrela::test::filters {

using test::storedFromRaw;

// Joins lines with CR LF, each line ended by CR LF.
inline QByteArray crlfLines(std::initializer_list<QByteArray> lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

// A stored message from message lines given as the server sent them (no stuffing is done).
inline QByteArray storedFromLines(std::initializer_list<QByteArray> lines)
{
    QByteArray out = "+OK message follows\r\n";
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out + ".\r\n";
}


// Every corpus message, relative path first.
inline QStringList allCorpusFiles()
{
    QStringList files;
    for (const char *folder : {"ham", "spam", "tricky"})
        files += corpusFiles(QString::fromLatin1(folder));
    return files;
}

// The tricky corpus message whose name starts with the two-digit number, in stored form.
inline QByteArray storedTricky(int number)
{
    const QString prefix = QStringLiteral("tricky/%1-").arg(number, 2, 10, QLatin1Char('0'));
    for (const QString &f : corpusFiles(QStringLiteral("tricky"))) {
        if (f.startsWith(prefix))
            return storedFromRaw(corpusMessage(f));
    }
    ADD_FAILURE() << "no tricky corpus message " << number;
    return {};
}

} // namespace ostrela::test::filters
