#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace ostrela {

// One long piece of work as the user follows it: what it does, how far it has come (done of
// total), and the user's wish to stop it. The work owns the counting; a window shows it and
// forwards "Stop".
//
// Contract:
// - begin() starts a run: done 0, no stop asked. finish() ends it. changed() follows every step,
//   so a window redraws from the getters.
// - requestStop() is a wish: the work stops at its next safe point (between two records, between
//   two addresses, or where the archive can be dropped whole), never in the middle of one. Work
//   that cannot stop safely says so with begin(..., stoppable = false), and a stop is not offered.
// - Work on another thread takes a Channel at its start. The channel reads the stop wish and
//   reports the count back to this object on its own thread; it may outlive this object (reports
//   are then dropped) and it belongs to one run only, so a run that ended cannot touch the next.
class WorkProgress : public QObject {
    Q_OBJECT
public:
    class Channel : public std::enable_shared_from_this<Channel> {
    public:
        bool stopRequested() const { return m_stop.load(); }
        // Safe from any thread; reports that come faster than the owner's thread takes them are
        // merged into the latest.
        void report(qint64 done);

    private:
        friend class WorkProgress;
        void detach();
        std::atomic<bool> m_stop{false};
        std::atomic<qint64> m_latest{0};
        std::atomic<bool> m_posted{false};
        std::mutex m_mutex;
        WorkProgress *m_owner = nullptr; // guarded by m_mutex
    };

    // What done and total count: things (records, addresses), or thousandths of the whole.
    enum class Measure { Items, Thousandths };

    explicit WorkProgress(QObject *parent = nullptr);
    ~WorkProgress() override;

    // `what` names the work for the user ("Retest", "Archiving 40 messages").
    void begin(const QString &what, qint64 total, bool stoppable = true, Measure measure = Measure::Items);
    void setDone(qint64 done);
    void setTotal(qint64 total);
    void finish();

    void requestStop();
    bool stopRequested() const;

    bool running() const { return m_running; }
    bool stoppable() const { return m_stoppable; }
    Measure measure() const { return m_measure; }
    QString what() const { return m_what; }
    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }

    // The running work's channel (an idle one when nothing runs).
    std::shared_ptr<Channel> channel() const { return m_channel; }

signals:
    void changed();

private:
    void renewChannel();

    std::shared_ptr<Channel> m_channel;
    QString m_what;
    qint64 m_done = 0;
    qint64 m_total = 0;
    bool m_running = false;
    bool m_stoppable = true;
    Measure m_measure = Measure::Items;
};

} // namespace ostrela
