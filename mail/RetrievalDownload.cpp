#include "mail/RetrievalClient.h"

#include "mail/MessageFile.h"
#include "mail/Pop3Reply.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QDateTime>
#include <QTcpSocket>

#include <memory>

// The download loop: messages are fetched in groups, each group synced to disk at once, then
// deleted on the server.

namespace ostrela {

namespace {

const QByteArray Crlf = QByteArrayLiteral("\r\n");
const QString UidlFile = QStringLiteral("uidls.dat");
// A listing line is a number, a space and a value of at most 70 characters.
constexpr qint64 ListingLineBytes = 96;

QByteArray numbered(const char *command, int number)
{
    return QByteArray(command) + ' ' + QByteArray::number(number) + Crlf;
}

} // namespace

struct RetrievalClient::Fetched {
    int number;
    std::unique_ptr<MessageFileWriter> file;
};

QCoro::Task<std::optional<bool>> RetrievalClient::askPipelining()
{
    const std::optional<Capabilities> capabilities = co_await askCapabilities();
    if (!capabilities)
        co_return std::nullopt;
    co_return capabilities->lists("PIPELINING");
}

QString RetrievalClient::mailboxName() const
{
    return m_ctx.config.UserName + u'@' + m_ctx.config.Pop3Server + u':' + m_ctx.config.Pop3ServerPort;
}

void RetrievalClient::saveMemory()
{
    QString error;
    if (m_memory && !m_memory->save(&error))
        log(QStringLiteral("Cannot write ") + UidlFile + QStringLiteral(": ") + error + QStringLiteral("\r\n"));
}

QCoro::Task<std::optional<QByteArray>> RetrievalClient::readListing(const QByteArray &command, qint64 maxBytes)
{
    const quint64 conversation = m_conversation;
    co_await sendCommand(command);
    if (abandoned(conversation))
        co_return std::nullopt;
    RetrReplyScanner scanner;
    QByteArray reply;
    for (;;) {
        const QByteArray data = co_await getUpstream();
        if (abandoned(conversation) || data.isEmpty())
            co_return std::nullopt;
        const qsizetype end = scanner.feed(data);
        reply += end < 0 ? QByteArrayView(data) : QByteArrayView(data).first(end);
        if (end >= 0) {
            m_pending = data.mid(end);
            co_return reply;
        }
        if (reply.size() > maxBytes) {
            // A list without end: the rest could not be told from the next reply.
            log(QStringLiteral("The reply to ") + QString::fromLatin1(command.trimmed())
                + QStringLiteral(" is longer than it can be; the check ends.\r\n"));
            abortSocket();
            co_return std::nullopt;
        }
    }
}

QCoro::Task<std::optional<RetrievalClient::Listing>> RetrievalClient::askListings(int count)
{
    const quint64 conversation = m_conversation;
    const qint64 maxBytes = 512 + qint64(count) * ListingLineBytes;
    Listing listing;
    // A server without UIDL refuses it: no ids, every message is fetched as before.
    const std::optional<QByteArray> ids = co_await readListing(QByteArrayLiteral("UIDL\r\n"), maxBytes);
    if (!ids || abandoned(conversation))
        co_return std::nullopt;
    listing.ids = parseUidlListing(*ids);
    const std::optional<QByteArray> sizes = co_await readListing(QByteArrayLiteral("LIST\r\n"), maxBytes);
    if (!sizes || abandoned(conversation))
        co_return std::nullopt;
    listing.sizes = parseListListing(*sizes);
    co_return listing;
}

bool RetrievalClient::noteTooLarge(int number, const QByteArray &id, qint64 size)
{
    if (id.isEmpty() ? m_toldTooLargeWithoutId : m_memory->contains(UidlMemory::Kind::TooLarge, id))
        return false;
    log(QStringLiteral("Message ") + QString::number(number) + QStringLiteral(" (") + QString::number(size)
        + QStringLiteral(" bytes) is larger than the limit of ") + QString::number(m_limits.maxMessageBytes)
        + QStringLiteral(" bytes; it stays on the server.\r\n"));
    m_tooLargeNotices.append(QStringLiteral("Message ") + QString::number(number) + QStringLiteral(": ")
                             + QString::number(size) + QStringLiteral(" bytes"));
    return !id.isEmpty() && m_memory->add(UidlMemory::Kind::TooLarge, id);
}

QCoro::Task<> RetrievalClient::tellTooLarge()
{
    if (m_tooLargeNotices.isEmpty())
        co_return;
    const QStringList notices = std::exchange(m_tooLargeNotices, {});
    co_await m_ctx.prompts().message(
        QStringLiteral("Ostrela"),
        QStringLiteral("These messages are larger than the limit of ") + QString::number(m_limits.maxMessageBytes)
            + QStringLiteral(" bytes and stay on the server:\r\n\r\n") + notices.join(QStringLiteral("\r\n"))
            + QStringLiteral("\r\n\r\nRemove them there, with the provider's web mail for example. You are told "
                             "of each once."),
        Prompts::Icon::Warning);
}

void RetrievalClient::openMemory()
{
    m_mailQueue.clear();
    m_idOfPath.clear();
    m_ids.clear();
    m_memory.emplace(m_ctx.path(UidlFile), mailboxName());
    QString error;
    if (!m_memory->load(&error))
        log(QStringLiteral("The unique ids of stored messages cannot be read (") + error
            + QStringLiteral("); every waiting message is fetched.\r\n"));
}

RetrievalClient::FetchPlan RetrievalClient::planFetch(int count, const Listing &listing)
{
    bool changed = false;
    if (!m_ids.empty()) {
        // Ids of messages no longer on the server are of no more use.
        QSet<QByteArray> present;
        for (const auto &[number, id] : m_ids)
            present.insert(id);
        changed = m_memory->keepOnly(present);
    }
    FetchPlan plan;
    bool tooLargeWithoutId = false;
    for (int number = 1; number <= count; ++number) {
        const auto id = m_ids.find(number);
        const QByteArray uid = id == m_ids.end() ? QByteArray() : id->second;
        if (!uid.isEmpty() && m_memory->contains(UidlMemory::Kind::Stored, uid)) {
            plan.storedBefore.append(number);
            continue;
        }
        const auto size = listing.sizes.find(number);
        if (size != listing.sizes.end() && size->second > m_limits.maxMessageBytes) {
            changed = noteTooLarge(number, uid, size->second) || changed;
            tooLargeWithoutId = tooLargeWithoutId || uid.isEmpty();
            continue;
        }
        plan.fetch.append(number);
    }
    // Without ids, the messages cannot be told apart between checks: told once a run.
    if (tooLargeWithoutId)
        m_toldTooLargeWithoutId = true;
    if (changed)
        saveMemory();
    return plan;
}

QCoro::Task<std::optional<RetrievalClient::Download>>
RetrievalClient::deleteStoredBefore(const QList<int> &storedBefore, quint64 conversation)
{
    int deleted = 0;
    for (const int number : storedBefore) {
        const Deletion deletion = co_await deleteMessage(number);
        if (abandoned(conversation))
            co_return Download::Stopped;
        if (deletion == Deletion::Deleted)
            ++deleted;
        else if (deletion == Deletion::Lost)
            co_return Download::Lost;
        else if (deletion == Deletion::TimedOut)
            co_return Download::Stopped;
    }
    if (deleted > 0)
        log(QString::number(deleted)
            + QStringLiteral(" message(s) stored by a session that ended without QUIT deleted on the server without "
                             "fetching them again.\r\n"));
    co_return std::nullopt;
}

QCoro::Task<RetrievalClient::Download> RetrievalClient::fetchMailbox(int count)
{
    const quint64 conversation = m_conversation;
    openMemory();
    const std::optional<Listing> listing = co_await askListings(count);
    if (abandoned(conversation))
        co_return Download::Stopped;
    if (!listing)
        co_return connectionLost() ? Download::Lost : Download::Stopped;
    m_ids = listing->ids;
    const FetchPlan plan = planFetch(count, *listing);
    // Stored by a session that ended without QUIT: deleted now, not fetched again.
    const std::optional<Download> ended = co_await deleteStoredBefore(plan.storedBefore, conversation);
    if (ended)
        co_return *ended;
    if (plan.fetch.isEmpty())
        co_return Download::Done;
    co_return co_await retrieveMessages(plan.fetch);
}

void RetrievalClient::rememberStored(const std::vector<Fetched> &batch)
{
    bool changed = false;
    for (const Fetched &f : batch) {
        const auto id = m_ids.find(f.number);
        if (id == m_ids.end())
            continue;
        m_idOfPath[f.file->finalPath()] = id->second;
        changed = m_memory->add(UidlMemory::Kind::Stored, id->second) || changed;
    }
    // Synced before the first DELE of the group.
    if (changed)
        saveMemory();
}

void RetrievalClient::discardCopy(const QString &path)
{
    m_mailQueue.removeOne(path);
    removeMessageFile(path);
    const auto id = m_idOfPath.find(path);
    if (id == m_idOfPath.end())
        return;
    // The message stays on the server: the next check fetches it again.
    if (m_memory && m_memory->remove(UidlMemory::Kind::Stored, id->second))
        saveMemory();
    m_idOfPath.erase(id);
}

// One group of the download, as far as it was fetched.
struct RetrievalClient::Group {
    std::vector<Fetched> batch;
    Received last = Received::Stored;
    bool storageFailed = false;
    bool abandoned = false; // the conversation ended meanwhile
};

QCoro::Task<RetrievalClient::Group> RetrievalClient::receiveGroup(const QList<int> &numbers, qsizetype &at,
                                                                  int batchMessages, int depth,
                                                                  quint64 conversation)
{
    Group group;
    qint64 bytes = 0;
    // A group ends when it is full; the replies to RETRs already sent for it are read first.
    const auto roomLeft = [&] {
        return !group.storageFailed && !m_stopRequested && int(group.batch.size()) < batchMessages &&
               bytes < m_limits.syncBatchBytes;
    };
    while (at < numbers.size() && (m_requested.contains(numbers[at]) || roomLeft())) {
        const int next = numbers[at];
        std::unique_ptr<MessageFileWriter> file;
        const auto requested = m_requested.find(next);
        const bool wasRequested = requested != m_requested.end();
        if (wasRequested) {
            file = std::move(requested->second);
            m_requested.erase(requested);
        } else {
            file = std::make_unique<MessageFileWriter>(m_ctx.incomingFolder());
        }
        QList<int> ahead;
        if (roomLeft()) {
            const qsizetype upTo = qMin(numbers.size(), at + qMin(depth, batchMessages - int(group.batch.size())));
            ahead = numbers.mid(at + 1, upTo - at - 1);
        }
        group.last = co_await receiveMessage(next, *file, wasRequested, ahead);
        // No DELE was sent for this batch yet: whatever ends it here, its messages are all
        // still on the server, and the part files go with their writers.
        if (abandoned(conversation)) {
            group.abandoned = true;
            co_return std::move(group);
        }
        if (group.last == Received::Stored) {
            bytes += file->size();
            group.batch.push_back({next, std::move(file)});
        }
        ++at;
        emit downloadProgress(int(at), int(numbers.size()));
        if (group.last == Received::Lost || group.last == Received::TimedOut)
            break;
        if (group.last == Received::StorageFailed)
            group.storageFailed = true;
    }
    co_return std::move(group);
}

bool RetrievalClient::commitGroup(const std::vector<Fetched> &batch)
{
    QList<MessageFileWriter *> files;
    for (const Fetched &f : batch)
        files.append(f.file.get());
    QString error;
    if (!MessageFileWriter::commitAll(files, &error)) {
        log(QStringLiteral("Cannot store messages: ") + error + QStringLiteral("\r\n"));
        // Not deleted on the server, so no copy is needed here.
        for (const Fetched &f : batch) {
            if (f.file->committed())
                removeMessageFile(f.file->finalPath());
        }
        return false;
    }
    return true;
}

QCoro::Task<RetrievalClient::Download> RetrievalClient::retrieveMessages(const QList<int> &numbers)
{
    m_phase = Phase::Downloading;
    m_stopRequested = false;
    emit downloadProgress(0, int(numbers.size()));
    const quint64 conversation = m_conversation;
    m_requested.clear();
    const int batchMessages = qMax(1, m_limits.syncBatchMessages);
    const int depth = m_pipelining ? qMax(1, m_limits.pipelineDepth) : 1;
    bool stopAfterBatch = false;
    for (qsizetype at = 0; at < numbers.size() && !stopAfterBatch;) {
        Group group = co_await receiveGroup(numbers, at, batchMessages, depth, conversation);
        if (group.abandoned)
            co_return Download::Stopped;
        if (group.last == Received::Lost || group.last == Received::TimedOut) {
            // Nothing of this group was deleted; the files asked for ahead go with their writers.
            // After a time-out the rest of a late reply would be taken for the next one: no more
            // commands but QUIT.
            m_requested.clear();
            co_return group.last == Received::Lost ? Download::Lost : Download::Stopped;
        }
        stopAfterBatch = group.storageFailed || m_stopRequested;
        if (m_stopRequested && at < numbers.size())
            log(QStringLiteral("Download stopped after %1 of %2 messages; the rest stay on the server.\r\n")
                    .arg(at)
                    .arg(numbers.size()));
        if (group.batch.empty())
            continue;
        if (!commitGroup(group.batch))
            co_return Download::Stopped;
        rememberStored(group.batch);
        const Download deleted = co_await deleteFetched(group.batch);
        if (abandoned(conversation) || deleted != Download::Done)
            co_return deleted;
    }
    co_return stopAfterBatch ? Download::Stopped : Download::Done;
}

void RetrievalClient::stopDownload()
{
    if (m_phase == Phase::Downloading)
        m_stopRequested = true;
}

// Where the deletions of a group stand.
struct RetrievalClient::Deletions {
    bool stopDownloading = false; // a DELE was refused: the rest of the group is still deleted
    bool noMoreReplies = false;   // a reply went missing or the connection is gone
    bool lost = false;

