#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ostrela {

// The filter chain as the mail check and the start-up sweep see it. Filter runs never interleave:
// an implementation queues a run asked for while another is going.
class IncomingFilter {
public:
    virtual ~IncomingFilter() = default;
    // Filters one message file in incoming: it ends filed with its row, or deleted.
    virtual QCoro::Task<> filterMessage(QString path) = 0;
    // A status line for the log and the blacklist tester's status box.
    virtual void showStatus(const QString &text) = 0;
};

} // namespace ostrela
