#include "browser/Browser.h"
#include "browser/BrowserWebPages.h"
#include "browser/WebEngineSetup.h"
#include "settings/Context.h"
#include "settings/Settings.h"
#include "tests/support/TestSupport.h"

#include <lumora/clsLumora.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <csignal>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// The engine's needs come before the application object, which the test main makes.
const bool kPrepared = [] {
    prepareWebEngine();
    return true;
}();

const QString kHelp = QStringLiteral(OSTRELA_SOURCE_DIR "/help");

QUrl helpPage(const QString &topic)
{
    return QUrl::fromLocalFile(kHelp + QLatin1Char('/') + topic + QStringLiteral(".html"));
}

struct BrowserRig {
    ProgramFixture fx;
    QList<QUrl> onDesktop;
    QStringList helped;
    std::unique_ptr<BrowserWebPages> pages;

    explicit BrowserRig(const QString &engineMissing = QString())
    {
        clsLumora::setSkinsFolder(QStringLiteral(OSTRELA_SOURCE_DIR "/skins"));
        fx.ctx->run.currentSkin = QStringLiteral("RororereVorid");
        pages = std::make_unique<BrowserWebPages>(*fx.ctx, engineMissing);
        pages->setOpenHelp([this](const QString &topic) { helped.append(topic); });
        pages->setDesktopOpen([this](const QUrl &address) {
            onDesktop.append(address);
            return true;
        });
    }
    ~BrowserRig() { pages.reset(); }

    Browser *window() const { return pages->window(); }
    QString pageTitle() const { return window() ? window()->WebBrowser1()->page()->title() : QString(); }
    // Browses and waits for the page's own title.
    bool browseAndWait(const QString &title, const QUrl &address, const QString &pageTitlePart)
    {
        pages->browse(title, address);
        return waitUntil([&] { return pageTitle().contains(pageTitlePart); }, 30000);
    }
    QByteArray log() const { return fx.readFile(QStringLiteral("log.txt")); }
};

TEST(Browser, ShowsALocalHelpPageUnderItsTitleAndAddress)
{
    BrowserRig rig;
    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("Online Help - browser"), helpPage(QStringLiteral("browser")),
                                  QStringLiteral("The Ostrela browser")));
    Browser *window = rig.window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isSkinned());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ostrela Browser"));
    EXPECT_EQ(window->Label1()->text(), QStringLiteral("Online Help - browser"));
    EXPECT_EQ(window->Label2()->text(), helpPage(QStringLiteral("browser")).toString());

    // A second Browse while it is shown replaces the page, the title and the address.
    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("Online Help - whois"), helpPage(QStringLiteral("whois")),
                                  QStringLiteral("whois")));
    EXPECT_EQ(rig.window(), window);
    EXPECT_EQ(window->Label1()->text(), QStringLiteral("Online Help - whois"));
    EXPECT_EQ(window->Label2()->text(), helpPage(QStringLiteral("whois")).toString());
    EXPECT_TRUE(rig.onDesktop.isEmpty());
    EXPECT_FALSE(rig.log().contains("browser"));

    // Back (Alt+Left) returns to the page before, whose address the label shows again.
    QAction *back = window->WebBrowser1()->page()->action(QWebEnginePage::Back);
    EXPECT_EQ(back->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_TRUE(window->actions().contains(back));
    back->trigger();
    ASSERT_TRUE(waitUntil([&] { return rig.pageTitle().contains(QStringLiteral("The Ostrela browser")); }, 30000));
    EXPECT_EQ(window->Label2()->text(), helpPage(QStringLiteral("browser")).toString());
}

TEST(Browser, AddressesWithAmpersandsAreShownAsTheyAre)
{
    BrowserRig rig;
    const QUrl address(QStringLiteral("file:///nonexistent/page.html?a=1&b=2"));
    rig.pages->browse(QStringLiteral("Fish & Chips"), address);
    EXPECT_EQ(rig.window()->Label1()->text(), QStringLiteral("Fish & Chips"));
    EXPECT_EQ(rig.window()->Label2()->text(), QStringLiteral("file:///nonexistent/page.html?a=1&b=2"));
}

