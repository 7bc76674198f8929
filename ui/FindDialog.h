#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace ostrela {

// The editor's modeless find dialog: a search text of up to 256 characters, searched downward.
// "Find Next" asks for the next occurrence; closing the dialog ends the search.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget *parent, const QString &initial = QString());

    QString text() const;
    QLineEdit *findWhat() const { return m_findWhat; }
    QPushButton *findNextButton() const { return m_findNext; }

signals:
    void findNext(const QString &text);

private:
    QLineEdit *m_findWhat;
    QPushButton *m_findNext;
};

} // namespace ostrela
