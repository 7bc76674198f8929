#include "ui/FindDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrela {

FindDialog::FindDialog(QWidget *parent, const QString &initial)
    : QDialog(parent), m_findWhat(new QLineEdit(this)), m_findNext(new QPushButton(QStringLiteral("&Find Next"), this))
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    m_findWhat->setObjectName(QStringLiteral("findWhat"));
    m_findWhat->setMaxLength(256);
    m_findWhat->setText(initial);
    m_findNext->setObjectName(QStringLiteral("findNext"));
    m_findNext->setDefault(true);
    m_findNext->setEnabled(!initial.isEmpty());
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));

    auto *label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    label->setBuddy(m_findWhat);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_findWhat, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_findNext);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addLayout(buttons);

    connect(m_findWhat, &QLineEdit::textChanged, this, [this](const QString &t) { m_findNext->setEnabled(!t.isEmpty()); });
    connect(m_findNext, &QPushButton::clicked, this, [this] {
        if (!text().isEmpty())
            emit findNext(text());
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

QString FindDialog::text() const
{
    return m_findWhat->text();
}

} // namespace ostrela
