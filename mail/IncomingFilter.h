#pragma once

#include "base/MailCheck.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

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

// The sweep of incoming: hands every *.txt file of `folder` to the filter, in name order, until none
// is left that was not handed over yet. The filter moves or deletes each file it is handed; a file it
// leaves behind is not handed over again, so the sweep ends whatever the filter does. After each
// message, `goOn` says whether to continue (false once the filter or its owner has gone: the sweep
// then touches neither).
QCoro::Task<> sweepIncoming(IncomingFilter &filter, QString folder, std::function<bool()> goOn);

// Filters the files one mail check stored, in download order, then shows "Finished with email
// queue." (nothing at all when there are none). After each message, `goOn` says whether to continue.
QCoro::Task<> filterStoredMessages(IncomingFilter &filter, StoredMessages stored, std::function<bool()> goOn);

} // namespace ostrela
