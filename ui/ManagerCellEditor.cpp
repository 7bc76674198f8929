#include "ui/ManagerCellEditor.h"

#include "ui/ManagerGridModel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

namespace ostrela {

ManagerCellEditor::ManagerCellEditor(QTableView *grid, ManagerGridModel *model, Save save, QObject *parent)
    : QObject(parent), m_grid(grid), m_model(model), m_save(std::move(save)), m_box(new QLineEdit(grid->viewport()))
{
    m_box->setObjectName(QStringLiteral("Text1"));
    m_box->setFrame(false);
    m_box->hide();
    m_box->installEventFilter(this);
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableView::doubleClicked, this, [this] { open(QString(), true); });
}

bool ManagerCellEditor::isOpen() const
{
    return m_box->isVisible();
}

void ManagerCellEditor::discard()
{
    m_edit.reset();
    m_box->hide();
}

void ManagerCellEditor::open(const QString &typed, bool keepCellText)
{
    const QModelIndex index = m_grid->currentIndex();
    if (!index.isValid() || index.column() == 0 || m_model->rowCount() == 0)
        return;
    m_edit = Edit{m_model->table(), m_model->keyAt(index.row()), index.row(), index.column()};
    m_box->setFont(m_grid->font());
    m_box->setGeometry(m_grid->visualRect(index));
    m_box->setText(keepCellText ? m_model->data(index).toString() : typed);
    m_box->show();
    m_box->setFocus();
    m_box->end(false);
}

void ManagerCellEditor::saveEdit()
{
    if (!m_box->isVisible() || !m_edit)
        return;
    const Edit edit = *m_edit;
    const QString text = m_box->text();
    discard();
    if (edit.table == m_model->table())
        m_model->setShownText(m_model->index(edit.row, edit.column), text);
    if (m_save)
        m_save(edit.table, edit.key, edit.column - 1, text);
}

void ManagerCellEditor::leaveForGrid(int rowStep)
{
    m_grid->setFocus(); // saves, where the window has the focus
    saveEdit();
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid() || rowStep == 0)
        return;
    const int row = current.row() + rowStep;
    if (row >= 0 && row < m_model->rowCount())
        m_grid->setCurrentIndex(m_model->index(row, current.column()));
}

bool ManagerCellEditor::editorKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        discard();
        m_grid->setFocus();
        emit discarded();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        leaveForGrid(0);
        return true;
    case Qt::Key_Down:
        leaveForGrid(1);
        return true;
    case Qt::Key_Up:
        leaveForGrid(-1);
        return true;
    default:
        return false;
    }
}

bool ManagerCellEditor::gridKey(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty() || event->key() == Qt::Key_Escape || event->key() == Qt::Key_Tab
        || event->key() == Qt::Key_Backtab || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const char16_t code = text.at(0).unicode();
    if (event->key() == Qt::Key_Delete || (code > 32 && !text.at(0).isPrint()))
        return false;
    if (code > 32)
        open(text, false);
    else
        open(QString(), true);
    return true;
}

bool ManagerCellEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box && event->type() == QEvent::KeyPress)
        return editorKey(static_cast<QKeyEvent *>(event));
    if (watched == m_grid) {
        if (event->type() == QEvent::KeyPress)
            return gridKey(static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::FocusIn && m_box->isVisible())
            saveEdit();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrela
