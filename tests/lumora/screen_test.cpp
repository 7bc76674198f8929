// A skinned window on a real X screen (Xvfb): the demo program shows the default skin over a green
// background, the screen is read back with ImageMagick's import, and a drag of the bottom-right
// corner (xdotool) resizes it in whole tiles.
#include "LumoraTestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

using namespace lumoratest;

namespace {

const QColor kBackground(0, 160, 0);
const QString kSkin = QStringLiteral("RororereVorid");

struct Geometry
{
    QRect window;
    QRect client; // in window pixels
};

// "what x y w h client cx cy cw ch"
std::optional<Geometry> parseGeometry(const QString &line, const QString &what)
{
    const QStringList w = line.simplified().split(' ');
    if (w.size() != 10 || w[0] != what || w[5] != "client")
        return std::nullopt;
    return Geometry{QRect(w[1].toInt(), w[2].toInt(), w[3].toInt(), w[4].toInt()),
                    QRect(w[6].toInt(), w[7].toInt(), w[8].toInt(), w[9].toInt())};
}

class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "import", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        demoPath = QCoreApplication::applicationDirPath() + "/lumora-demo";
        ASSERT_TRUE(QFile::exists(demoPath)) << "build the lumora-demo target";

        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        const QString number = readLine(xvfb, 10000);
        ASSERT_FALSE(number.isEmpty()) << "Xvfb gave no display";
        display = ":" + number.trimmed();

        skins.copyDelivered(kSkin);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        demo.start(demoPath, {"--skins", skins.path(), "--skin", kSkin, "--background", "0,160,0", "--at", "100,80",
                              "--size", "400,300", "--plain", "--control"});
        const auto ready = parseGeometry(readLine(demo, 20000), "ready");
        ASSERT_TRUE(ready) << "the demo did not come up";
        shown = *ready;
    }

    void TearDown() override
    {
        if (demo.state() != QProcess::NotRunning) {
            demo.write("quit\n");
            if (!demo.waitForFinished(5000))
                demo.kill();
            demo.waitForFinished(2000);
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000))
                xvfb.kill();
            xvfb.waitForFinished(2000);
        }
    }

    static QString readLine(QProcess &process, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        return process.canReadLine() ? QString::fromLatin1(process.readLine()).trimmed() : QString();
    }

    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start(program, args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QImage screenshot()
    {
        const QString file = shots.filePath("screen.png");
        QFile::remove(file);
        if (!run("import", {"-display", display, "-window", "root", "png:" + file}))
            return {};
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    QImage skinImage(const QString &file) const
    {
        return QImage(skins.skinPath(kSkin) + file).convertToFormat(QImage::Format_RGB32);
    }

    // Every pixel of a piece placed at `at` on the screen: magenta shows the background, the rest
    // shows the piece itself (unless `transparentOnly`). Returns the first mismatch, or an empty text.
    QString comparePiece(const QImage &screen, const QString &file, QPoint at, bool transparentOnly = false) const
    {
        const QImage img = skinImage(file);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb want = img.pixel(x, y) == kMagenta ? kBackground.rgb() : img.pixel(x, y);
                if (transparentOnly && img.pixel(x, y) != kMagenta)
                    continue;
                const QRgb got = screen.pixel(at + QPoint(x, y));
                if (got != want)
                    return QStringLiteral("%1 at %2,%3: screen %4, expected %5")
                        .arg(file)
                        .arg(x)
                        .arg(y)
                        .arg(got, 8, 16)
                        .arg(want, 8, 16);
            }
        return {};
    }

    // The frame as it must stand on the screen for a window geometry; empty when it does.
    QString checkFrame(const QImage &screen, const Geometry &g) const
    {
        if (screen.isNull())
            return "no screenshot";
        const QRect w = g.window;
        const QSize tl = skinImage("top_left.bmp").size(), tr = skinImage("top_right.bmp").size();
        const QSize bl = skinImage("bottom_left.bmp").size(), br = skinImage("bottom_right.bmp").size();
        QString problem = comparePiece(screen, "top_left.bmp", w.topLeft());
        if (problem.isEmpty())
            problem = comparePiece(screen, "bottom_right.bmp", w.topLeft() + QPoint(w.width() - br.width(), w.height() - br.height()));
        if (problem.isEmpty())
            problem = comparePiece(screen, "bottom_left.bmp", w.topLeft() + QPoint(0, w.height() - bl.height()));
        if (problem.isEmpty()) // its opaque part is under the title-bar buttons
            problem = comparePiece(screen, "top_right.bmp", w.topLeft() + QPoint(w.width() - tr.width(), 0), true);
        if (!problem.isEmpty())
            return problem;
        const QColor back(236, 240, 246); // the skin's BackColor
        const QRect client = g.client.translated(w.topLeft());
        for (QPoint p : {client.center(), client.topLeft(), client.bottomRight()})
            if (screen.pixelColor(p) != back)
                return QStringLiteral("client area pixel %1,%2 is %3").arg(p.x()).arg(p.y()).arg(screen.pixelColor(p).name());
        for (QPoint p : {w.topLeft() - QPoint(1, 1), w.bottomRight() + QPoint(1, 1)})
            if (screen.pixelColor(p) != kBackground)
                return QStringLiteral("outside pixel %1,%2 is %3").arg(p.x()).arg(p.y()).arg(screen.pixelColor(p).name());
        if (tl.height() != g.client.top() || skinImage("vsegment_left.bmp").width() != g.client.left())
            return "client area not below the title and beside the left edge";
        return {};
    }

    // The window may take a moment to be mapped and painted: look again until it shows or time is up.
    QString waitForFrame(const Geometry &g)
    {
        QDeadlineTimer deadline(15000);
        QString problem;
        do {
            problem = checkFrame(screenshot(), g);
        } while (!problem.isEmpty() && !deadline.hasExpired());
        return problem;
    }

    QString demoPath;
    QString display;
    QProcess xvfb;
    QProcess demo;
    TempSkins skins;
    QTemporaryDir shots;
    Geometry shown;
};

