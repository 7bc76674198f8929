// The start-up sequence: its order, the sweep of incoming before the first check, the questions of a
// new installation, first runs and the delivered files.

#include "ShellFakes.h"
#include "tests/support/TestDatabase.h"

#include "mail/MailDatabase.h"
#include "app/DeliveredFiles.h"
#include "app/HeadlessWindowSteps.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct StartUp : ProgramRig {
    StartUp()
    {
        writeConfig(3);
        test::databaseOf(*ctx).ensureDatabase();
    }
    QString log() const { return QString::fromLatin1(readFile(QStringLiteral("log.txt"))); }
};

} // namespace

TEST(StartUp, SweepsAndFiltersIncomingBeforeTheFirstCheck)
{
    StartUp s;
    s.writeFile(QStringLiteral("incoming/b.txt"), "+OK\r\nB\r\n.\r\n");
    s.writeFile(QStringLiteral("incoming/a.txt"), "+OK\r\nA\r\n.\r\n");
    s.writeFile(QStringLiteral("incoming/empty.txt"), "");
    s.make();
    bool incomingEmptyAtCheck = false;
    s.mailCheck->onCheck = [&] { incomingEmptyAtCheck = QDir(s.ctx->incomingFolder()).isEmpty(); };

    ASSERT_TRUE(s.startUp());
    EXPECT_EQ(s.events, (QStringList{"skin", "titles", "filter:a.txt", "filter:b.txt", "listen", "check", "minimise",
                                     "tray"}));
    EXPECT_TRUE(incomingEmptyAtCheck);
    EXPECT_TRUE(s.log().contains(QStringLiteral("Program start.\r\n")));
    EXPECT_TRUE(s.program->minuteTimerActive());
    EXPECT_FALSE(s.endCode);
}

TEST(StartUp, CreatesAMissingIncomingFolder)
{
    StartUp s;
    s.make();
    ASSERT_TRUE(s.startUp());
    EXPECT_TRUE(QFileInfo(s.ctx->incomingFolder()).isDir());
}

TEST(StartUp, HandsEachLeftoverToTheChainOnceEvenWhenTheChainLeavesIt)
{
    StartUp s;
    s.writeFile(QStringLiteral("incoming/a.txt"), "x");
    s.writeFile(QStringLiteral("incoming/b.txt"), "y");
    s.make();
    s.filter->removesFiles = false;
    ASSERT_TRUE(s.startUp());
    EXPECT_EQ(s.events.filter(QStringLiteral("filter:")), (QStringList{"filter:a.txt", "filter:b.txt"}));
    EXPECT_TRUE(QFile::exists(s.path(QStringLiteral("incoming/a.txt"))));
}

TEST(StartUp, ClearsDeletionMarksACrashLeftInValidEmail)
{
    StartUp s;
    MailDatabase &db = test::databaseOf(*s.ctx);
    QList<qint64> rows;
    for (const char *name : {"m1.txt", "m2.txt"}) {
        s.writeFile(QString::fromLatin1(name), "+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n");
        MailRow row;
        row.FromAddress = QStringLiteral("a@example.com");
        row.TimeDate = QStringLiteral("12/14/2003 12:34:56");
        row.Size = 30;
        row.URI = s.path(QString::fromLatin1(name));
        rows.append(db.insertMail(Table::ValidEmail, row).value_or(0));
    }
    ASSERT_EQ(db.setDeleteMarks(Table::ValidEmail, {rows[0]}, true), 1);
    s.make();
    ASSERT_TRUE(s.startUp());
    for (qint64 rowid : rows) {
        const std::optional<MailRow> row = db.mailRow(Table::ValidEmail, rowid);
        ASSERT_TRUE(row) << rowid;
        EXPECT_FALSE(row->Delete) << rowid;
    }
    // A purge now removes nothing.
    EXPECT_EQ(db.purgeMailTables().markedRemoved, 0);
}

TEST(StartUp, SetsTheRunStateItStartsWith)
{
    StartUp s;
    s.make();
    s.ctx->run.smtpSessionOver = false;
    s.ctx->run.currentSkin = QStringLiteral("Other");
    ASSERT_TRUE(s.startUp());
    EXPECT_TRUE(s.ctx->run.smtpSessionOver);
    EXPECT_EQ(s.ctx->run.currentSkin, QStringLiteral("RororereVorid"));
}

TEST(StartUp, NoListenersAndNoCheckWhilePaused)
{
    StartUp s;
    s.make();
    s.windows->beforeFirstSave = [&] { s.ctx->run.checksPaused = true; };
    ASSERT_TRUE(s.startUp());
    EXPECT_EQ(s.mailCheck->started, 0);
    EXPECT_EQ(s.servers->listens, 0);
}

