#pragma once

#include "manager/ManagerActions.h"
#include "manager/RecordOperations.h"
#include "ui/ViewDatabase.h"

#include <QObject>
#include <QFileDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QFileDialog;

namespace ostrela {

class Desktop;
class MailDatabase;

// The database manager of a desktop run: the record operations and the pop-up menu's actions, the
// window ViewDatabase (created hidden with the run, skinned when it loads) and the archive's save
// dialog.
class ManagerWindows : public QObject {
    Q_OBJECT
public:
    struct Parts {
        // Retest files anew through it.
        IncomingFilter *filter = nullptr;
        // Research: the blacklist tester's Research on a message header.
        std::function<QCoro::Task<>(QString header)> research;
        // Compact Database leaves ValidEmail alone while a POP3 session holds it.
        std::function<bool()> pop3SessionOpen;
        ViewDatabase::Hooks window;
        // View Email: the complaint editor on the message file.
        std::function<void(const QString &path)> viewEmail;
    };

    ManagerWindows(Context &ctx, MailDatabase &db, Prompts &prompts, Parts parts, QObject *parent = nullptr);
    ~ManagerWindows() override;

    // The desktop's hooks for a desktop run: help pages and the update page under the help root of
    // `deliveredFolder`, the control panel restored when the window closes; and the desktop's
    // "Database Managment" button, tray item and prompts' window request open this window.
    static Parts desktopParts(Context &ctx, Desktop &desktop, const QString &deliveredFolder);
    void attach(Desktop &desktop);

    // "Database Managment" and the tray's pending item.
    void showPending();
    void hide();

    ViewDatabase *window() const { return m_window.get(); }
    ManagerActions &actions() const { return *m_actions; }
    // The archive's save dialog while it is open (for the tests).
    QFileDialog *archiveDialog() const { return m_dialog; }

private:
    QCoro::Task<QString> chooseArchiveFile();

    Context &m_ctx;
    RecordOperations m_operations;
    std::unique_ptr<ManagerActions> m_actions;
    std::unique_ptr<ViewDatabase> m_window;
    QPointer<QFileDialog> m_dialog;
};

} // namespace ostrela