TEST_F(ScreenTest, ShapedFrameOverTheBackgroundFollowsATileStepResize)
{
    // 400 x 300 asked: whole tiles of the skin (corners 36 wide, tiles 8; title 28, bottom 7, rows 8).
    EXPECT_EQ(shown.window, QRect(100, 80, 72 + 8 * 41, 35 + 8 * 33));
    EXPECT_EQ(shown.client, QRect(6, 28, shown.window.width() - 12, 8 * 33));
    const QString before = waitForFrame(shown);
    ASSERT_TRUE(before.isEmpty()) << qPrintable(before);

    // Drag the bottom-right corner 50 right and 30 down: 6 more columns (6.25) and 4 more rows (3.75).
    const QPoint grip = shown.window.bottomRight() - QPoint(2, 2);
    ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1",
                                "mousemove", QString::number(grip.x() + 25), QString::number(grip.y() + 15),
                                "mousemove", QString::number(grip.x() + 50), QString::number(grip.y() + 30),
                                "mouseup", "1"}));
    Geometry resized = shown;
    QDeadlineTimer deadline(10000);
    while (resized.window.size() != shown.window.size() + QSize(48, 32) && !deadline.hasExpired()) {
        const auto line = parseGeometry(readLine(demo, int(qMax<qint64>(1, deadline.remainingTime()))), "resize");
        if (line)
            resized = *line;
    }
    ASSERT_EQ(resized.window, QRect(shown.window.topLeft(), shown.window.size() + QSize(48, 32)));
    EXPECT_EQ(resized.client.size(), shown.client.size() + QSize(48, 32));
    const QString after = waitForFrame(resized);
    EXPECT_TRUE(after.isEmpty()) << qPrintable(after);
    // Where the old transparent corner was, the window now is.
    const QImage screen = screenshot();
    EXPECT_NE(screen.pixelColor(shown.window.bottomRight()), kBackground);
}

} // namespace
