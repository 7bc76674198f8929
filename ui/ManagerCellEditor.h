#pragma once

#include "mail/MailDatabase.h"

#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QTableView;

namespace ostrela {

class ManagerGridModel;

// The database manager's cell editor Text1: a borderless text box laid over the active cell of the
// grid DBGrid1.
//
// A double click on the grid, or a key on it, opens the editor: after a character above code 32 the
// editor holds just that character; after a double click or a key of code 32 or below (space, Enter,
// Backspace) it holds the cell's text, the caret at its end. In the editor, Escape discards the
// text; Enter gives the focus back to the grid; the Down and Up arrows give it back and move one row
// down or up where there is one. When the grid gets the focus back with the editor open, the edit
// is saved: the grid cell shows the text and `save` gets the record and field the editor was opened
// on, whatever the grid shows by then.
class ManagerCellEditor : public QObject {
    Q_OBJECT
public:
    using Save = std::function<void(Table table, const RecordKey &key, int field, const QString &text)>;

    ManagerCellEditor(QTableView *grid, ManagerGridModel *model, Save save, QObject *parent = nullptr);

    QLineEdit *lineEdit() const { return m_box; }
    bool isOpen() const;
    // Hides the editor and drops its text.
    void discard();

signals:
    // The editor was closed without saving (Escape).
    void discarded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Edit {
        Table table;
        RecordKey key;
        int row = -1;
        int column = -1;
    };

    void open(const QString &typed, bool keepCellText);
    void saveEdit();
    void leaveForGrid(int rowStep);
    bool editorKey(QKeyEvent *event);
    bool gridKey(QKeyEvent *event);

    QTableView *m_grid;
    ManagerGridModel *m_model;
    Save m_save;
    QLineEdit *m_box;
    std::optional<Edit> m_edit;
};

} // namespace ostrela
