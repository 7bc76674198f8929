#include "mail/Dnsbl.h"
#include "mail/FilterChain.h"
#include "mail/MailDatabase.h"
#include "mail/CaresResolver.h"
#include "mail/Resolver.h"
#include "mail/RetrievalClient.h"
#include "research/BlacklistTester.h"
#include "research/NameLookups.h"
#include "research/WhoisSession.h"
#include "servers/DownstreamServers.h"
#include "ui/Browse.h"
#include "ui/ConfigFormOwner.h"
#include "ui/SetupWizard.h"
#include "settings/Context.h"
#include "settings/FieldSetting.h"
#include "app/DesktopPlatform.h"
#include "app/WaitingMail.h"
#include "app/HeadlessWindowSteps.h"
#include "app/InstanceLock.h"
#include "app/ReviewCommands.h"
#include "app/Program.h"
#include "app/ProgramPlaces.h"
#include "base/Prompts.h"
#include "app/TerminalSetup.h"
#include "app/UnixSignals.h"
#include "browser/BrowserWebPages.h"
#include "browser/WebEngineSetup.h"
#include "ui/Desktop.h"
#include "ui/GuiPrompts.h"
#include "ui/ManagerWindows.h"
#include "ui/ResearchWindows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace ostrela;

namespace {

struct Options {
    QString folder;
    QString deliveredFolder;
    bool headless = false;
    bool checkOnce = false;
    bool setup = false;       // ask the server settings on the terminal again
    QStringList assignments;  // "Name=Value" of --set
    ReviewRequest review; // words empty: no review command, the program runs
};

bool hasDisplay()
{
    const char *x = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

bool hasArgument(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// --setup or --set: the settings are changed from the terminal, without windows.
bool changesSettings(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--setup") == 0 || std::strcmp(argv[i], "--set") == 0
            || std::strncmp(argv[i], "--set=", 6) == 0)
            return true;
    return false;
}

// Whether the first word that is neither an option nor an option's value names a review command.
bool reviewRequested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--folder") == 0 || std::strcmp(argv[i], "--format") == 0) {
            ++i;
            continue;
        }
        if (argv[i][0] == '-')
            continue;
        return isReviewCommand(QString::fromLocal8Bit(argv[i]));
    }
    return false;
}

[[noreturn]] void usageError(const QString &text)
{
    std::fprintf(stderr, "ostrela: %s\n", qPrintable(text));
    std::exit(2);
}

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Ostrela, the anti-spam mail proxy.\n\n") + reviewHelpText());
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("folder"),
                      QStringLiteral("Keep settings, mail and logs in <dir> instead of ~/.local/share/ostrela "
                                     "(or, run from the build tree, the folder of the executable)."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("headless"),
                      QStringLiteral("Run without windows or tray icon. Questions go to the terminal and take "
                                     "their default answer; SIGTERM or SIGINT exits, SIGUSR1 checks for new mail.")});
    parser.addOption({QStringLiteral("check-once"),
                      QStringLiteral("Start as usual (which checks for new mail once), then exit.")});
    parser.addOption({QStringLiteral("setup"),
                      QStringLiteral("Ask for the POP3 server, user name, password and SMTP server on the terminal "
                                     "again, store them, and run without windows.")});
    parser.addOption({QStringLiteral("set"),
                      QStringLiteral("Store one setting and exit (may be given many times), taking what the "
                                     "configuration dialog offers; for example --set MaxNewMessages=100. Names: ")
                          + settableFieldNames().join(QStringLiteral(", ")) + u'.',
                      QStringLiteral("name=value")});
    parser.addOption({QStringLiteral("format"),
                      QStringLiteral("Review: list and show as a readable table (the default), tsv or json."),
                      QStringLiteral("form"), QStringLiteral("table")});
    parser.addOption({QStringLiteral("all"), QStringLiteral("Review: every record of the table instead of IDs.")});
    parser.addOption({QStringLiteral("delete"), QStringLiteral("Review: archive deletes the archived records.")});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("A review command and its arguments."),
                                 QStringLiteral("[command [arguments]]"));
}

