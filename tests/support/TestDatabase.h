#pragma once

#include "mail/MailDatabase.h"
#include "settings/Context.h"

namespace ostrela::test {

// The test's mail database for `ctx`: one per context, made on first use as the context's child, so
// that a test and every object it builds for that context work on the same database.
inline MailDatabase &databaseOf(Context &ctx)
{
    if (auto *db = ctx.findChild<MailDatabase *>(QString(), Qt::FindDirectChildrenOnly))
        return *db;
    return *new MailDatabase(ctx.programFolder(), &ctx);
}

} // namespace ostrela::test
