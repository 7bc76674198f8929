/*
 * Runs a route trace as a coroutine. It resolves the target, opens a TraceProbe through the
 * opener, then sends one probe for each time-to-live from firstTtl to lastTtl and writes each hop
 * into the output pane. Each trace captures a run number and the shared alive flag. After every
 * co_await it checks both and returns silently when cancel(), a newer trace or destruction has
 * overtaken it.
 */
#include "research/RouteTrace.h"

#include "base/TextPane.h"
#include "research/NameLookups.h"

#include <QHostAddress>

namespace ostrela {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

} // namespace

QString hopLine(int hop, const QString &address)
{
    return QStringLiteral("  Hop # %1  %2\r\n").arg(hop, 2, 10, QChar(u'0')).arg(address);
}

RouteTrace::RouteTrace(TextPane &output, NameLookups &lookups, ProbeOpener openProbe, QObject *parent)
    : QObject(parent), m_output(output), m_lookups(lookups), m_openProbe(std::move(openProbe))
{
    // An empty opener falls back to TraceProbe::open, which tries an ICMP echo socket first and
    // then UDP.
    if (!m_openProbe)
        m_openProbe = [](QString *error) { return TraceProbe::open(error); };
}

// A trace that waits on the probe is resumed by the probe's destruction and finds m_alive false.
RouteTrace::~RouteTrace()
{
    *m_alive = false;
    m_probe.reset();
}

void RouteTrace::cancel()
{
    // Raising the run number makes an older trace's check fail when it resumes, and destroying the
    // probe wakes that trace from its wait.
    ++m_run;
    m_probe.reset();
    setRunning(false);
}

void RouteTrace::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged(running);
}

QCoro::Task<> RouteTrace::traceRoute(QString target)
{
    cancel();
    // The flag is copied, so the check still works after this object is gone.
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 run = m_run;
    const auto current = [this, alive, run] { return *alive && m_run == run; };
    setRunning(true);
    m_output.clear();
    target = target.trimmed();

    QHostAddress destination;
    if (!destination.setAddress(target) || destination.protocol() != QAbstractSocket::IPv4Protocol) {
        auto lookingUp = m_lookups.lookupAddress(target);
        const QString address = co_await std::move(lookingUp);
        // A trace that is no longer current returns without touching the pane or the flag;
        // cancel() or the destructor has already dealt with them.
        if (!current())
            co_return;
        // An empty answer makes a null address, which is reported just below.
        destination = QHostAddress(address);
    }
    if (destination.isNull()) {
        m_output.append(QStringLiteral("Cannot trace the route to %1: it has no IPv4 address.").arg(target) + kCrLf);
        setRunning(false);
        co_return;
    }
    QString error;
    m_probe = m_openProbe(&error);
    if (!m_probe) {
        m_output.append(QStringLiteral("Cannot trace the route: %1.").arg(error) + kCrLf);
        setRunning(false);
        co_return;
    }

    // The target is shown as it was given, not as the resolved address.
    m_output.append(QStringLiteral("Tracing Route to ") + target + u':' + kCrLf + kCrLf);
    QHostAddress last;
    for (int ttl = firstTtl; ttl <= lastTtl; ++ttl) {
        TraceProbe *probe = m_probe.get();
        auto probing = probe->probe(destination, ttl, hopWait);
        const TraceProbe::Outcome outcome = co_await std::move(probing);
        if (!current())
            co_return;
        if (!outcome.error.isEmpty()) {
            m_output.append(QStringLiteral("Tracert stopped: %1").arg(outcome.error) + kCrLf);
            break;
        }
        if (outcome.answer) {
            last = outcome.answer->from;
            // The shown hop is ttl - 1, so the first probe, at ttl 2, is listed as hop 01.
            m_output.append(hopLine(ttl - 1, last.toString()));
        } else {
            m_output.append(QStringLiteral("Tracert Timeout") + kCrLf);
        }
        // After a time-out, last keeps the previous answer, so only a real answer from the
        // destination ends the loop. Because last starts null, it never matches before the first
        // answer.
        if (last == destination) {
            m_output.append(kCrLf + QStringLiteral("Route Trace has Completed") + kCrLf + kCrLf);
            break;
        }
    }
    // From the event loop: the last answer resumed this trace inside the probe's own notifier.
    m_probe.release()->deleteLater();
    setRunning(false);
}

} // namespace ostrela
