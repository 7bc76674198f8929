#include "app/ZeroLength.h"

#include "mail/MessageFile.h"
#include "settings/Context.h"

#include <QDir>

namespace ostrela {

void killZeroLength(const Context &ctx)
{
    QDir::setCurrent(ctx.programFolder());
    // An emptied word list is the user's choice of no words; deleting it breaks every filter run.
    removeEmptyMessageFiles(ctx.programFolder(), {QStringLiteral("single.txt"), QStringLiteral("near.txt")});
    removeEmptyMessageFiles(ctx.incomingFolder());
}

} // namespace ostrela
