#include "ui/OnlineHelp.h"

#include "base/WebPages.h"
#include "settings/Context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ostrela {

const QStringList &helpTopics()
{
    static const QStringList topics = {
        QStringLiteral("configform"), QStringLiteral("upstream"),     QStringLiteral("receipts"),
        QStringLiteral("misc"),       QStringLiteral("blacklists"),   QStringLiteral("import"),
        QStringLiteral("stats"),      QStringLiteral("viewdatabase"), QStringLiteral("mhelpdbpopup"),
        QStringLiteral("sr1"),        QStringLiteral("form1"),        QStringLiteral("bmp"),
        QStringLiteral("controlpanel"), QStringLiteral("clientconfig"), QStringLiteral("ostrelapad"),
        QStringLiteral("browser"),    QStringLiteral("tempemail"),    QStringLiteral("filterorder"),
        QStringLiteral("skins"),      QStringLiteral("whois"),
    };
    return topics;
}

bool isHelpTopic(const QString &topic)
{
    return helpTopics().contains(topic);
}

QString helpRoot(const Context &ctx, const QString &deliveredFolder)
{
    QFile setting(ctx.path(QStringLiteral("helproot.txt")));
    if (setting.open(QIODevice::ReadOnly)) {
        const QString root = QString::fromUtf8(setting.readLine(4096)).trimmed();
        if (!root.isEmpty())
            return root;
    }
    const QString own = ctx.path(QStringLiteral("help"));
    if (QFileInfo(own).isDir() || deliveredFolder.isEmpty())
        return own;
    return QDir(deliveredFolder).filePath(QStringLiteral("help"));
}

QUrl helpPage(const QString &root, const QString &topic)
{
    const QUrl asAddress(root);
    const QString scheme = asAddress.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QUrl page(asAddress);
        QString path = page.path();
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        page.setPath(path + QStringLiteral("/Ostrela/onlinehelp/") + topic + QStringLiteral("/index.shtml"));
        return page;
    }
    const QString folder = scheme == QLatin1String("file") ? asAddress.toLocalFile() : root;
    return QUrl::fromLocalFile(QDir(folder).absoluteFilePath(topic + QStringLiteral(".html")));
}

QCoro::Task<> onlineHelp(Context &ctx, WebPages &web, QString topic, QString deliveredFolder)
{
    if (!isHelpTopic(topic))
        co_return;
    const bool wanted = co_await ctx.prompts().yesNo(topic + QStringLiteral(" HELP"),
                                                     QStringLiteral("Access online HELP through the Ostrela browser?"));
    if (!wanted)
        co_return;
    web.browse(QStringLiteral("Online Help - ") + topic, helpPage(helpRoot(ctx, deliveredFolder), topic));
}

} // namespace ostrela
