/*
 * Reads the account owner's name, the host name and the memory totals from the system, and shows
 * them in a window-modal About box beside the program icon. computerFacts gathers the facts and
 * the caller hands them to the AboutOstrelaPad constructor, which only lays out labels. The icon's
 * click handler captures the Prompts object by reference, so that object must outlive the dialog.
 */
#include "ui/AboutOstrelaPad.h"

#include "base/Prompts.h"
#include "ui/PictureBox.h"
#include "ui/ProgramIcon.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHostInfo>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace ostrela {

ComputerFacts computerFacts()
{
    ComputerFacts facts;
    // getpwuid can return null; the owner then stays as ComputerFacts starts it.
    if (const passwd *account = ::getpwuid(::getuid())) {
        // The comment field's first part is the full name; the login name stands in for a missing one.
        facts.owner = QString::fromLocal8Bit(account->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (facts.owner.isEmpty())
            facts.owner = QString::fromLocal8Bit(account->pw_name);
    }
    facts.organisation = QHostInfo::localHostName();
    // Zero-initialised; if sysinfo fails, both memory totals are left untouched.
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
        // Widened before multiplying so the product cannot overflow a 32-bit unsigned long; e.g.
        // 4,000,000 units of 4096 bytes gives 16,000,000 KB.
        facts.totalKb = quint64(info.totalram) * info.mem_unit / 1024;
        // Buffer memory is counted as available together with free memory.
        facts.availableKb = (quint64(info.freeram) + quint64(info.bufferram)) * info.mem_unit / 1024;
    }
    return facts;
}

AboutOstrelaPad::AboutOstrelaPad(QWidget *parent, Prompts &prompts, const ComputerFacts &facts) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About OstrelaPad"));
    setWindowModality(Qt::WindowModal);

    auto *picture = new PictureBox(this);
    picture->setObjectName(QStringLiteral("picIcon"));
    picture->setImage(programIcon().pixmap(64, 64).toImage());
    picture->setToolTip(QStringLiteral("What is OstrelaPad?"));
    connect(picture, &PictureBox::clicked, this, [&prompts] {
        prompts.message(QStringLiteral("About ..."),
                        QStringLiteral("OstrelaPad is a notepad clone that helps users of Ostrela become "
                                       "anti-spam activists: read a spam message, find out where it came from, "
                                       "and complain to the people who can stop it."),
                        Prompts::Icon::Information);
    });

    // The default locale groups digits, so 16000000 is shown as "16,000,000" in an English locale.
    const QLocale locale;
    auto *grid = new QGridLayout;
    // Each row puts its caption in column 0 and its value in column 1; the value label gets the
    // object name so it can be found by name.
    const auto row = [&](int r, const QString &caption, const QString &value, const char *name) {
        auto *label = new QLabel(caption, this);
        auto *shown = new QLabel(value, this);
        shown->setObjectName(QLatin1String(name));
        grid->addWidget(label, r, 0);
        grid->addWidget(shown, r, 1);
    };
    auto *title = new QLabel(QStringLiteral("OstrelaPad"), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title->setFont(big);
    row(0, QStringLiteral("This product is licensed to:"), facts.owner, "lblOwner");
    // The organisation row has no caption of its own and sits under the owner.
    row(1, QString(), facts.organisation, "lblOrganisation");
    row(2, QStringLiteral("Total Physical Memory: "), locale.toString(facts.totalKb) + QStringLiteral(" KB"), "lblTotal");
    row(3, QStringLiteral("Available Physical Memory"), locale.toString(facts.availableKb) + QStringLiteral("KB"), "lblAvailable");

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(title, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

} // namespace ostrela
