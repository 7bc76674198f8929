#include "ui/ImportTab.h"

#include "base/WorkProgress.h"
#include "mail/ListFilters.h"
#include "mail/WhiteListImport.h"
#include "settings/Context.h"
#include "ui/CommonDialogs.h"
#include "ui/ConfigFormParts.h"
#include "ui/ProgressStrip.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ostrela {

namespace {

struct FormatChoice {
    const char *caption;
    const char *name;
    BookFormat format;
};

// The three formats of old first, then the address books of today.
const FormatChoice kChoices[] = {
    {"WAB (Windows Address Book)", "optWab", BookFormat::Wab},
    {"Outlook Express 5.x (Comma Delimited) ", "optOutlookExpress", BookFormat::OutlookExpress},
    {"Pegasus Mail (Tab delimited)", "optPegasus", BookFormat::Pegasus},
    {"vCard (Thunderbird, Evolution, GNOME Contacts, web mail)", "optVCard", BookFormat::VCard},
    {"CSV with a header row (Thunderbird, Google, Outlook)", "optCsv", BookFormat::Csv},
};

const QStringList kFilters = {
    QStringLiteral("Text (*.txt *.csv *.tab)"),
    QStringLiteral("WAB (*.wab)"),
    QStringLiteral("vCard (*.vcf *.vcard)"),
    QStringLiteral("ALL (*)"),
};

int filterFor(BookFormat format)
{
    switch (format) {
    case BookFormat::Wab: return 1;
    case BookFormat::VCard: return 2;
    default: return 0;
    }
}

} // namespace

ImportTab::ImportTab(Context &ctx, MailDatabase &db, CommonDialogs &dialogs, std::function<void(const QString &)> openHelp, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_db(db), m_dialogs(dialogs), m_fileBox(new QLineEdit(this)),
      m_cmdImport(new QPushButton(QStringLiteral("Import Selected File"), this)), m_progress(new WorkProgress(this))
{
    setObjectName(QStringLiteral("tabImport"));
    auto *formats = frame(QStringLiteral("Select Import Format"), this);
    auto *group = new QButtonGroup(this);
    auto *formatColumn = new QVBoxLayout(formats);
    for (const FormatChoice &choice : kChoices) {
        auto *button = new QRadioButton(QLatin1String(choice.caption), formats);
        button->setObjectName(QLatin1String(choice.name));
        group->addButton(button);
        formatColumn->addWidget(button);
        m_formats.append(button);
    }
    m_formats.first()->setChecked(true);

    auto *label = new QLabel(QStringLiteral("File To Import"), this);
    m_fileBox->setObjectName(QStringLiteral("Text1"));
    label->setBuddy(m_fileBox);
    auto *select = new QPushButton(QStringLiteral("Select File"), this);
    select->setObjectName(QStringLiteral("cmdSelectFile"));
    m_cmdImport->setObjectName(QStringLiteral("cmdImport"));
    m_cmdImport->setEnabled(false);
    // A path typed into the box is a selection too.
    connect(m_fileBox, &QLineEdit::textEdited, this, [this](const QString &text) { m_cmdImport->setEnabled(!text.trimmed().isEmpty()); });
    connect(select, &QPushButton::clicked, this, [this] { selectFile(); });
    connect(m_cmdImport, &QPushButton::clicked, this, [this] { importSelectedFile(); });

    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("Every address of an address book joins your white list, so mail from the "
                                           "people you know is never held back."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(formats);
    layout->addWidget(label);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_fileBox, 1);
    fileRow->addWidget(select);
    layout->addLayout(fileRow);
    m_work = new ProgressStrip(*m_progress,
                               QStringLiteral("Stop the import: the addresses imported so far stay on the white list, "
                                              "the rest are not imported."),
                               this);
    m_work->setObjectName(QStringLiteral("importLine"));
    layout->addWidget(m_work);
    layout->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_cmdImport);
    bottom->addStretch(1);
    bottom->addWidget(helpButton(this, QStringLiteral("import"), openHelp));
    layout->addLayout(bottom);
}

BookFormat ImportTab::format() const
{
    for (qsizetype i = 0; i < m_formats.size(); ++i)
        if (m_formats[i]->isChecked())
            return kChoices[i].format;
    return BookFormat::Wab;
}

QCoro::Task<> ImportTab::selectFile()
{
    QPointer<ImportTab> self(this);
    CommonDialogs::FileRequest request{QStringLiteral("Select File"), kFilters, filterFor(format()), m_fileBox->text()};
    auto choosing = m_dialogs.openFile(this, request);
    const QString path = co_await std::move(choosing);
    if (!self || path.isEmpty())
        co_return;
    m_fileBox->setText(path);
    m_cmdImport->setEnabled(true);
}

QCoro::Task<> ImportTab::importSelectedFile()
{
    QPointer<ImportTab> self(this);
    const QString path = m_fileBox->text().trimmed();
    Prompts &prompts = m_ctx.prompts();
    if (path.isEmpty()) {
        auto telling = prompts.message(QStringLiteral("Error"), QStringLiteral("You must select a file first!"));
        co_await std::move(telling);
        co_return;
    }
    if (m_progress->running())
        co_return;
    Context &ctx = m_ctx;
    MailDatabase &db = m_db;
    m_cmdImport->setEnabled(false);
    auto importing = importAddressBookStepwise(
        path, format(), [&db](const QString &address, const QString &memo) { return addToWhiteList(db, address, memo); },
        m_progress);
    const ImportResult result = co_await std::move(importing);
    ctx.log().write(importLogEntry(path, result));
    const bool imported = result.readError.isEmpty() && result.read.problem == BookProblem::None;
    auto telling = prompts.message(QStringLiteral("Import"), importReport(result),
                                   imported ? Prompts::Icon::Information : Prompts::Icon::Warning);
    co_await std::move(telling);
    if (self)
        m_cmdImport->setEnabled(true);
}

} // namespace ostrela
