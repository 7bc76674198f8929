#pragma once

#include "mail/AddressBookImport.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ostrela {

class CommonDialogs;
class ProgressStrip;
class WorkProgress;
class Context;
class MailDatabase;

// The configuration dialog's "Import" tab: the format, the file, and the import of its addresses
// into the white list, which ends with a box of the counts.
class ImportTab : public QWidget {
    Q_OBJECT
public:
    ImportTab(Context &ctx, MailDatabase &db, CommonDialogs &dialogs, std::function<void(const QString &topic)> openHelp,
              QWidget *parent = nullptr);

    BookFormat format() const;
    QLineEdit *Text1() const { return m_fileBox; }
    QPushButton *cmdImport() const { return m_cmdImport; }
    // The import running now: its count and Stop.
    WorkProgress &progress() const { return *m_progress; }
    ProgressStrip *importLine() const { return m_work; }

    QCoro::Task<> selectFile();
    QCoro::Task<> importSelectedFile();

private:
    Context &m_ctx;
    MailDatabase &m_db;
    CommonDialogs &m_dialogs;
    QList<QRadioButton *> m_formats;
    QLineEdit *m_fileBox;
    QPushButton *m_cmdImport;
    WorkProgress *m_progress;
    ProgressStrip *m_work = nullptr;
};

} // namespace ostrela
