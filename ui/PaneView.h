#pragma once

#include "ui/TextBox.h"

#include <QPointer>
#include <QTimer>

namespace ostrela {

class TextPane;

// Shows a core text pane live: read-only, with a vertical scroll bar, the caret at the end after
// every update so that the newest text is in view. Changes are gathered and shown at most every
// refreshMs (a download writes thousands of lines a second); text added at the end is appended, any
// other change (a trim) shows the pane afresh. While the view is hidden it only notes that it is
// behind and catches up when shown. Carriage returns are not shown (lines end at the line feed).
class PaneView : public TextBox {
    Q_OBJECT
public:
    explicit PaneView(TextPane &pane, QWidget *parent = nullptr);

    static constexpr int refreshMs = 40;

    // Brings the view up to the pane's text now.
    void refresh();
    // The view shows the pane's text as it is.
    bool isCurrent() const { return !m_behind; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<TextPane> m_pane;
    QString m_shown;      // the pane text the view shows
    bool m_behind = true;
    QTimer m_refresh;
};

} // namespace ostrela