    Download result() const
    {
        if (lost)
            return Download::Lost;
        return stopDownloading || noMoreReplies ? Download::Stopped : Download::Done;
    }
};

void RetrievalClient::settleDeletion(Deletion deletion, const QString &path, Deletions &state)
{
    switch (deletion) {
    case Deletion::Deleted:
        break;
    case Deletion::Refused:
        // Kept, the copy would be filtered now and again after the next check fetched the
        // message again. The message is still on the server, so the copy can go.
        discardCopy(path);
        state.stopDownloading = true;
        break;
    case Deletion::TimedOut:
        // The deletion may still happen at QUIT: keep this file, but trust no later reply.
        state.noMoreReplies = true;
        break;
    case Deletion::Lost:
        state.noMoreReplies = state.lost = true;
        break;
    }
}

QCoro::Task<RetrievalClient::Download> RetrievalClient::deleteFetched(std::vector<Fetched> &batch)
{
    if (m_pipelining && batch.size() > 1)
        co_return co_await deletePipelined(batch);
    const quint64 conversation = m_conversation;
    Deletions state;
    for (const Fetched &f : batch) {
        const QString path = f.file->finalPath();
        if (state.noMoreReplies) {
            // No DELE was sent for this one and none can be: it stays on the server.
            discardCopy(path);
            continue;
        }
        m_mailQueue.append(path);
        const Deletion deletion = co_await deleteMessage(f.number);
        if (abandoned(conversation))
            co_return Download::Stopped; // the files stay in incoming for the next start
        settleDeletion(deletion, path, state);
    }
    co_return state.result();
}

QCoro::Task<bool> RetrievalClient::requestMessage(int number, MessageFileWriter &file)
{
    // The file comes first: when it cannot be made, no RETR is sent and the stream stays in step.
    if (!file.begin(QDateTime::currentDateTime(), &m_nameHint))
        co_return false;
    co_await sendCommand(numbered("RETR", number));
    co_return true;
}

QCoro::Task<RetrievalClient::Download> RetrievalClient::deletePipelined(std::vector<Fetched> &batch)
{
    // Every DELE of the group goes out at once; the replies are read in order. A message whose
    // DELE was refused is asked for twice more, one at a time, as a lone DELE would be.
    const quint64 conversation = m_conversation;
    for (const Fetched &f : batch) {
        m_mailQueue.append(f.file->finalPath());
        co_await sendCommand(numbered("DELE", f.number));
        if (abandoned(conversation))
            co_return Download::Stopped; // the files stay in incoming for the next start
    }
    std::vector<const Fetched *> refused;
    Deletions state;
    for (const Fetched &f : batch) {
        if (state.noMoreReplies) {
            // Its DELE was sent. After a time-out it may still take effect at QUIT, so the file
            // stays; on a lost connection the server deletes nothing, so the copy goes.
            if (state.lost)
                discardCopy(f.file->finalPath());
            continue;
        }
        const QByteArray reply = co_await readReply();
        if (abandoned(conversation))
            co_return Download::Stopped;
        if (reply.startsWith('+'))
            continue;
        if (connectionLost())
            settleDeletion(Deletion::Lost, f.file->finalPath(), state);
        else if (reply.isEmpty())
            settleDeletion(Deletion::TimedOut, f.file->finalPath(), state);
        else
            refused.push_back(&f);
    }
    for (const Fetched *f : refused) {
        // Once no reply can be trusted, a refused message cannot be asked for again: it stays.
        Deletion deletion = Deletion::Refused;
        if (!state.noMoreReplies) {
            deletion = co_await deleteMessage(f->number, 2);
            if (abandoned(conversation))
                co_return Download::Stopped;
        }
        settleDeletion(deletion, f->file->finalPath(), state);
    }
    co_return state.result();
}

QCoro::Task<bool> RetrievalClient::requestAhead(const QList<int> &ahead, quint64 conversation)
{
    // Pipelining: the next messages are asked for while this reply comes in. A file that cannot be
    // made stops the asking; that message's own turn reports it.
    for (const int later : ahead) {
        if (m_requested.contains(later))
            continue;
        auto aheadFile = std::make_unique<MessageFileWriter>(m_ctx.incomingFolder());
        const bool sent = co_await requestMessage(later, *aheadFile);
        if (abandoned(conversation))
            co_return false;
        if (!sent)
            break;
        m_requested.emplace(later, std::move(aheadFile));
    }
    co_return true;
}

QCoro::Task<RetrievalClient::Received> RetrievalClient::receiveMessage(int number, MessageFileWriter &file,
                                                                        bool requested, const QList<int> &ahead)
{
    const quint64 conversation = m_conversation;
    if (!requested && !co_await requestMessage(number, file)) {
        log(QStringLiteral("Cannot store message ") + QString::number(number) + QStringLiteral(": ")
            + file.errorString() + QStringLiteral("\r\n"));
        co_return Received::StorageFailed;
    }
    if (abandoned(conversation))
        co_return Received::Lost;
    const bool askedAhead = co_await requestAhead(ahead, conversation);
    if (!askedAhead)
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

QCoro::Task<RetrievalClient::Deletion> RetrievalClient::deleteMessage(int number, int attempts)
{
    const quint64 conversation = m_conversation;
    QByteArray reply;
    for (int attempt = 0; attempt < attempts; ++attempt) {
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