// --- a new installation's questions ------------------------------------------------------------------

struct Questions {
    const char *name;
    QList<Prompts::Answer> answers;
    QStringList boxes;     // a part of each box asked, in order
    QStringList helpShown;
};

class NewInstallation : public ::testing::TestWithParam<Questions> {};

TEST_P(NewInstallation, AsksWhetherTheMailProgramWasSwitched)
{
    const Questions row = GetParam();
    ProgramRig s;
    s.writeConfig(3);
    s.prompts.allowUnexpected = true;
    for (qsizetype i = 0; i < row.boxes.size(); ++i)
        s.prompts.expect(row.boxes[i], i < row.answers.size() ? row.answers[i] : Prompts::Answer::Ok);
    s.make();
    ASSERT_TRUE(s.startUp());

    EXPECT_TRUE(QFile::exists(s.path(QStringLiteral("Ostrela.mdb"))));
    QStringList asked;
    for (const auto &a : s.prompts.asked)
        asked.append(a.box.text);
    ASSERT_EQ(asked.size(), row.boxes.size()) << asked.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(asked[0], QStringLiteral("Did you remember to switch your email program\r\n"
                                       "from using your regular email servers over to using\r\n'localhost?'"));
    EXPECT_EQ(s.prompts.asked[0].box.buttons, Prompts::Buttons::YesNo);
    EXPECT_EQ(s.events.filter(QStringLiteral("help:")), row.helpShown);
    // The questions come before the first check.
    EXPECT_EQ(s.mailCheck->started, 1);
    s.prompts.verifyAllAsked();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NewInstallation,
    ::testing::Values(
        Questions{"switched", {Prompts::Answer::Yes}, {"Did you remember"}, {}},
        Questions{"wantsInstructions",
                  {Prompts::Answer::No, Prompts::Answer::Yes},
                  {"Did you remember", "Would you like some instructions on how to do this?"},
                  {"help:clientconfig"}},
        Questions{"noInstructions",
                  {Prompts::Answer::No, Prompts::Answer::No},
                  {"Did you remember", "Would you like some instructions",
                   "You will not receive any email in your inbox until you have done this."},
                  {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StartUp, AnExistingDatabaseAsksNothing)
{
    StartUp s; // its database exists; ScriptedPrompts fails the test on any box
    s.make();
    ASSERT_TRUE(s.startUp());
    EXPECT_TRUE(s.prompts.asked.isEmpty());
}

TEST(StartUp, HeadlessAnswersYesToEveryQuestion)
{
    HeadlessPrompts headless;
    QTemporaryDir dir;
    Context ctx(dir.path(), &headless);
    Events events;
    Program::Parts parts;
    parts.mailCheck = std::make_unique<FakeMailCheck>(events);
    parts.filter = std::make_unique<FakeFilter>(events);
    auto windows = std::make_unique<FakeWindows>(events);
    parts.windows = std::move(windows);
    parts.end = [](int) {};
    {
        ConfigRecord record = firstRecord(QStringLiteral("RororereVorid"));
        record.Pop3Server = QStringLiteral("pop.example.test");
        QFile f(ctx.path(QStringLiteral("config.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(encodeConfigRecord(record));
    }
    Program program(ctx, test::databaseOf(ctx), std::move(parts));
    ASSERT_TRUE(runTask(program.startUp()));
    EXPECT_TRUE(events.filter(QStringLiteral("help:")).isEmpty());
    EXPECT_TRUE(events.contains(QStringLiteral("check")));
}

// --- first run -----------------------------------------------------------------------------------

TEST(FirstRun, StopsWithoutWritingWhenItCannotBeSetUp)
{
    ProgramRig s;
    s.make();
    s.windows->onFirstRun = [](Context &) { return false; };
    EXPECT_FALSE(s.startUp());
    EXPECT_EQ(s.endCode, 2);
    EXPECT_FALSE(QFile::exists(s.path(QStringLiteral("config.dat"))));
    EXPECT_FALSE(s.readFile(QStringLiteral("log.txt")).contains("Program start."));
    EXPECT_EQ(s.mailCheck->started, 0);
}

TEST(FirstRun, HeadlessWithoutAnswersStops)
{
    ProgramFixture fx;
    HeadlessWindowSteps steps;
    EXPECT_FALSE(runTask(steps.firstRun(*fx.ctx)));
    EXPECT_FALSE(QFile::exists(fx.path(QStringLiteral("config.dat"))));
}

TEST(FirstRun, HeadlessAnswersAreSavedAndTheRunGoesOn)
{
    ProgramRig s;
    Program::Parts parts;
    parts.mailCheck = std::make_unique<FakeMailCheck>(s.events);
    parts.filter = std::make_unique<FakeFilter>(s.events);
    parts.windows = std::make_unique<HeadlessWindowSteps>(
        ServerAnswers{QStringLiteral("pop.example.test"), QStringLiteral("joe"), QStringLiteral(" pass word "),
                      QStringLiteral("smtp.example.test")});
    parts.end = [&](int code) { s.endCode = code; };
    s.prompts.expect(QStringLiteral("Did you remember"), Prompts::Answer::Yes);
    Program program(*s.ctx, test::databaseOf(*s.ctx), std::move(parts));
    ASSERT_TRUE(runTask(program.startUp()));

    const std::optional<ConfigRecord> stored = s.storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Pop3Server, QStringLiteral("pop.example.test"));
    EXPECT_EQ(stored->UserName, QStringLiteral("joe"));
    EXPECT_EQ(stored->SmtpServer, QStringLiteral("smtp.example.test"));
    EXPECT_NE(stored->Password, QStringLiteral(" pass word ")) << "the password is stored protected";
    EXPECT_EQ(s.ctx->config.Password, QStringLiteral(" pass word "));
    EXPECT_EQ(stored->CheckInterval, 3);
    EXPECT_TRUE(s.events.contains(QStringLiteral("check")));
    EXPECT_FALSE(s.endCode);
}

TEST(FirstRun, TheWizardPausesChecksAndStopsTheTimer)
{
    ProgramRig s;
    s.make();
    s.prompts.expect(QStringLiteral("Did you remember"), Prompts::Answer::Yes);
    s.windows->onFirstRun = [&](Context &ctx) {
        ctx.run.checksPaused = true;
        s.program->setMinuteTimerEnabled(false);
        return true;
    };
    ASSERT_TRUE(s.startUp());
    EXPECT_EQ(s.events.filter(QRegularExpression(QStringLiteral("^(listen|check)$"))), QStringList{});
    EXPECT_FALSE(s.program->minuteTimerActive()) << "the first save does not start a disabled timer";
}

// --- delivered files -----------------------------------------------------------------------------

namespace {

void writeTo(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFrom(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(FirstRun, CopiesTheDeliveredFilesItLacksAndNeverOverwrites)
{
    QTemporaryDir delivered;
    writeTo(delivered.filePath("single.txt"), "viagra 50\r\n");
    writeTo(delivered.filePath("near.txt"), "free money\r\n");
    writeTo(delivered.filePath("readme.txt"), "read me\r\n");
    writeTo(delivered.filePath("help/clientconfig/index.html"), "<html/>");
    writeTo(delivered.filePath("ostrela"), "\x7f" "ELF");
    writeTo(delivered.filePath("Skins/RororereVorid/skin.ini"), "[Skin]");

    ProgramRig s;
    s.writeFile(QStringLiteral("single.txt"), "my own words\r\n");
    s.deliveredFolder = delivered.path();
    s.make();
    s.prompts.expect(QStringLiteral("Did you remember"), Prompts::Answer::Yes);
    ASSERT_TRUE(s.startUp());

    EXPECT_EQ(s.readFile(QStringLiteral("single.txt")), QByteArray("my own words\r\n"));
    EXPECT_EQ(s.readFile(QStringLiteral("near.txt")), QByteArray("free money\r\n"));
    EXPECT_EQ(s.readFile(QStringLiteral("readme.txt")), QByteArray("read me\r\n"));
    // Help pages and skins are read where they were delivered, so an upgrade brings new ones.
    EXPECT_FALSE(QFile::exists(s.path(QStringLiteral("help"))));
    EXPECT_FALSE(QFile::exists(s.path(QStringLiteral("ostrela"))));
    EXPECT_FALSE(QFile::exists(s.path(QStringLiteral("Skins"))));
}

TEST(FirstRun, ALaterStartCopiesNothing)
{
    QTemporaryDir delivered;
    writeTo(delivered.filePath("readme.txt"), "read me\r\n");
    StartUp s;
    s.deliveredFolder = delivered.path();
    s.make();
    ASSERT_TRUE(s.startUp());
    EXPECT_FALSE(QFile::exists(s.path(QStringLiteral("readme.txt"))));
}

TEST(DeliveredFiles, SameFolderCopiesNothing)
{
    QTemporaryDir dir;
    writeTo(dir.filePath("readme.txt"), "x");
    EXPECT_TRUE(copyDeliveredFiles(dir.path(), dir.path()).isEmpty());
    EXPECT_EQ(readFrom(dir.filePath("readme.txt")), QByteArray("x"));
}
