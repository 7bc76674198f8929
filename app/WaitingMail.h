#pragma once

#include "mail/FilterChain.h"

#include <QObject>
#include <QString>

#include <functional>

namespace ostrela {

class MailDatabase;

// Mail that needs the user. While a mail check runs, the messages it files as pending or as kept
// (sequestered) rejected mail are counted; when the check ends having filed any, noticeReady()
// gives a desktop notice, unless the user has turned the notices off (`noticesOn` is asked at each
// check's end). Messages filed outside a check (the start-up sweep, a Retest) raise no notice.
//
// waitingChanged() follows the number of rows in PendingEmail: it is counted after every check and
// whenever the table changes (a decision in the database manager, a purge), and the signal comes
// only when the number differs from the last one given.
class WaitingMail : public QObject {
    Q_OBJECT
public:
    WaitingMail(MailDatabase &database, std::function<bool()> noticesOn, QObject *parent = nullptr);

    void checkStarted();
    // The filter chain's messageFiltered.
    void messageFiltered(ostrela::FilterOutcome outcome);
    void checkEnded();

    // Counts PendingEmail again (an unreadable table leaves the last count).
    void recount();
    // The last count; -1 before the first.
    int waiting() const { return m_waiting; }

signals:
    void noticeReady(const QString &title, const QString &text);
    void waitingChanged(int count);

private:
    MailDatabase &m_database;
    std::function<bool()> m_noticesOn;
    bool m_checking = false;
    int m_newPending = 0;
    int m_newRejected = 0;
    int m_waiting = -1;
};

// The notice's title.
extern const QString waitingNoticeTitle;
// The notice's text: how many wait for review, then what this check added, then what a click does.
QString waitingNoticeText(int waiting, int newPending, int newRejected);

} // namespace ostrela
