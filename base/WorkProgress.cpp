#include "base/WorkProgress.h"

namespace ostrela {

void WorkProgress::Channel::report(qint64 done)
{
    m_latest.store(done);
    // One report waits in the owner's queue at a time; it takes the latest count when it runs.
    if (m_posted.exchange(true))
        return;
    const std::lock_guard lock(m_mutex);
    if (!m_owner)
        return;
    // Held under the lock, the owner cannot be half destroyed here; a report still queued when it
    // goes is dropped with its events.
    WorkProgress *owner = m_owner;
    QMetaObject::invokeMethod(
        owner,
        [owner, weak = weak_from_this()] {
            const std::shared_ptr<Channel> channel = weak.lock();
            if (!channel || owner->m_channel != channel)
                return; // a report of a run that has ended
            channel->m_posted.store(false);
            owner->setDone(channel->m_latest.load());
        },
        Qt::QueuedConnection);
}

void WorkProgress::Channel::detach()
{
    const std::lock_guard lock(m_mutex);
    m_owner = nullptr;
}

WorkProgress::WorkProgress(QObject *parent) : QObject(parent)
{
    renewChannel();
}

WorkProgress::~WorkProgress()
{
    // Work still running elsewhere sees the stop, and its reports go nowhere.
    m_channel->m_stop.store(true);
    m_channel->detach();
}

void WorkProgress::renewChannel()
{
    if (m_channel)
        m_channel->detach();
    m_channel = std::make_shared<Channel>();
    const std::lock_guard lock(m_channel->m_mutex);
    m_channel->m_owner = this;
}

void WorkProgress::begin(const QString &what, qint64 total, bool stoppable, Measure measure)
{
    m_measure = measure;
    renewChannel();
    m_what = what;
    m_total = total;
    m_done = 0;
    m_stoppable = stoppable;
    m_running = true;
    emit changed();
}

void WorkProgress::setDone(qint64 done)
{
    if (!m_running || done == m_done)
        return;
    m_done = done;
    emit changed();
}

void WorkProgress::setTotal(qint64 total)
{
    if (!m_running || total == m_total)
        return;
    m_total = total;
    emit changed();
}

void WorkProgress::finish()
{
    if (!m_running)
        return;
    m_running = false;
    renewChannel();
    emit changed();
}

void WorkProgress::requestStop()
{
    if (!m_running || !m_stoppable || m_channel->m_stop.exchange(true))
        return;
    emit changed();
}

bool WorkProgress::stopRequested() const
{
    return m_channel->stopRequested();
}

} // namespace ostrela
