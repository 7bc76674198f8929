#pragma once

#include "research/TraceProbe.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrela {

class NameLookups;
class TextPane;

// traceRoute: the route to a host, hop by hop, written into a text pane (the whois window's
// "Tracert Information:"). The pane is emptied, the target resolved to its first IPv4 address, and
// then, for time-to-live 2, 3, ... 28, one probe is sent and answered within `hopWait`:
//
//   "Tracing Route to " target ":" CR LF CR LF
//   "  Hop # " nn "  " address CR LF      for each answer (nn = time-to-live - 1, two digits)
//   "Tracert Timeout" CR LF               for each probe without one
//   CR LF "Route Trace has Completed" CR LF CR LF   when the target itself has answered
//
// The first probe has time-to-live 2, so the nearest router is not listed. The trace ends when an
// answer comes from the target's address, whether the target was given as an address or as a name.
// A target that does not resolve, a computer that allows no probe socket, and a network that
// cannot reach the target each end the trace with one line that says so.
//
// One trace at a time: a new one ends the one running. cancel() ends it at once; destroying the
// object while a trace runs is safe.
class RouteTrace : public QObject {
    Q_OBJECT
public:
    using ProbeOpener = std::function<std::unique_ptr<TraceProbe>(QString *error)>;

    RouteTrace(TextPane &output, NameLookups &lookups, ProbeOpener openProbe = {}, QObject *parent = nullptr);
    ~RouteTrace() override;

    int firstTtl = 2;
    int lastTtl = 28;
    std::chrono::milliseconds hopWait = std::chrono::milliseconds(2700);

    QCoro::Task<> traceRoute(QString target);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void runningChanged(bool running);

private:
    void setRunning(bool running);

    TextPane &m_output;
    NameLookups &m_lookups;
    ProbeOpener m_openProbe;
    std::unique_ptr<TraceProbe> m_probe;
    quint64 m_run = 0; // the trace that is current; an older one that resumes leaves
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The line for one answered probe: "  Hop # " + hop with two digits + "  " + address + CR LF.
QString hopLine(int hop, const QString &address);

} // namespace ostrela
