#pragma once

#include "mail/ContentFilters.h"
#include "mail/FilterChainFiling.h"
#include "base/TurnQueue.h"
#include "mail/IncomingFilter.h"
#include "mail/MessageSummary.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <QObject>
#include <QString>

namespace ostrela {

class Context;
class Dnsbl;

// How a filtered message ended.
enum class FilterOutcome { Discarded, Accepted, Pending, Rejected };

// The filter chain: every message file in incoming passes once through the tests in the order the
// settings choose (FilterOrder 0: "Choice #1", else "Choice #2") and ends in exactly one outcome:
// a ValidEmail, PendingEmail or RejectedEmail row with its file filed in the program folder, or
// the file deleted. The first test that fires decides; each decision writes one status entry (the
// "Choice #1" black-list discard writes two) to the log and the blacklist tester's status box.
//
// The stored message file is never changed: it is filed byte for byte as it was received (only a
// Ctrl-Z in its header becomes a space, see clearHeaderCtrlZ). Filing is crash-safe as
// MessageFiling describes; a message that cannot be filed stays in incoming and is logged.
//
// Runs never interleave: they share the message summary and the body texts. A run asked for while another
// is going (by the mail check, the start-up sweep, a Retest) waits for its turn, first come first
// served; no event loop is nested. Destroying the chain while runs wait or run is safe: they end
// at their next step without touching it.
class FilterChain : public QObject, public IncomingFilter {
    Q_OBJECT
public:
    // The DNSBL check is shared with the blacklist tester; both must outlive the chain, as must ctx.
    FilterChain(Context &ctx, MailDatabase &db, Dnsbl &dnsbl, QObject *parent = nullptr);
    ~FilterChain() override;

    // Incoming names of filed messages are released in batches of this many at most (see
    // MessageFiling); the rest go once the chain is idle.
    static constexpr qsizetype releaseBatch = 256;
    static constexpr qsizetype topicLimit = 253;

    // The sweep: filters every *.txt in incoming, in name order, each file once per sweep, and goes
    // on with files that arrive meanwhile; returns when none is left but those it could not file.
    // Their incoming names are released before it returns.
    QCoro::Task<> processIncoming();

    // Filters one message file in incoming. A path that is no longer there (another run filed it)
    // is passed over silently; one whose earlier filing was interrupted is completed, not filtered.
    QCoro::Task<> filterMessage(QString path) override;

    // The header fields of the message the current run filters (its own copy, so no other header
    // extraction can change it); empty between runs' first steps.
    const MessageSummary &message() const { return m_message; }

    // Writes text + CR LF to the log and appends the status entry to the tester's status box.
    void showStatus(const QString &text) override;

    // The stores, each with the fields of `message` and the file at `path`: the row (Size the
    // numeric value of the size text) with the filed file's path as URI. storeValid counts a good
    // message, storeRejected a spam message; storePending counts nothing. False when the message
    // could not be filed (logged; it stays in incoming).
    bool storeValid(const MessageSummary &message, const QString &path);
    bool storePending(const MessageSummary &message, const QString &path);
    bool storeRejected(const MessageSummary &message, const QString &path);

    // Releases the incoming names of the messages filed so far (see MessageFiling).
    void releaseFiled();

    bool isRunning() const { return m_turns.busy(); }
    qsizetype runsWaiting() const { return m_turns.waiting(); }
    // The body texts of the message being filtered, or of the last one.
    const BodyTexts &bodyTexts() const { return m_body; }

signals:
    // One message has ended in `outcome`; `uri` is its filed path (empty when discarded).
    void messageFiltered(const QString &path, ostrela::FilterOutcome outcome, const QString &uri);

private:
    struct Verdict;

    QCoro::Task<> runChoice1(QString path);
    QCoro::Task<> runChoice2(QString path);
    QCoro::Task<bool> beginRun(QString path);
    QCoro::Task<bool> dnsblListed(QString path);
    QCoro::Task<bool> wordsReject();
    // The verdicts both orders share: a white-listed sender (From, then Return-Path), and the body
    // tests after the word score (the score itself, scripts, off-site content).
    std::optional<Verdict> whiteListVerdict() const;
    std::optional<Verdict> bodyVerdict(bool wordy) const;
    void conclude(const QString &path, const Verdict &verdict);
    std::optional<QString> fileAs(FilterOutcome outcome, const MessageSummary &message, const QString &path);
    void scheduleRelease();

    Context &m_ctx;
    MailDatabase &m_db;
    Dnsbl &m_dnsbl;
    MessageFiling m_filing;
    MessageSummary m_message; // the run's own copy of the extracted header fields
    BodyTexts m_body;
    bool m_releaseScheduled = false;
    // Last: closed first when the chain goes, so waiting runs leave before anything else is torn down.
    TurnQueue m_turns;
};

} // namespace ostrela
