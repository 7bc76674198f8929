#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ostrela {

class Context;
class WebPages;

// The help topics, the keys the windows ask for ("controlpanel", "form1", "configform", ...).
const QStringList &helpTopics();
bool isHelpTopic(const QString &topic);

// The root the help pages lie under. It is the first line of the file helproot.txt in the program
// folder when that holds one (a web address such as "https://help.example.org", a file: address or a
// folder); otherwise the help pages delivered with the program: the program folder's "help" folder,
// or, when the program folder has none, the one beside the executable (`deliveredFolder`).
QString helpRoot(const Context &ctx, const QString &deliveredFolder);

// The page of a topic under a root. A root on the web holds the topic's page at
// /Ostrela/onlinehelp/<topic>/index.shtml; a local root (a folder, or a file: address) holds it as
// <topic>.html.
QUrl helpPage(const QString &root, const QString &topic);

// Online help (topic): a topic outside the table does nothing; otherwise asks, with Yes and No,
// "Access online HELP through the Ostrela browser?" titled topic + " HELP", and on Yes browses to the
// topic's page with the title "Online Help - " + topic.
QCoro::Task<> onlineHelp(Context &ctx, WebPages &web, QString topic, QString deliveredFolder);

} // namespace ostrela
