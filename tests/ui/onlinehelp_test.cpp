// Online help: the topic table, the question, the page a topic maps to under each kind of root, and
// the delivered pages themselves.
#include "ui/OnlineHelp.h"
#include "ui/Form1.h"
#include "tests/ui/DesktopRig.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace ostrela;
using namespace ostrela::test;

namespace {

const QString kSourceHelp = QStringLiteral(OSTRELA_SOURCE_DIR "/help");

const QStringList kTopics = {
    QStringLiteral("configform"), QStringLiteral("upstream"),     QStringLiteral("receipts"),
    QStringLiteral("misc"),       QStringLiteral("blacklists"),   QStringLiteral("import"),
    QStringLiteral("stats"),      QStringLiteral("viewdatabase"), QStringLiteral("mhelpdbpopup"),
    QStringLiteral("sr1"),        QStringLiteral("form1"),        QStringLiteral("bmp"),
    QStringLiteral("controlpanel"), QStringLiteral("clientconfig"), QStringLiteral("ostrelapad"),
    QStringLiteral("browser"),    QStringLiteral("tempemail"),    QStringLiteral("filterorder"),
    QStringLiteral("skins"),      QStringLiteral("whois"),
};

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(OnlineHelp, TheTopicTable)
{
    EXPECT_EQ(helpTopics().size(), 20);
    for (const QString &topic : kTopics)
        EXPECT_TRUE(isHelpTopic(topic)) << topic.toStdString();
    for (const char *notTopic : {"", "ControlPanel", "FORM1", "index", "help", "../form1", "form1 ", "lc1"})
        EXPECT_FALSE(isHelpTopic(QLatin1String(notTopic))) << notTopic;
}

// Every topic has its own page with real content, and every link between the pages leads somewhere.
TEST(OnlineHelp, DeliveredPages)
{
    const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)\""));
    for (const QString &topic : kTopics + QStringList{QStringLiteral("index")}) {
        SCOPED_TRACE(topic.toStdString());
        QFile page(helpPage(kSourceHelp, topic).toLocalFile());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("<title>")));
        EXPECT_TRUE(text.contains(QStringLiteral("<h1>")));
        if (topic != QLatin1String("index")) {
            EXPECT_GT(text.size(), 900);
        }
        for (auto match = link.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            EXPECT_TRUE(QFileInfo::exists(QDir(kSourceHelp).filePath(target))) << target.toStdString();
        }
    }
}

TEST(OnlineHelp, PageUnderEachKindOfRoot)
{
    const struct {
        const char *root;
        const char *topic;
        QUrl page;
    } rows[] = {
        {"https://help.example.org", "form1", QUrl(QStringLiteral("https://help.example.org/Ostrela/onlinehelp/form1/index.shtml"))},
        {"https://help.example.org/", "skins", QUrl(QStringLiteral("https://help.example.org/Ostrela/onlinehelp/skins/index.shtml"))},
        {"http://intranet.test:8080/docs", "sr1", QUrl(QStringLiteral("http://intranet.test:8080/docs/Ostrela/onlinehelp/sr1/index.shtml"))},
        {"file:///opt/ostrela/help", "whois", QUrl::fromLocalFile(QStringLiteral("/opt/ostrela/help/whois.html"))},
        {"/opt/ostrela/help/", "browser", QUrl::fromLocalFile(QStringLiteral("/opt/ostrela/help/browser.html"))},
    };
    for (const auto &row : rows)
        EXPECT_EQ(helpPage(QLatin1String(row.root), QLatin1String(row.topic)), row.page) << row.root;
}

TEST(OnlineHelp, RootSetting)
{
    DesktopRig rig;
    const QString delivered = QStringLiteral("/opt/delivered");
    // No help folder of its own: the delivered pages.
    EXPECT_EQ(helpRoot(*rig.ctx, delivered), QStringLiteral("/opt/delivered/help"));
    // The program folder's own copy.
    QDir(rig.dir.path()).mkpath(QStringLiteral("help"));
    EXPECT_EQ(helpRoot(*rig.ctx, delivered), rig.path(QStringLiteral("help")));
    // A blank setting changes nothing; a root on its first line wins.
    writeText(rig.path(QStringLiteral("helproot.txt")), "   \n");
    EXPECT_EQ(helpRoot(*rig.ctx, delivered), rig.path(QStringLiteral("help")));
    writeText(rig.path(QStringLiteral("helproot.txt")), "https://help.example.org \r\nsecond line\r\n");
    EXPECT_EQ(helpRoot(*rig.ctx, delivered), QStringLiteral("https://help.example.org"));
}

TEST(OnlineHelp, QuestionThenPage)
{
    const struct {
        const char *topic;
        QMessageBox::StandardButton answer;
        bool browsed;
    } rows[] = {
        {"controlpanel", QMessageBox::Yes, true},
        {"form1", QMessageBox::No, false},
        {"stats", QMessageBox::Yes, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.topic);
        DesktopRig rig;
        const QString topic = QLatin1String(row.topic);
        rig.boxes.expect(QStringLiteral("Access online HELP through the Ostrela browser?"), row.answer);
        runTask(onlineHelp(*rig.ctx, rig.web, topic, QStringLiteral(OSTRELA_SOURCE_DIR)));
        ASSERT_EQ(rig.boxes.seen.size(), 1);
        EXPECT_EQ(rig.boxes.seen[0].title, topic + QStringLiteral(" HELP"));
        EXPECT_EQ(rig.boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
        if (row.browsed) {
            ASSERT_EQ(rig.browsed.size(), 1);
            EXPECT_EQ(rig.browsed[0].first, QStringLiteral("Online Help - ") + topic);
            EXPECT_EQ(rig.browsed[0].second, QUrl::fromLocalFile(kSourceHelp + QLatin1Char('/') + topic + QStringLiteral(".html")));
        } else {
            EXPECT_TRUE(rig.browsed.isEmpty());
        }
    }
}

TEST(OnlineHelp, UnknownTopicDoesNothing)
{
    DesktopRig rig;
    runTask(onlineHelp(*rig.ctx, rig.web, QStringLiteral("nosuchtopic"), QStringLiteral(OSTRELA_SOURCE_DIR)));
    EXPECT_TRUE(rig.boxes.seen.isEmpty());
    EXPECT_TRUE(rig.browsed.isEmpty());
}

// The monitor's "Help" reaches its page through the desktop.
TEST(OnlineHelp, MonitorHelpButton)
{
    DesktopRig rig;
    rig.install();
    rig.make();
    ASSERT_TRUE(rig.startUp());
    rig.boxes.expect(QStringLiteral("Access online HELP"), QMessageBox::Yes);
    Form1 *monitor = rig.desktop->serverMonitor();
    monitor->show();
    QTest::mouseClick(monitor->findChild<QPushButton *>(QStringLiteral("Command3")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !rig.browsed.isEmpty(); }));
    EXPECT_EQ(rig.boxes.seen[0].title, QStringLiteral("form1 HELP"));
    EXPECT_TRUE(rig.browsed[0].second.toLocalFile().endsWith(QStringLiteral("/help/form1.html")));
}

} // namespace
