#include "ui/PaneView.h"

#include "base/TextPane.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>

namespace ostrela {

namespace {

QString displayed(QStringView text)
{
    QString shown = text.toString();
    shown.remove(QLatin1Char('\r'));
    return shown;
}

} // namespace

PaneView::PaneView(TextPane &pane, QWidget *parent) : TextBox(parent), m_pane(&pane)
{
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Monitor traffic reads best in a fixed-width face.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(refreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (isVisible())
            refresh();
    });
    connect(&pane, &TextPane::changed, this, [this] {
        m_behind = true;
        if (isVisible() && !m_refresh.isActive())
            m_refresh.start();
    });
    refresh();
}

void PaneView::refresh()
{
    if (!m_pane)
        return;
    const QString &text = m_pane->text();
    if (!m_shown.isEmpty() && text.size() >= m_shown.size() && text.startsWith(m_shown)) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(displayed(QStringView(text).mid(m_shown.size())));
    } else {
        setPlainText(displayed(text));
    }
    m_shown = text;
    m_behind = false;
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

void PaneView::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    if (m_behind)
        refresh();
}

} // namespace ostrela