// The address label follows a clicked link before the new page starts loading.
TEST(Browser, AClickedLinkShowsItsAddressBeforeItLoads)
{
    BrowserRig rig;
    QTemporaryDir pages;
    const QString first = QDir(pages.path()).filePath(QStringLiteral("first.html"));
    const QString second = QDir(pages.path()).filePath(QStringLiteral("second.html"));
    {
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><head><title>First</title></head>"
                   "<body><a id=next href=\"second.html?x=1&amp;y=2\">next</a></body></html>");
        QFile other(second);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("<html><head><title>Second</title></head><body>second</body></html>");
    }
    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("Links"), QUrl::fromLocalFile(first), QStringLiteral("First")));

    QStringList addressAtStart;
    QObject::connect(rig.window()->WebBrowser1()->page(), &QWebEnginePage::loadStarted, rig.window(),
                     [&] { addressAtStart.append(rig.window()->Label2()->text()); });
    rig.window()->WebBrowser1()->page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
    ASSERT_TRUE(waitUntil([&] { return rig.pageTitle() == QLatin1String("Second"); }, 30000));
    QUrl expected = QUrl::fromLocalFile(second);
    expected.setQuery(QStringLiteral("x=1&y=2"));
    ASSERT_FALSE(addressAtStart.isEmpty());
    EXPECT_EQ(addressAtStart.first(), expected.toString());
    EXPECT_EQ(rig.window()->Label2()->text(), expected.toString());
    EXPECT_EQ(rig.window()->Label1()->text(), QStringLiteral("Links"));

    // A link meant for a new window opens in the browser's one window.
    {
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<html><head><title>First</title></head>"
                   "<body><a id=next target=_blank href=\"second.html?new=1\">next</a></body></html>");
    }
    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("Links"), QUrl::fromLocalFile(first), QStringLiteral("First")));
    rig.window()->WebBrowser1()->page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
    ASSERT_TRUE(waitUntil([&] { return rig.pageTitle() == QLatin1String("Second"); }, 30000));
    EXPECT_TRUE(rig.window()->Label2()->text().endsWith(QStringLiteral("second.html?new=1")));
}

TEST(Browser, ExitHidesKeepingPageAndSizeTheCloseButtonUnloads)
{
    BrowserRig rig;
    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("One"), helpPage(QStringLiteral("index")), QStringLiteral("Help")));
    Browser *window = rig.window();
    ASSERT_TRUE(window->lumora());
    window->lumora()->setWidth(900);
    const QSize size = window->size();
    EXPECT_EQ(rig.fx.ctx->config.BrowserWidth, size.width());

    QTest::mouseClick(window->Command2(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(rig.window(), window);
    EXPECT_EQ(rig.window()->Label2()->text(), helpPage(QStringLiteral("index")).toString());

    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("Two"), helpPage(QStringLiteral("skins")), QStringLiteral("kin")));
    EXPECT_EQ(rig.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), size);

    QTest::mouseClick(window->Command1(), Qt::LeftButton);
    EXPECT_EQ(rig.helped, QStringList{QStringLiteral("browser")});

    // The skin's close button unloads the window; the next Browse loads it afresh, at the stored size.
    QSignalSpy unloaded(window, &Browser::unloaded);
    window->close();
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(rig.window());
    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("Three"), helpPage(QStringLiteral("whois")), QStringLiteral("hois")));
    EXPECT_NE(rig.window(), nullptr);
    EXPECT_EQ(rig.window()->size(), size);

    // The stored size is in the settings file.
    const auto stored = decodeConfigRecord(rig.fx.readFile(QStringLiteral("config.dat")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->BrowserWidth, size.width());
    EXPECT_EQ(stored->BrowserHeight, size.height());
}

TEST(Browser, WithoutTheEngineHelpGoesToTheDesktopsBrowserWithOneLogLine)
{
    BrowserRig rig(QStringLiteral("its helper program /nowhere/QtWebEngineProcess is missing"));
    rig.pages->browse(QStringLiteral("Online Help - form1"), helpPage(QStringLiteral("form1")));
    rig.pages->browse(QStringLiteral("Online Help - stats"), helpPage(QStringLiteral("stats")));
    EXPECT_EQ(rig.onDesktop, (QList<QUrl>{helpPage(QStringLiteral("form1")), helpPage(QStringLiteral("stats"))}));
    EXPECT_FALSE(rig.window());
    EXPECT_TRUE(rig.pages->usesDesktopBrowser());
    const QByteArray log = rig.log();
    EXPECT_EQ(log.count("The built-in browser cannot start (its helper program /nowhere/QtWebEngineProcess is "
                        "missing); web pages open in the desktop's browser.\r\n"),
              1)
        << log.toStdString();
    // Files open on the desktop either way.
    EXPECT_TRUE(rig.pages->shellOpen(QStringLiteral("/tmp/single.txt")));
    EXPECT_EQ(rig.onDesktop.last(), QUrl::fromLocalFile(QStringLiteral("/tmp/single.txt")));
}

