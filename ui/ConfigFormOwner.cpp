#include "ui/ConfigFormOwner.h"

namespace ostrela {

ConfigFormOwner::ConfigFormOwner(Context &ctx, MailDatabase &db, ConfigForm::Hooks hooks, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_db(db), m_hooks(std::move(hooks))
{
}

ConfigFormOwner::~ConfigFormOwner()
{
    delete m_form.data();
}

ConfigForm *ConfigFormOwner::form()
{
    if (!m_form) {
        m_form = new ConfigForm(m_ctx, m_db, m_hooks);
        // A discarded dialog is gone for this owner at once, though Qt deletes it a moment later.
        connect(m_form, &ConfigForm::exited, this, [this] { m_form.clear(); });
    }
    return m_form;
}

void ConfigFormOwner::show()
{
    ConfigForm *dialog = form();
    dialog->showNormal();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace ostrela
