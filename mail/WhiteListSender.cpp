#include "mail/HeaderExtraction.h"
#include "mail/ListFilters.h"

namespace ostrela {

ListAdd whiteListSender(MailDatabase &db, const EventLog &log, const QString &path)
{
    const std::optional<MessageSummary> summary = extractHeaders(log, path);
    if (!summary)
        return ListAdd::Failed;
    return addToWhiteList(db, summary->FromAddress, summary->FromAlias);
}

} // namespace ostrela
