#include "mail/HeaderExtraction.h"
#include "mail/ListFilters.h"
#include "shell/Context.h"

namespace ostrela {

ListAdd whiteListSender(Context &ctx, const QString &path)
{
    if (!extractHeaders(ctx, path))
        return ListAdd::Failed;
    return addToWhiteList(ctx, ctx.summary.FromAddress, ctx.summary.FromAlias);
}

} // namespace ostrela
