#include "app/WaitingMail.h"

#include "mail/MailDatabase.h"

#include <QStringList>

namespace ostrela {

const QString waitingNoticeTitle = QStringLiteral("Ostrela: mail waiting for review");

QString waitingNoticeText(int waiting, int newPending, int newRejected)
{
    QStringList lines;
    lines.append(QStringLiteral("%1 email(s) waiting for review").arg(waiting));
    if (newPending > 0)
        lines.append(QStringLiteral("%1 new from the last check.").arg(newPending));
    if (newRejected > 0)
        lines.append(QStringLiteral("%1 rejected message(s) kept.").arg(newRejected));
    lines.append(QStringLiteral("Click here to open the database manager."));
    return lines.join(QLatin1Char('\n'));
}

WaitingMail::WaitingMail(MailDatabase &database, std::function<bool()> noticesOn, QObject *parent)
    : QObject(parent), m_database(database), m_noticesOn(std::move(noticesOn))
{
    connect(&m_database, &MailDatabase::changed, this, [this](Table table) {
        if (table == Table::PendingEmail)
            recount();
    });
}

void WaitingMail::checkStarted()
{
    m_checking = true;
    m_newPending = 0;
    m_newRejected = 0;
}

void WaitingMail::messageFiltered(FilterOutcome outcome)
{
    if (!m_checking)
        return;
    if (outcome == FilterOutcome::Pending)
        ++m_newPending;
    else if (outcome == FilterOutcome::Rejected)
        ++m_newRejected;
}

void WaitingMail::checkEnded()
{
    m_checking = false;
    recount();
    const bool filed = m_newPending > 0 || m_newRejected > 0;
    if (filed && (!m_noticesOn || m_noticesOn()))
        emit noticeReady(waitingNoticeTitle, waitingNoticeText(std::max(m_waiting, 0), m_newPending, m_newRejected));
    m_newPending = 0;
    m_newRejected = 0;
}

void WaitingMail::recount()
{
    const std::optional<int> count = m_database.countMail(Table::PendingEmail);
    if (!count || *count == m_waiting)
        return;
    m_waiting = *count;
    emit waitingChanged(m_waiting);
}

} // namespace ostrela
