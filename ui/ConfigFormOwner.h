#pragma once

#include "ui/ConfigForm.h"

#include <QObject>
#include <QPointer>

namespace ostrela {

// Keeps the one configuration dialog of the run: creates (and so loads) it when it is first needed
// and again after its "Exit" discarded it. The dialog values live in the context meanwhile, so a
// setting never depends on the window being there.
class ConfigFormOwner : public QObject {
    Q_OBJECT
public:
    ConfigFormOwner(Context &ctx, MailDatabase &db, ConfigForm::Hooks hooks, QObject *parent = nullptr);
    ~ConfigFormOwner() override;

    // The dialog, created hidden when there is none.
    ConfigForm *form();
    // "Configure": the dialog shown and brought to the front.
    void show();
    bool exists() const { return !m_form.isNull(); }

private:
    Context &m_ctx;
    MailDatabase &m_db;
    ConfigForm::Hooks m_hooks;
    QPointer<ConfigForm> m_form;
};

} // namespace ostrela
