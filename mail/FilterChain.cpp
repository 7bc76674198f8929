#include "mail/FilterChain.h"

#include "mail/Dnsbl.h"
#include "mail/DnsblPanes.h"
#include "mail/HeaderExtraction.h"
#include "mail/ListFilters.h"
#include "mail/WordScoring.h"
#include "base/Cp1252.h"
#include "settings/Statistics.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace ostrela {

namespace {

const QString CrLf = QStringLiteral("\r\n");

const QString BlacklistRejected = QStringLiteral("Rejected because of BLACKLIST.");
const QString BlacklistDeleted = QStringLiteral("Deleted because of BLACKLIST.");
const QString DnsblRejected = QStringLiteral("Rejected because of DNSRBL.");
const QString ObfuscationRejected = QStringLiteral("Rejected because of OBFUSCATION.");
const QString WordsRejected = QStringLiteral("Rejected because of WORDS or PHRASES.");
const QString ScriptsRejected = QStringLiteral("Rejected because of SCRIPTS.");
const QString OffsiteRejected = QStringLiteral("Rejected because of OFFSITE CONTENT.");
const QString WhitelistAccepted = QStringLiteral("Accepted because of WHITELIST.");
const QString SubjectAccepted = QStringLiteral("Accepted because of SUBJECT.");
const QString PassedPending = QStringLiteral("Passed, placed in PENDING.");

const QString BlacklistTag = QStringLiteral("[BL]");
const QString DnsblTag = QStringLiteral("[DNSRBL]");
const QString Base64Tag = QStringLiteral("[B64]");
const QString WordsTag = QStringLiteral("[WORDS]");
const QString ScriptTag = QStringLiteral("[SCRIPT]");
const QString OffsiteTag = QStringLiteral("[OFFSITE]");

constexpr qint16 Sequester = 1;

enum class StatusForm { Usual, ReturnPath, Subject };

QString statusEntry(StatusForm form, const MessageSummary &m, const QString &text)
{
    switch (form) {
    case StatusForm::Usual:
        break;
    case StatusForm::ReturnPath:
        return QStringLiteral("From: ") + m.FromAddress + u'(' + m.ReturnPath + u')' + CrLf + text;
    case StatusForm::Subject:
        return QStringLiteral("From: ") + m.FromAddress + CrLf + u'(' + m.Topic + u')' + CrLf + text;
    }
    return QStringLiteral("From: ") + m.FromAddress + CrLf + text;
}

void cutTopic(MessageSummary &m)
{
    m.Topic.truncate(FilterChain::topicLimit);
}

Table tableFor(FilterOutcome outcome)
{
    switch (outcome) {
    case FilterOutcome::Accepted:
        return Table::ValidEmail;
    case FilterOutcome::Pending:
        return Table::PendingEmail;
    default:
        return Table::RejectedEmail;
    }
}

} // namespace

struct FilterChain::Verdict {
    FilterOutcome outcome;
    QString statusText;
    QString tag;
    StatusForm form = StatusForm::Usual;
    bool returnPathEntryToo = false; // the "Choice #1" black-list discard writes a second entry

    static Verdict accept(StatusForm form, const QString &text) { return {FilterOutcome::Accepted, text, {}, form}; }
    static Verdict reject(const QString &tag, const QString &text) { return {FilterOutcome::Rejected, text, tag}; }
    // The tests whose action the user chooses: 1 sequesters, anything else deletes.
    static Verdict byAction(qint16 action, const QString &tag, const QString &text)
    {
        return action == Sequester ? reject(tag, text) : Verdict{FilterOutcome::Discarded, text, tag};
    }
    static Verdict pending() { return {FilterOutcome::Pending, PassedPending, {}}; }
};

