#pragma once

// Shared helpers of the skin engine tests: skin folders made on the fly, a recorder for the
// "Fatal Error" box, a hosted window, and access to a clsLumora's inner state.

#include <lumora/LumoraError.h>
#include <lumora/clsLumora.h>
#include <lumora/LumoraState.h>
#include <lumora/modEdges.h>
#include <lumora/modPrefs.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

struct LumoraTestAccess
{
    static lumora::LumoraState &state(clsLumora &l) { return *l.d; }
};

namespace lumoratest {

inline constexpr QRgb kMagenta = qRgb(255, 0, 255);

// What is expected of a LumoraError thrown by a call.
template <typename F> lumora::LumoraError errorOf(F &&call)
{
    try {
        call();
    } catch (const lumora::LumoraError &e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return {};
}

// A solid image with the listed pixels made magenta.
inline QImage solid(int w, int h, QRgb colour, const QList<QPoint> &transparent = {})
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    for (const QPoint &p : transparent)
        image.setPixel(p, kMagenta);
    return image;
}

// An image from rows of characters: '#' opaque (dark grey), '.' magenta.
inline QImage picture(const QStringList &rows)
{
    QImage image(int(rows.value(0).size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rows[y][x] == QLatin1Char('.') ? kMagenta : qRgb(40, 40, 40));
    return image;
}

// The pieces of a test skin. The default is the geometry used throughout the tests:
// FixedWidth 40 (20 + 20), SegmentWidth 16, FixedHeight 32 (24 + 8), SegmentHeight 16,
// SideWidth 12 (6 + 6), CapHeight 32 (24 + 8), title-bar buttons of 12 x 10.
struct TestSkin
{
    std::map<QString, QImage> images;
    std::map<QString, QString> ini;

    TestSkin()
    {
        images[QStringLiteral("top_left.bmp")] = solid(20, 24, qRgb(10, 20, 30), {{0, 0}, {1, 0}, {0, 1}});
        images[QStringLiteral("top_right.bmp")] = solid(20, 24, qRgb(11, 21, 31), {{19, 0}, {18, 0}, {19, 1}});
        images[QStringLiteral("bottom_left.bmp")] = solid(20, 8, qRgb(12, 22, 32), {{0, 7}});
        images[QStringLiteral("bottom_right.bmp")] = solid(20, 8, qRgb(13, 23, 33), {{19, 7}});
        images[QStringLiteral("hsegment_top.bmp")] = solid(16, 24, qRgb(14, 24, 34));
        images[QStringLiteral("hsegment_bottom.bmp")] = solid(16, 8, qRgb(15, 25, 35));
        images[QStringLiteral("vsegment_right.bmp")] = solid(6, 16, qRgb(16, 26, 36));
        images[QStringLiteral("vsegment_left.bmp")] = solid(6, 16, qRgb(17, 27, 37));
        images[QStringLiteral("exitbutton_up.bmp")] = solid(12, 10, qRgb(200, 0, 0));
        images[QStringLiteral("exitbutton_down.bmp")] = solid(12, 10, qRgb(100, 0, 0));
        images[QStringLiteral("minbutton_up.bmp")] = solid(12, 10, qRgb(0, 200, 0));
        images[QStringLiteral("minbutton_down.bmp")] = solid(12, 10, qRgb(0, 100, 0));
        ini = {{QStringLiteral("BackColor"), QStringLiteral("0,128,255")},
               {QStringLiteral("FontColor"), QStringLiteral("1,2,3")},
               {QStringLiteral("ExitButtonX"), QStringLiteral("-16")},
               {QStringLiteral("ExitButtonY"), QStringLiteral("4")},
               {QStringLiteral("MinButtonX"), QStringLiteral("-30")},
               {QStringLiteral("MinButtonY"), QStringLiteral("4")},
               {QStringLiteral("FontSize"), QStringLiteral("9")}};
    }
};

// A folder of skin folders in a temporary directory, made current for the library.
class TempSkins
{
public:
    TempSkins() { lumora::setSkinsFolder(m_dir.path()); }
    ~TempSkins() { lumora::setSkinsFolder(QString()); }

    QString path() const { return m_dir.path(); }
    QString skinPath(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name + QLatin1Char('/'); }

    void write(const QString &name, const TestSkin &recipe = TestSkin()) const
    {
        QDir().mkpath(skinPath(name));
        for (const auto &[file, image] : recipe.images)
            EXPECT_TRUE(image.save(skinPath(name) + file, "BMP")) << qPrintable(file);
        QFile ini(skinPath(name) + QStringLiteral("skin.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Skin]\r\n");
        for (const auto &[key, value] : recipe.ini)
            ini.write((key + QLatin1Char('=') + value + QStringLiteral("\r\n")).toLatin1());
    }

    // Copies a delivered skin of the source tree.
    void copyDelivered(const QString &name) const
    {
        const QString from = QStringLiteral(OSTRELA_SOURCE_DIR "/skins/") + name;
        QDir().mkpath(skinPath(name));
        for (const QString &file : QDir(from).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + file, skinPath(name) + file));
    }

private:
    QTemporaryDir m_dir;
};

// Records what the "Fatal Error" box was asked to show.
class FatalErrors
{
public:
    FatalErrors()
    {
        clsLumora::setFatalErrorBox([this](QWidget *, const QString &title, const QString &text) {
            titles << title;
            texts << text;
        });
    }
    ~FatalErrors() { clsLumora::setFatalErrorBox({}); }

    QStringList titles;
    QStringList texts;
};

// A window hosting a skin as the program's windows do.
struct HostedWindow
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget *client = new QWidget(window.get());
    std::unique_ptr<clsLumora> lumora = std::make_unique<clsLumora>();

    HostedWindow(int width = 400, int height = 300)
    {
        window->move(100, 100);
        lumora->setLumora(window.get());
        lumora->setClientArea(client);
        lumora->setWidth(width);
        lumora->setHeight(height);
    }
    ~HostedWindow() { lumora.reset(); }

    lumora::LumoraState &state() { return LumoraTestAccess::state(*lumora); }

    // Sends a mouse event to the window (or the client area) at a position in its pixels.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier,
               QWidget *target = nullptr)
    {
        QWidget *to = target ? target : window.get();
        QMouseEvent event(type, at, to->mapToGlobal(at), button, held, mods);
        QApplication::sendEvent(to, &event);
    }
    void press(QPointF at, Qt::MouseButton b = Qt::LeftButton) { mouse(QEvent::MouseButtonPress, at, b, b); }
    void move(QPointF at, Qt::MouseButtons held = Qt::LeftButton)
    {
        mouse(QEvent::MouseMove, at, Qt::NoButton, held);
    }
    void release(QPointF at, Qt::MouseButton b = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonRelease, at, b, Qt::NoButton);
    }
};

} // namespace lumoratest
