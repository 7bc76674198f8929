#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

namespace ostrela {

// What one check stored in incoming for the filter chain, in download order. `queued` says that the
// server had mail for the check: the end of its queue is told even when every download failed.
struct StoredMessages {
    QStringList files;
    bool queued = false;
};

// One mail check against the real POP3 server, as the schedule starts it.
class MailCheck {
public:
    virtual ~MailCheck() = default;

    // One whole conversation; true when it reached its end normally.
    virtual QCoro::Task<bool> checkMail() = 0;
    // The message files the last check stored in incoming for the filter chain, in download order;
    // taking them empties the list. A check cut short hands over nothing: its files stay in incoming
    // for the next sweep.
    virtual StoredMessages takeStoredMessages() = 0;
    // True from the start of a check until its conversation has ended.
    virtual bool isRunning() const = 0;
    // Closes the retrieval socket at once and lets the next check use any free local port. A check
    // that is running ends without touching its owner again.
    virtual void closeUpstream() = 0;
};

} // namespace ostrela
