#include "mail/HeaderExtraction.h"

#include "mail/MappedMessage.h"
#include "mail/MessageLines.h"
#include "base/Cp1252.h"
#include "base/EventLog.h"

#include <QDateTime>
#include <QFile>

namespace ostrela {

namespace {

enum class HeaderKind { Other, From, ReplyTo, ReturnPath, Subject, Date };

struct HeaderName {
    QByteArrayView name; // lower case, colon included; the value starts right behind it
    HeaderKind kind;
};

// Order matters only for documentation: no name is a prefix of another.
constexpr HeaderName kNames[] = {
    {"from:", HeaderKind::From},
    {"reply-to:", HeaderKind::ReplyTo},
    {"return-path:", HeaderKind::ReturnPath},
    {"subject:", HeaderKind::Subject},
    {"date:", HeaderKind::Date},
};

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool startsWithNoCase(QByteArrayView line, QByteArrayView lowerName)
{
    if (line.size() < lowerName.size())
        return false;
    for (qsizetype i = 0; i < lowerName.size(); ++i) {
        if (asciiLower(line[i]) != lowerName[i])
            return false;
    }
    return true;
}

HeaderKind classify(QByteArrayView line, QByteArrayView *value)
{
    if (line.isEmpty())
        return HeaderKind::Other;
    for (const HeaderName &h : kNames) {
        if (startsWithNoCase(line, h.name)) {
            *value = line.sliced(h.name.size());
            return h.kind;
        }
    }
    return HeaderKind::Other;
}

// Spaces only: tabs and other blanks stay, as the stored texts always kept them.
QByteArrayView trimSpaces(QByteArrayView v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && v[b] == ' ')
        ++b;
    while (e > b && v[e - 1] == ' ')
        --e;
    return v.sliced(b, e - b);
}

QByteArrayView addressPart(QByteArrayView value, QByteArrayView &alias)
{
    const qsizetype lt = value.indexOf('<');
    if (lt >= 0) {
        alias = trimSpaces(value.first(lt));
        value = trimSpaces(value.sliced(lt + 1));
    }
    const qsizetype gt = value.indexOf('>');
    if (gt >= 0)
        value = value.first(gt);
    const qsizetype q1 = alias.indexOf('"');
    if (q1 >= 0) {
        alias = alias.sliced(q1 + 1);
        const qsizetype q2 = alias.indexOf('"');
        if (q2 >= 0)
            alias = alias.first(q2);
    }
    return value;
}

} // namespace

MessageSummary scanHeaders(QByteArrayView message, const QString &now)
{
    // Every field is a view into `message` until the end, so the scan itself copies nothing
    // but the header text.
    QByteArrayView from, alias, replyTo, returnPath, topic;
    bool dated = false;
    bool reachedEnd = true;
    QByteArray headerText;
    headerText.reserve(qMin<qsizetype>(message.size(), 8192));

    MessageLines lines(message);
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
        if (line.isEmpty() && dated && !from.isEmpty()) {
            reachedEnd = false;
            break;
        }
        // A header without end (no empty line, no date) would make the text as large as the
        // message: the text stops growing at its bound, the scan goes on.
        if (headerText.size() < kHeaderTextLimit)
            headerText.append(line.first(qMin(line.size(), kHeaderTextLimit - headerText.size())));
        QByteArrayView value;
        switch (classify(line, &value)) {
        case HeaderKind::From: from = addressPart(trimSpaces(value), alias); break;
        case HeaderKind::ReplyTo: replyTo = addressPart(trimSpaces(value), alias); break;
        case HeaderKind::ReturnPath: returnPath = addressPart(trimSpaces(value), alias); break;
        case HeaderKind::Subject: topic = trimSpaces(value); break;
        case HeaderKind::Date: dated = true; break;
        case HeaderKind::Other: break;
        }
    }

    MessageSummary s;
    s.FromAddress = fromCp1252(from.toByteArray());
    s.FromAlias = fromCp1252(alias.toByteArray());
    s.ReplyTo = fromCp1252(replyTo.toByteArray());
    s.ReturnPath = fromCp1252(returnPath.toByteArray());
    s.Topic = fromCp1252(topic.toByteArray());
    s.TimeDate = dated ? now : QString();
    s.Size = QString::number(message.size());
    s.HeaderText = fromCp1252(headerText);
    if (reachedEnd) {
        if (s.FromAddress.isEmpty())
            s.FromAddress = QStringLiteral("[BLANK ADDRESS]");
        if (s.Topic.isEmpty())
            s.Topic = QStringLiteral("[BLANK TOPIC]");
        s.TimeDate = now;
    }
    return s;
}

std::optional<MessageSummary> extractHeaders(const EventLog &log, const QString &path, QString *error)
{
    MappedMessage file;
    if (!file.open(path, error))
        return std::nullopt;
    MessageSummary summary = scanHeaders(file.bytes(), logDateTimeText(QDateTime::currentDateTime()));
    log.write(summary.FromAddress + QStringLiteral("\r\n") + summary.Topic + QStringLiteral("\r\n"));
    return summary;
}

} // namespace ostrela