// The review command the words after the options name, if any.
ReviewRequest reviewRequest(const QCommandLineParser &parser, const QString &folder)
{
    ReviewRequest review;
    review.folder = folder;
    review.words = parser.positionalArguments();
    review.all = parser.isSet(QStringLiteral("all"));
    review.andDelete = parser.isSet(QStringLiteral("delete"));
    const QString format = parser.value(QStringLiteral("format")).toLower();
    if (format == QLatin1String("tsv"))
        review.format = ReviewRequest::Format::Tsv;
    else if (format == QLatin1String("json"))
        review.format = ReviewRequest::Format::Json;
    else if (format != QLatin1String("table"))
        usageError(QStringLiteral("--format takes table, tsv or json."));
    if (!review.words.isEmpty() && !isReviewCommand(review.words.first()))
        usageError(QStringLiteral("unknown command \"%1\"; see ostrela --help.").arg(review.words.first()));
    return review;
}

Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    addOptions(parser);
    parser.process(app);

    Options options;
    const ProgramPlaces places = programPlaces(parser.value(QStringLiteral("folder")));
    options.folder = places.programFolder;
    options.deliveredFolder = places.deliveredFolder;
    options.headless = parser.isSet(QStringLiteral("headless"));
    options.checkOnce = parser.isSet(QStringLiteral("check-once"));
    options.setup = parser.isSet(QStringLiteral("setup"));
    options.assignments = parser.values(QStringLiteral("set"));
    options.review = reviewRequest(parser, options.folder);
    // Every value is checked before anything is asked or written.
    for (const QString &assignment : options.assignments) {
        DialogValues scratch;
        QString error;
        const qsizetype equals = assignment.indexOf(u'=');
        if (equals <= 0)
            usageError(QStringLiteral("--set takes Name=Value, not \"%1\".").arg(assignment));
        if (!setSettingsField(scratch, assignment.left(equals).trimmed(), assignment.mid(equals + 1), &error))
            usageError(QStringLiteral("--set %1: %2.").arg(assignment, error));
    }
    return options;
}

