// Opens a skinned window with each skin (or the skins named), for trying skins out and for the screen
// test. Usage:
//   lumora-demo [--skins DIR] [--skin NAME]... [--background R,G,B] [--at X,Y] [--size W,H] [--plain]
//               [--control]
// --background fills the screen behind the windows with one colour; --plain leaves the client area
// empty; --control reads commands from standard input ("size W H", "geometry", "quit") and reports
// "ready", "resize" and "geometry" lines on standard output.
#include "DemoWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// Parses "X,Y". Anything other than exactly two comma-separated parts, including an unset option's
// empty text, gives `fallback`. Parts that are not numbers become 0, so "a,5" gives (0,5).
QPoint pair(const QString &text, QPoint fallback)
{
    const QStringList parts = text.split(QLatin1Char(','));
    return parts.size() == 2 ? QPoint(parts[0].toInt(), parts[1].toInt()) : fallback;
}

// Flushes after every line so that a process reading the pipe sees each report at once, not when
// the buffer fills.
void report(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Formats "<what> x y w h client cx cy cw ch". The first four numbers are the window's geometry
// and the last four are the client frame's geometry within its parent.
QString geometryLine(const char *what, DemoWindow &w)
{
    const QRect g = w.geometry();
    const QRect c = w.clientArea()->geometry();
    return QStringLiteral("%1 %2 %3 %4 %5 client %6 %7 %8 %9")
        .arg(QLatin1String(what))
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(c.x())
        .arg(c.y())
        .arg(c.width())
        .arg(c.height());
}

// An unset option gives empty text, which splits into one part, so no background is made and
// main's unique_ptr holds null. Channels that are not numbers become 0.
QWidget *showBackground(const QString &rgb)
{
    const QStringList parts = rgb.split(QLatin1Char(','));
    if (parts.size() != 3)
        return nullptr;
    auto *background = new QWidget;
    background->setWindowFlag(Qt::FramelessWindowHint);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()));
    background->setPalette(palette);
    background->setAutoFillBackground(true);
    // Covers the whole primary screen with the one colour.
    background->setGeometry(QGuiApplication::primaryScreen()->geometry());
    background->show();
    return background;
}

void listenForCommands(DemoWindow *window)
{
    // Parenting the notifier to the window means it is deleted along with the window.
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier] {
        char buffer[256];
        // Reads at most 255 bytes per wakeup. End of input or a read error stops listening and
        // quits the program.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            notifier->setEnabled(false);
            QApplication::quit();
            return;
        }
        // Handles each line of the chunk in turn. simplified() collapses blank runs, so "size  300
        // 200 " still splits into three words. Empty and unknown lines are ignored.
        for (const QString &line : QString::fromLatin1(buffer, int(n)).split(QLatin1Char('\n'))) {
            const QStringList words = line.simplified().split(QLatin1Char(' '));
            if (words.value(0) == QLatin1String("size") && words.size() == 3) {
                // The size goes through clsLumora rather than resizing the widget directly; the
                // geometry is then reported back.
                window->lumora().setWidth(words[1].toInt());
                window->lumora().setHeight(words[2].toInt());
                report(geometryLine("geometry", *window));
            } else if (words.value(0) == QLatin1String("geometry")) {
                report(geometryLine("geometry", *window));
            } else if (words.value(0) == QLatin1String("quit")) {
                QApplication::quit();
            }
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("skins"), QStringLiteral("Folder of skin folders."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("skin"), QStringLiteral("Skin to show (repeatable)."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("background"), QStringLiteral("Screen colour behind."), QStringLiteral("r,g,b")});
    parser.addOption({QStringLiteral("at"), QStringLiteral("Position of the first window."), QStringLiteral("x,y")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Asked window size."), QStringLiteral("w,h")});
    parser.addOption({QStringLiteral("plain"), QStringLiteral("Empty client area.")});
    parser.addOption({QStringLiteral("control"), QStringLiteral("Take commands on standard input.")});
    parser.process(app);

    // Fatal errors are printed to standard error as "lumora-demo: title: text"; the parent widget
    // argument is ignored.
    clsLumora::setFatalErrorBox([](QWidget *, const QString &title, const QString &text) {
        std::fprintf(stderr, "lumora-demo: %s: %s\n", qPrintable(title), qPrintable(text));
    });
    if (parser.isSet(QStringLiteral("skins")))
        clsLumora::setSkinsFolder(parser.value(QStringLiteral("skins")));
    // Every window's skin list offers all skin folders found, even when --skin names only some of
    // them.
    const QStringList available = QDir(clsLumora::skinsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList skins = parser.values(QStringLiteral("skin"));
    if (skins.isEmpty())
        skins = available;
    if (skins.isEmpty()) {
        std::fprintf(stderr, "lumora-demo: no skins in %s\n", qPrintable(clsLumora::skinsFolder()));
        return 1;
    }

    // The background has no parent, so the unique_ptr keeps it alive until main returns.
    std::unique_ptr<QWidget> background(showBackground(parser.value(QStringLiteral("background"))));
    const QPoint at = pair(parser.value(QStringLiteral("at")), QPoint(60, 60));
    // The x holds the width and the y holds the height; the default is 420 by 320.
    const QPoint size = pair(parser.value(QStringLiteral("size")), QPoint(420, 320));
    const bool control = parser.isSet(QStringLiteral("control"));
    int opened = 0;
    for (const QString &skin : skins) {
        auto *window = new DemoWindow(available, parser.isSet(QStringLiteral("plain")));
        // Cascades the windows: window n stands at `at` plus (40n, 40n), so the third window with
        // the default position is at (140,140).
        window->move(at + QPoint(40, 40) * opened);
        // The size is given to clsLumora before the skin is applied.
        window->lumora().setWidth(size.x());
        window->lumora().setHeight(size.y());
        // One skin that fails to load ends the program with status 1 before the event loop starts.
        if (window->applySkin(skin) < 0) {
            std::fprintf(stderr, "lumora-demo: skin %s did not load\n", qPrintable(skin));
            return 1;
        }
        window->show();
        // Only the first window is driven by commands. Its Resize signal produces "resize"
        // reports, and "ready" is printed once it is shown.
        if (control && opened == 0) {
            QObject::connect(&window->lumora(), &clsLumora::Resize, window,
                             [window] { report(geometryLine("resize", *window)); });
            listenForCommands(window);
            report(geometryLine("ready", *window));
        }
        ++opened;
    }
    return app.exec();
}
