#include "mail/RetrievalClient.h"

#include "mail/MessageFile.h"
#include "mail/Pop3Reply.h"
#include "shell/Context.h"

#include <QDateTime>
#include <QTcpSocket>

#include <memory>

// The download loop: messages are fetched in groups, each group synced to disk at once, then
// deleted on the server.

namespace ostrela {

namespace {

const QByteArray Crlf = QByteArrayLiteral("\r\n");

QByteArray numbered(const char *command, int number)
{
    return QByteArray(command) + ' ' + QByteArray::number(number) + Crlf;
}

} // namespace

struct RetrievalClient::Fetched {
    int number;
    std::unique_ptr<MessageFileWriter> file;
};

QCoro::Task<RetrievalClient::Download> RetrievalClient::retrieveMessages(int count)
{
    m_phase = Phase::Downloading;
    const quint64 conversation = m_conversation;
    m_mailQueue.clear();
    bool stopAfterBatch = false;
    for (int next = 1; next <= count && !stopAfterBatch;) {
        std::vector<Fetched> batch;
        qint64 bytes = 0;
        Received last = Received::Stored;
        while (next <= count && int(batch.size()) < qMax(1, m_limits.syncBatchMessages)
               && bytes < m_limits.syncBatchBytes) {
            auto file = std::make_unique<MessageFileWriter>(m_ctx.incomingFolder());
            last = co_await receiveMessage(next, *file);
            // No DELE was sent for this batch yet: whatever ends it here, its messages are all
            // still on the server, and the part files go with their writers.
            if (abandoned(conversation))
                co_return Download::Stopped;
            if (last == Received::Stored) {
                bytes += file->size();
                batch.push_back({next, std::move(file)});
            }
            ++next;
            if (last != Received::Stored && last != Received::Refused && last != Received::Skipped)
                break;
        }
        switch (last) {
        case Received::Lost:
            co_return Download::Lost;
        case Received::TimedOut:
            // The rest of a late reply would be taken for the next one: no more commands but QUIT.
            co_return Download::Stopped;
        case Received::StorageFailed:
            stopAfterBatch = true;
            break;
        default:
            break;
        }
        if (batch.empty())
            continue;

        QList<MessageFileWriter *> files;
        for (const Fetched &f : batch)
            files.append(f.file.get());
        QString error;
        if (!MessageFileWriter::commitAll(files, error)) {
            log(QStringLiteral("Cannot store messages: ") + error + QStringLiteral("\r\n"));
            // Not deleted on the server, so no copy is needed here.
            for (const Fetched &f : batch) {
                if (f.file->committed())
                    removeMessageFile(f.file->finalPath());
            }
            co_return Download::Stopped;
        }
        const Download deleted = co_await deleteFetched(batch);
        if (abandoned(conversation) || deleted != Download::Done)
            co_return deleted;
    }
    co_return stopAfterBatch ? Download::Stopped : Download::Done;
}

QCoro::Task<RetrievalClient::Download> RetrievalClient::deleteFetched(std::vector<Fetched> &batch)
{
    const quint64 conversation = m_conversation;
    bool stopDownloading = false; // a DELE was refused: the rest of the batch is still deleted
    bool noMoreCommands = false;  // a reply went missing or the connection is gone
    bool lost = false;
    for (const Fetched &f : batch) {
        const QString path = f.file->finalPath();
        if (noMoreCommands) {
            // No DELE was sent for this one and none can be: it stays on the server.
            removeMessageFile(path);
            continue;
        }
        m_mailQueue.append(path);
        const Deletion deletion = co_await deleteMessage(f.number);
        if (abandoned(conversation))
            co_return Download::Stopped; // the files stay in incoming for the next start
        switch (deletion) {
        case Deletion::Deleted:
            break;
        case Deletion::Refused:
            // Kept, the copy would be filtered now and again after the next check fetched the
            // message again. The message is still on the server, so the copy can go.
            m_mailQueue.removeLast();
            removeMessageFile(path);
            stopDownloading = true;
            break;
        case Deletion::TimedOut:
            // The deletion may still happen at QUIT: keep this file, but trust no later reply.
            noMoreCommands = true;
            break;
        case Deletion::Lost:
            noMoreCommands = true;
            lost = true;
            break;
        }
    }
    if (lost)
        co_return Download::Lost;
    co_return stopDownloading || noMoreCommands ? Download::Stopped : Download::Done;
}

QCoro::Task<RetrievalClient::Received> RetrievalClient::receiveMessage(int number, MessageFileWriter &file)
{
    const quint64 conversation = m_conversation;
    // The file comes first: when it cannot be made, no RETR is sent and the stream stays in step.
    if (!file.begin(QDateTime::currentDateTime(), &m_nameHint)) {
        log(QStringLiteral("Cannot store message ") + QString::number(number) + QStringLiteral(": ")
            + file.errorString() + QStringLiteral("\r\n"));
        co_return Received::StorageFailed;
    }
    co_await sendCommand(numbered("RETR", number));
    if (abandoned(conversation))
        co_return Received::Lost;

    m_echo.setReceiving(true);
    RetrReplyScanner scanner;
    Received outcome = Received::Stored;
    QByteArray refusal;
    for (;;) {
        const QByteArray data = co_await getUpstream();
        if (abandoned(conversation)) {
            m_echo.setReceiving(false);
            co_return Received::Lost;
        }
        if (data.isEmpty()) {
            m_echo.setReceiving(false);
            file.discard();
            co_return connectionLost() ? Received::Lost : Received::TimedOut;
        }
        const qsizetype end = scanner.feed(data);
        const QByteArrayView part = end < 0 ? QByteArrayView(data) : QByteArrayView(data).first(end);
        if (scanner.refused()) {
            if (refusal.size() < 512)
                refusal += part.first(qMin<qsizetype>(part.size(), 512 - refusal.size()));
        } else if (outcome == Received::Stored) {
            outcome = storePiece(number, file, part);
        }
        if (end >= 0) {
            m_pending = data.mid(end);
            break;
        }
        if (outcome != Received::Stored && scanner.bytesSeen() > 2 * m_limits.maxMessageBytes) {
            // A reply without end: nothing more of this conversation can be trusted.
            m_echo.setReceiving(false);
            abortSocket();
            co_return Received::Lost;
        }
    }
    m_echo.setReceiving(false);

    if (scanner.refused()) {
        file.discard();
        log(QStringLiteral("RETR ") + QString::number(number) + QStringLiteral(" refused: ")
            + peerTextForLog(refusal, m_ctx.config.Password) + QStringLiteral("\r\n"));
        co_return Received::Refused;
    }
    co_return outcome;
}

RetrievalClient::Received RetrievalClient::storePiece(int number, MessageFileWriter &file, QByteArrayView piece)
{
    // Past the size cap or after a write error the rest of the reply is still read, and dropped,
    // so that the next reply is read from its start.
    if (file.size() + piece.size() > m_limits.maxMessageBytes) {
        file.discard();
        log(QStringLiteral("Message ") + QString::number(number) + QStringLiteral(" is larger than ")
            + QString::number(m_limits.maxMessageBytes) + QStringLiteral(" bytes; it stays on the server.\r\n"));
        return Received::Skipped;
    }
    if (!file.append(piece)) {
        log(QStringLiteral("Cannot store message ") + QString::number(number) + QStringLiteral(": ")
            + file.errorString() + QStringLiteral("\r\n"));
        file.discard();
        return Received::StorageFailed;
    }
    return Received::Stored;
}

QCoro::Task<RetrievalClient::Deletion> RetrievalClient::deleteMessage(int number)
{
    const quint64 conversation = m_conversation;
    QByteArray reply;
    for (int attempt = 0; attempt < 3; ++attempt) {
        co_await sendCommand(numbered("DELE", number));
        reply = co_await readReply();
        if (abandoned(conversation))
            co_return Deletion::Lost;
        if (reply.startsWith('+'))
            co_return Deletion::Deleted;
        if (connectionLost())
            co_return Deletion::Lost;
        if (reply.isEmpty())
            co_return Deletion::TimedOut;
    }
    log(QStringLiteral("DELE ") + QString::number(number) + QStringLiteral(" refused three times: ")
        + peerTextForLog(reply, m_ctx.config.Password) + QStringLiteral("\r\n"));
    co_return Deletion::Refused;
}

} // namespace ostrela