// The engine's missing parts are found before any page would make it end the process.
TEST(Browser, AMissingHelperProgramOrResourcesAreFound)
{
    EXPECT_EQ(webEngineMissing(), QString());
    struct Row {
        const char *variable;
        const char *value;
        const char *reason;
    } rows[] = {
        {"QTWEBENGINEPROCESS_PATH", "/nowhere/QtWebEngineProcess", "its helper program /nowhere/QtWebEngineProcess is missing"},
        {"QTWEBENGINE_RESOURCES_PATH", "/nowhere", "its resources /nowhere/qtwebengine_resources.pak are missing"},
    };
    // A file that is there but no program counts as missing.
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("QtWebEngineProcess"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const QByteArray plainPath = plain.toUtf8();
    const QString plainReason = QStringLiteral("its helper program %1 is missing").arg(plain);
    const QByteArray plainReasonBytes = plainReason.toLatin1();
    const Row extra{"QTWEBENGINEPROCESS_PATH", plainPath.constData(), plainReasonBytes.constData()};
    QList<Row> all(std::begin(rows), std::end(rows));
    all.append(extra);
    for (const Row &row : std::as_const(all)) {
        const QByteArray before = qgetenv(row.variable);
        qputenv(row.variable, row.value);
        EXPECT_EQ(webEngineMissing(), QString::fromLatin1(row.reason)) << row.variable;
        if (before.isEmpty())
            qunsetenv(row.variable);
        else
            qputenv(row.variable, before);
    }
    EXPECT_EQ(webEngineMissing(), QString());
}

// A page process that dies (a sandbox the system refuses, a crash) sends the page to the desktop's
// browser, and every later one; the log says so once.
TEST(Browser, APageProcessThatDiesSendsPagesToTheDesktop)
{
    BrowserRig rig;
    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("Online Help - sr1"), helpPage(QStringLiteral("sr1")), QStringLiteral("Help")));
    const qint64 pid = rig.window()->WebBrowser1()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return !rig.onDesktop.isEmpty(); }, 30000));
    EXPECT_EQ(rig.onDesktop.first(), helpPage(QStringLiteral("sr1")));
    EXPECT_FALSE(rig.window());
    rig.pages->browse(QStringLiteral("Online Help - misc"), helpPage(QStringLiteral("misc")));
    EXPECT_EQ(rig.onDesktop.last(), helpPage(QStringLiteral("misc")));
    EXPECT_EQ(rig.log().count("web pages open in the desktop's browser"), 1) << rig.log().toStdString();
}

// --- on a real X screen ---------------------------------------------------------------------------

// Run by BrowserScreen below in a process of its own on the Xvfb display: shows a help page and
// saves the screen.
TEST(BrowserOnScreen, SavesTheScreen)
{
    const QString shot = qEnvironmentVariable("OSTRELA_BROWSER_SCREENSHOT");
    if (shot.isEmpty())
        GTEST_SKIP() << "run by BrowserScreen.HelpPageOnXvfb";
    BrowserRig rig;
    ASSERT_TRUE(rig.browseAndWait(QStringLiteral("Online Help - browser"), helpPage(QStringLiteral("browser")),
                                  QStringLiteral("The Ostrela browser")));
    QTest::qWait(1500); // let the page paint
    QScreen *screen = rig.window()->screen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->grabWindow(0).save(shot));
    const QRect frame = rig.window()->frameGeometry();
    std::printf("window %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height());
}

bool hasXvfb()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

TEST(BrowserScreen, HelpPageOnXvfb)
{
    if (!hasXvfb())
        GTEST_SKIP() << "Xvfb is missing";
    const QString display = QStringLiteral(":%1").arg(140 + (QCoreApplication::applicationPid() % 50));
    QProcess x;
    x.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"),
                                     QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(x.waitForStarted(5000));
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 10000));

    const QString shot = QStringLiteral(OSTRELA_BIN_DIR "/../screenshots/browser-help.png");
    QDir().mkpath(QFileInfo(shot).path());
    QFile::remove(shot);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("OSTRELA_BROWSER_SCREENSHOT"), shot);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BrowserOnScreen.*")});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    x.terminate();
    x.waitForFinished(5000);

    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << output.toStdString();
    const int at = output.indexOf("window ");
    ASSERT_GE(at, 0);
    const QList<QByteArray> numbers = output.mid(at + 7, output.indexOf('\n', at) - at - 7).split(' ');
    ASSERT_EQ(numbers.size(), 4);
    const QRect frame(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
    const QRect area = frame.intersected(image.rect());
    ASSERT_GT(area.width(), 400);
    // The page's white background fills much of the window, and the page's text is drawn on it.
    int white = 0;
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int xx = area.left(); xx <= area.right(); xx += 2) {
            const QRgb pixel = image.pixel(xx, y) & 0xffffff;
            white += pixel == 0xffffff;
            colours.insert(pixel);
        }
    const int samples = ((area.height() + 1) / 2) * ((area.width() + 1) / 2);
    EXPECT_GT(double(white) / samples, 0.2);
    EXPECT_GT(colours.size(), 50);
}

} // namespace