// The application object: a widget application on the desktop, a core one otherwise.
std::unique_ptr<QCoreApplication> createApplication(int &argc, char **argv, bool desktop)
{
    std::unique_ptr<QCoreApplication> application;
    if (desktop) {
        chooseAndApplyPlatform();
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("ostrela"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(OSTRELA_VERSION_MAJOR)
                                                .arg(OSTRELA_VERSION_MINOR)
                                                .arg(OSTRELA_VERSION_PATCH));
    return application;
}

// The prompts of the run: message boxes on the desktop (the application prepared for windows first,
// `gui` set to them), the terminal's otherwise.
std::unique_ptr<Prompts> createPrompts(bool desktop, const Options &options, GuiPrompts *&gui)
{
    if (!desktop)
        return std::make_unique<HeadlessPrompts>();
    auto boxes = std::make_unique<GuiPrompts>();
    gui = boxes.get();
    prepareDesktopApplication(options.folder, options.deliveredFolder, *boxes);
    return boxes;
}

// The mail parts the program owns, and where the rest of main reaches them.
struct MailParts {
    FilterChain *chain = nullptr;
    RetrievalClient *retrieval = nullptr;
    DownstreamServers *servers = nullptr;
};

// The filter chain, the retrieval client whose stored messages the program hands to it, and the
// local servers.
MailParts addMailParts(Context &ctx, MailDatabase &database, Dnsbl &dnsbl, Program::Parts &parts)
{
    MailParts mail;
    auto filter = std::make_unique<FilterChain>(ctx, database, dnsbl);
    mail.chain = filter.get();
    auto client = std::make_unique<RetrievalClient>(ctx);
    mail.retrieval = client.get();
    auto servers = std::make_unique<DownstreamServers>(ctx, database);
    mail.servers = servers.get();
    parts.filter = std::move(filter);
    parts.mailCheck = std::move(client);
    parts.servers = std::move(servers);
    return mail;
}

// The desktop's window steps, with the first-run wizard; web pages and files open through `web`.
Desktop *addDesktop(Context &ctx, MailDatabase &database, GuiPrompts &prompts, WebPages &web, Resolver &resolver, Program::Parts &parts)
{
    auto windows = std::make_unique<Desktop>(ctx, database, prompts, web, parts.deliveredFolder);
    Desktop *desk = windows.get();
    desk->setFirstRunWizard([desk, &resolver](Context &, Program &program) {
        return firstRunWizard(program, desk, &resolver);
    });
    parts.windows = std::move(windows);
    return desk;
}

// The configuration dialog's owner; the dialog is made when first shown, since its values live in
// the context.
std::unique_ptr<ConfigFormOwner> addConfiguration(Context &ctx, MailDatabase &database, Desktop &desk,
                                                  ResearchWindows &research)
{
    ConfigForm::Hooks hooks;
    hooks.openHelp = [&desk](const QString &topic) { desk.openHelp(topic); };
    hooks.showTester = [&research] { research.testFromConfiguration(ConfigForm::testerInvitation); };
    hooks.hideTester = [&research] { research.hideTesterFromConfiguration(); };
    hooks.lastDays = [&database] {
        const QDate today = QDate::currentDate();
        return lastDays(database.dayCounts(today.addDays(-29), today).value_or(QList<DayCount>()), today);
    };
    auto configuration = std::make_unique<ConfigFormOwner>(ctx, database, std::move(hooks));
    desk.setConfigureAction([dialog = configuration.get()] { dialog->show(); });
    return configuration;
}

// The database manager, created hidden with the run.
std::unique_ptr<ManagerWindows> addDatabaseManager(Context &ctx, MailDatabase &database, GuiPrompts &prompts,
                                                   Desktop &desk, const MailParts &mail, BlacklistTester &tester)
{
    ManagerWindows::Parts manager = ManagerWindows::desktopParts(ctx, desk, desk.deliveredFolder());
    manager.filter = mail.chain;
    manager.viewEmail = [&desk](const QString &path) { desk.openComplaintEditor(path); };
    manager.research = [&tester](QString header) { return tester.research(std::move(header)); };
    manager.pop3SessionOpen = [localServers = mail.servers] {
        return localServers->pop3State() == LocalServers::Connected;
    };
    auto windows = std::make_unique<ManagerWindows>(ctx, database, prompts, std::move(manager));
    windows->attach(desk);
    return windows;
}

// Mail that needs the user: the tray icon shows how much waits, and a check that filed some says so.
std::unique_ptr<WaitingMail> addWaitingMail(Context &ctx, MailDatabase &database, Desktop &desk, Program &program,
                                            FilterChain &chain)
{
    auto waiting = std::make_unique<WaitingMail>(database, [&ctx] { return ctx.options.notifyWaiting; });
    WaitingMail *notices = waiting.get();
    QObject::connect(&program, &Program::checkStarted, notices, &WaitingMail::checkStarted);
    QObject::connect(&program, &Program::checkEnded, notices, &WaitingMail::checkEnded);
    QObject::connect(&chain, &FilterChain::messageFiltered, notices,
                     [notices](const QString &, FilterOutcome outcome, const QString &) { notices->messageFiltered(outcome); });
    QObject::connect(notices, &WaitingMail::waitingChanged, &desk, &Desktop::setMailWaiting);
    QObject::connect(notices, &WaitingMail::noticeReady, &desk, &Desktop::showWaitingNotice);
    return waiting;
}

// A start on a folder that another run holds: that run is asked to show its control panel, and this
// one ends (3 when the other could not show itself).
QCoro::Task<> endSecondStart(InstanceLock &instance, QString folder, bool desktop)
{
    const InstanceLock::Answer answer = co_await instance.askRunningToShow();
    if (answer == InstanceLock::Answer::Shown) {
        std::fprintf(stderr, "ostrela: Ostrela already runs on %s; its control panel is shown.\n", qPrintable(folder));
        QCoreApplication::exit(0);
        co_return;
    }
    const QString text =
        answer == InstanceLock::Answer::Headless
            ? QStringLiteral("Ostrela already runs without windows on the folder %1.\r\n"
                             "(Run as a service, \"systemctl --user stop ostrela\" ends it.)").arg(folder)
            : QStringLiteral("Ostrela already runs on the folder %1.").arg(folder);
    std::fprintf(stderr, "ostrela: %s\n", qPrintable(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
    if (desktop) {
        GuiPrompts prompts;
        co_await prompts.message(QStringLiteral("Ostrela"), text, Prompts::Icon::Warning);
    }
    QCoreApplication::exit(3);
}

// The settings the terminal gives before the run: the first run's server answers where there are no
// windows (on the desktop the setup wizard asks for them instead), --setup and --set. Gives the exit
// code when the start ends here.
std::optional<int> takeTerminalSettings(const Options &options, bool desktop, bool changing,
                                        std::optional<ServerAnswers> &answers)
{
    const bool firstRun = isFirstRun(options.folder);
    if (!options.assignments.isEmpty() && firstRun) {
        std::fprintf(stderr, "ostrela: %s holds no settings yet; start Ostrela once (it asks for them), then set "
                             "single ones.\n", qPrintable(options.folder));
        return 2;
    }
    if (options.setup && !isTerminal(stdin)) {
        std::fprintf(stderr, "ostrela: --setup asks on a terminal, and there is none.\n");
        return 2;
    }
    if (!desktop && (firstRun || options.setup)) {
        answers = askFirstRunSettings(options.folder, stdin, stderr);
        if (!answers)
            return 2;
    }
    if (changing && !firstRun) {
        HeadlessPrompts terminal;
        Context settings(options.folder, &terminal);
        QString error;
        if (!changeStoredSettings(settings, answers, options.assignments, &error)) {
            std::fprintf(stderr, "ostrela: %s; nothing was written.\n", qPrintable(error));
            return 2;
        }
        answers.reset(); // stored: the run reads them from config.dat
        if (!options.setup) {
            std::fprintf(stderr, "ostrela: settings saved in %s.\n", qPrintable(options.folder));
            return 0;
        }
    }
    return std::nullopt;
}

// The resolver of the DNSBL look-ups: c-ares (many in flight at once); should it not start, the
// system resolver.
Resolver &chooseResolver(Context &ctx, CaresResolver &cares, SystemResolver &system)
{
    if (!cares.initError().isEmpty())
        ctx.log().write(QStringLiteral("DNSBL look-ups use the system resolver: ") + cares.initError() +
                        QStringLiteral("\r\n"));
    return cares.initError().isEmpty() ? static_cast<Resolver &>(cares) : system;
}

// The windows built outside the desktop. They go before the program, which owns the desktop.
struct DesktopWindows {
    std::unique_ptr<ResearchWindows> research;
    std::unique_ptr<ConfigFormOwner> configuration;
    std::unique_ptr<ManagerWindows> databaseManager;
    std::unique_ptr<WaitingMail> waitingMail;
};

// The research tools, the configuration dialog, the database manager and the waiting-mail notices,
// tied to the desktop; the download shows on it.
DesktopWindows addDesktopWindows(Context &ctx, MailDatabase &database, GuiPrompts &guiPrompts, Desktop *desk,
                                 Program &program, InstanceLock &instance, const MailParts &mail,
                                 BlacklistTester &tester, WhoisSession &whois)
{
    DesktopWindows windows;
    QObject::connect(&instance, &InstanceLock::showRequested, desk, &Desktop::showControlPanel);
    windows.research = std::make_unique<ResearchWindows>(ctx, guiPrompts, tester, whois,
                                                         [desk](const QString &topic) { desk->openHelp(topic); });
    // The complaint editor's Research: the tester on the header of its message file.
    desk->setResearchAction([&tester, research = windows.research.get()](const QString &messageFile) {
        research->showTester();
        tester.researchMessage(messageFile);
    });
    windows.configuration = addConfiguration(ctx, database, *desk, *windows.research);
    windows.databaseManager = addDatabaseManager(ctx, database, guiPrompts, *desk, mail, tester);
    windows.waitingMail = addWaitingMail(ctx, database, *desk, program, *mail.chain);
    QObject::connect(mail.retrieval, &RetrievalClient::downloadProgress, desk, &Desktop::showDownload);
    QObject::connect(mail.retrieval, &RetrievalClient::downloadEnded, desk, [desk] { desk->showDownload(0, 0); });
    desk->setStopDownload([retrieval = mail.retrieval] { retrieval->stopDownload(); });
    return windows;
}

// The run on a folder this start holds: the prompts, the context, the database and the services the
// parts share, the program with its windows, then the event loop until the program ends.
int runOnFolder(QCoreApplication &app, const Options &options, bool desktop, InstanceLock &instance,
                const std::optional<ServerAnswers> &answers)
{
    GuiPrompts *guiPrompts = nullptr;
    const std::unique_ptr<Prompts> prompts = createPrompts(desktop, options, guiPrompts);
    Context ctx(options.folder, prompts.get());
    if (desktop && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        ctx.log().write(QString::fromLatin1(waylandOnlyLogLine));
    // The run's mail database, which every part of the run shares.
    MailDatabase database(ctx.programFolder());
    keepDailyCounts(ctx, database);

    // The DNSBL check outlives the program, which owns the filter chain that uses it.
    CaresResolver cares;
    SystemResolver system;
    Resolver &resolver = chooseResolver(ctx, cares, system);
    Dnsbl dnsbl(ctx, resolver);
    // The research tools: the tester's "Go!" runs the DNSBL check on its boxes; the whois session.
    BlacklistTester tester({ctx.testerHeader, ctx.testerResults, ctx.testerStatus, ctx.testerMailServer},
                           [&dnsbl](QString header) { return dnsbl.testerGo(std::move(header)); }, *prompts);
    // Web pages open in the built-in browser (the desktop's where the web engine cannot start), files
    // with the desktop's programs.
    BrowserWebPages webPages(ctx, desktop ? webEngineMissing() : QString(), guiPrompts);
    SystemNameLookups nameLookups;
    WhoisSession whois({nameLookups, *prompts,
                        [&webPages](const QString &title, const QUrl &page) { webPages.browse(title, page); }, {}, {}},
                       ctx.path(QStringLiteral("whoisList.txt")));
    if (!options.deliveredFolder.isEmpty())
        whois.deliveredListPath = QDir(options.deliveredFolder).filePath(QStringLiteral("whoisList.txt"));

    Program::Parts parts;
    const MailParts mail = addMailParts(ctx, database, dnsbl, parts);
    parts.deliveredFolder = options.deliveredFolder;
    Desktop *desk = desktop ? addDesktop(ctx, database, *guiPrompts, webPages, resolver, parts) : nullptr;
    if (desk)
        webPages.setOpenHelp([desk](const QString &topic) { desk->openHelp(topic); });
    else
        parts.windows = std::make_unique<HeadlessWindowSteps>(answers);
    Program program(ctx, database, std::move(parts));
    DesktopWindows windows;
    if (desk)
        windows = addDesktopWindows(ctx, database, *guiPrompts, desk, program, instance, mail, tester, whois);
    QObject::connect(mail.retrieval, &RetrievalClient::endProgramRequested, &program,
                     [&program] { program.closeAndEnd(1); });
    mail.servers->setEndRun([&program] { program.endRun(); });

    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::exitRequested, &program, &Program::exitProgram);
    QObject::connect(&unixSignals, &UnixSignals::checkRequested, &program, [&program] { program.checkForNewMail(); });

    QTimer::singleShot(0, &program, [&program, &options] { runProgram(program, options.checkOnce); });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // A widget application cannot start without a display, so the choice is made before any
    // application object exists: the desktop (windows, tray, wizard) where there is a display and
    // --headless was not given, else the headless run.
    // A review command works on the folder from the terminal, with or without a display.
    const bool review = reviewRequested(argc, argv);
    const bool desktop = !review && !hasArgument(argc, argv, "--headless") && !changesSettings(argc, argv) && hasDisplay();
    if (desktop)
        prepareWebEngine();
    const std::unique_ptr<QCoreApplication> app = createApplication(argc, argv, desktop);
    const Options options = parseOptions(*app);
    if (!options.review.words.isEmpty())
        return execReview(options.review);

    if (!QDir().mkpath(options.folder)) {
        std::fprintf(stderr, "ostrela: cannot create the program folder %s.\n", qPrintable(options.folder));
        return 2;
    }
    InstanceLock instance(options.folder);
    instance.setHasWindows(desktop);
    const bool changing = options.setup || !options.assignments.isEmpty();
    if (!instance.tryLock()) {
        if (changing) {
            // The running one would write its own settings over these at its next save.
            std::fprintf(stderr, "ostrela: Ostrela runs on %s; end it before changing its settings.\n",
                         qPrintable(options.folder));
            return 3;
        }
        QTimer::singleShot(0, app.get(), [&] { endSecondStart(instance, options.folder, desktop); });
        return app->exec();
    }
    std::optional<ServerAnswers> answers;
    if (const std::optional<int> ended = takeTerminalSettings(options, desktop, changing, answers))
        return *ended;
    return runOnFolder(*app, options, desktop, instance, answers);
}