FilterChain::FilterChain(Context &ctx, MailDatabase &db, Dnsbl &dnsbl, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_db(db), m_dnsbl(dnsbl), m_filing(db, ctx.programFolder())
{
}

FilterChain::~FilterChain()
{
    m_turns.close();
}

QCoro::Task<> FilterChain::processIncoming()
{
    const QPointer<FilterChain> self(this);
    auto sweep = sweepIncoming(*this, m_ctx.incomingFolder(), [self] { return !self.isNull(); });
    co_await std::move(sweep);
    if (self)
        releaseFiled();
}

QCoro::Task<> FilterChain::filterMessage(QString path)
{
    const QPointer<FilterChain> self(this);
    auto take = m_turns.take();
    const std::optional<TurnQueue::Turn> turn = co_await take;
    if (!turn || !self)
        co_return;
    // The sweep and the mail check can both hand over a file; whoever comes second finds it gone.
    if (!QFileInfo::exists(path))
        co_return;
    switch (m_filing.earlierFiling(path)) {
    case MessageFiling::Earlier::Filed:
        scheduleRelease();
        co_return;
    case MessageFiling::Earlier::Unknown:
        m_ctx.log().write(QStringLiteral("Cannot read the mail tables; %1 waits in incoming: %2")
                                .arg(path, m_db.lastError()) + CrLf);
        co_return;
    case MessageFiling::Earlier::None:
        break;
    }
    auto run = m_ctx.config.FilterOrder != 0 ? runChoice2(path) : runChoice1(path);
    co_await std::move(run);
    if (self)
        scheduleRelease();
}

void FilterChain::showStatus(const QString &text)
{
    m_ctx.log().write(text + CrLf);
    appendTesterStatus(m_ctx.testerStatus, text);
}

// Steps 1 and 2 of both orders. False when the message cannot be read (logged unless it is gone).
QCoro::Task<bool> FilterChain::beginRun(QString path)
{
    const QPointer<FilterChain> self(this);
    m_message = MessageSummary();
    if (m_ctx.config.DebugMode != 0)
        m_ctx.prompts().showWindow(Prompts::Window::BlacklistTester);
    // Pending window events run here, as the user interface stays responsive through a long sweep.
    auto pause = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(pause);
    if (!self)
        co_return false;
    QString error;
    std::optional<MessageSummary> summary = extractHeaders(m_ctx.log(), path, &error);
    if (!summary) {
        if (QFileInfo::exists(path))
            m_ctx.log().write(QStringLiteral("Cannot read %1: %2").arg(path, error) + CrLf);
        co_return false;
    }
    m_message = std::move(*summary);
    cutTopic(m_message);
    co_return true;
}

QCoro::Task<bool> FilterChain::dnsblListed(QString path)
{
    const QPointer<FilterChain> self(this);
    auto extraction = extractBody(m_ctx, path);
    BodyExtraction body = co_await std::move(extraction);
    if (!self)
        co_return false;
    m_body = std::move(body.texts);
    std::optional<QString> header;
    if (!body.headerError)
        header = fromCp1252(body.header);
    // The next messages waiting in incoming have their addresses asked while this one is scored.
    if (QFileInfo(path).absolutePath() == QFileInfo(m_ctx.incomingFolder()).absoluteFilePath())
        m_dnsbl.lookAhead(m_ctx.incomingFolder(), path);
    auto check = m_dnsbl.dnsblCheck(header);
    const bool listed = co_await std::move(check);
    co_return self && listed;
}

QCoro::Task<bool> FilterChain::wordsReject()
{
    auto score = scoreWords(m_ctx, m_body);
    co_return co_await std::move(score);
}

std::optional<FilterChain::Verdict> FilterChain::whiteListVerdict() const
{
    if (isWhiteListed(m_db, m_message.FromAddress))
        return Verdict::accept(StatusForm::Usual, WhitelistAccepted);
    if (isWhiteListed(m_db, m_message.ReturnPath))
        return Verdict::accept(StatusForm::ReturnPath, WhitelistAccepted);
    return std::nullopt;
}

std::optional<FilterChain::Verdict> FilterChain::bodyVerdict(bool wordy) const
{
    const ConfigRecord &config = m_ctx.config;
    if (wordy)
        return Verdict::byAction(config.WordAction, WordsTag, WordsRejected);
    if (config.FilterScripts != 0 && hasScripts(m_body.FlatBodyText))
        return Verdict::reject(ScriptTag, ScriptsRejected);
    if (config.FilterOffsite != 0 && hasOffsiteContent(m_body.FlatBodyText))
        return Verdict::reject(OffsiteTag, OffsiteRejected);
    return std::nullopt;
}

QCoro::Task<> FilterChain::runChoice1(QString path)
{
    const QPointer<FilterChain> self(this);
    auto begin = beginRun(path);
    if (!co_await std::move(begin) || !self)
        co_return;
    const ConfigRecord &config = m_ctx.config;
    if (const auto white = whiteListVerdict())
        co_return conclude(path, *white);
    if (isBlackListed(m_db, m_message.FromAddress)) {
        Verdict verdict = Verdict::byAction(config.BlacklistAction, BlacklistTag, BlacklistRejected);
        verdict.returnPathEntryToo = verdict.outcome == FilterOutcome::Discarded;
        co_return conclude(path, verdict);
    }
    if (isTrustedTopic(m_db, m_message.Topic))
        co_return conclude(path, Verdict::accept(StatusForm::Subject, SubjectAccepted));

    auto dnsbl = dnsblListed(path);
    const bool listed = co_await std::move(dnsbl);
    if (!self)
        co_return;
    if (listed)
        co_return conclude(path, Verdict::byAction(config.DnsblAction, DnsblTag, DnsblRejected));
    // Under this order an encoded body is only marked; the chain goes on.
    if (m_body.WholeBase64) {
        m_message.Topic.prepend(Base64Tag);
        cutTopic(m_message);
    }
    auto words = wordsReject();
    const bool wordy = co_await std::move(words);
    if (!self)
        co_return;
    if (const auto body = bodyVerdict(wordy))
        co_return conclude(path, *body);
    conclude(path, Verdict::pending());
}

QCoro::Task<> FilterChain::runChoice2(QString path)
{
    const QPointer<FilterChain> self(this);
    auto begin = beginRun(path);
    if (!co_await std::move(begin) || !self)
        co_return;
    const ConfigRecord &config = m_ctx.config;
    if (isBlackListed(m_db, m_message.FromAddress)) {
        const bool sequester = config.BlacklistAction == Sequester;
        Verdict verdict = Verdict::byAction(config.BlacklistAction, BlacklistTag,
                                            sequester ? BlacklistRejected : BlacklistDeleted);
        co_return conclude(path, verdict);
    }

    auto dnsbl = dnsblListed(path);
    const bool listed = co_await std::move(dnsbl);
    if (!self)
        co_return;
    if (listed)
        co_return conclude(path, Verdict::byAction(config.DnsblAction, DnsblTag, DnsblRejected));
    if (m_body.WholeBase64)
        co_return conclude(path, Verdict::reject(Base64Tag, ObfuscationRejected));
    auto words = wordsReject();
    const bool wordy = co_await std::move(words);
    if (!self)
        co_return;
    if (const auto body = bodyVerdict(wordy))
        co_return conclude(path, *body);

    // White-listed senders come last in this order: every test above applies to them too.
    if (const auto white = whiteListVerdict())
        co_return conclude(path, *white);
    if (isTrustedTopic(m_db, m_message.Topic))
        co_return conclude(path, Verdict::accept(StatusForm::Subject, SubjectAccepted));
    conclude(path, Verdict::pending());
}

void FilterChain::conclude(const QString &path, const Verdict &verdict)
{
    showStatus(statusEntry(verdict.form, m_message, verdict.statusText));
    if (verdict.returnPathEntryToo)
        showStatus(statusEntry(StatusForm::ReturnPath, m_message, verdict.statusText));
    m_message.Topic.prepend(verdict.tag);
    cutTopic(m_message);

    QString uri;
    if (verdict.outcome == FilterOutcome::Discarded) {
        if (!m_filing.discard(path)) {
            m_ctx.log().write(QStringLiteral("Cannot delete %1.").arg(path) + CrLf);
            return;
        }
    } else {
        const std::optional<QString> filed = fileAs(verdict.outcome, m_message, path);
        if (!filed)
            return;
        uri = *filed;
    }
    emit messageFiltered(path, verdict.outcome, uri);
}

std::optional<QString> FilterChain::fileAs(FilterOutcome outcome, const MessageSummary &message, const QString &path)
{
    MailRow row;
    row.FromAddress = message.FromAddress;
    row.FromAlias = message.FromAlias;
    row.Topic = message.Topic;
    row.TimeDate = message.TimeDate;
    row.Size = sizeInBytes(message.Size);
    QString error;
    const std::optional<QString> uri = m_filing.store(tableFor(outcome), row, path, &error);
    if (!uri) {
        m_ctx.log().write(error + CrLf);
        return std::nullopt;
    }
    if (outcome == FilterOutcome::Accepted)
        countGood(m_ctx, message.Size);
    else if (outcome == FilterOutcome::Rejected)
        countSpam(m_ctx, message.Size);
    if (m_filing.pendingCount() >= releaseBatch)
        releaseFiled();
    return uri;
}

bool FilterChain::storeValid(const MessageSummary &message, const QString &path)
{
    return fileAs(FilterOutcome::Accepted, message, path).has_value();
}

bool FilterChain::storePending(const MessageSummary &message, const QString &path)
{
    return fileAs(FilterOutcome::Pending, message, path).has_value();
}

bool FilterChain::storeRejected(const MessageSummary &message, const QString &path)
{
    return fileAs(FilterOutcome::Rejected, message, path).has_value();
}

void FilterChain::releaseFiled()
{
    if (!m_filing.releasePending())
        m_ctx.log().write(QStringLiteral("Cannot sync the mail database; filed messages stay in incoming for now.") + CrLf);
}

void FilterChain::scheduleRelease()
{
    if (m_releaseScheduled || m_filing.pendingCount() == 0)
        return;
    m_releaseScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_releaseScheduled = false;
        // A run going on now schedules the release again when it ends.
        if (!m_turns.busy())
            releaseFiled();
    });
}

} // namespace ostrela
