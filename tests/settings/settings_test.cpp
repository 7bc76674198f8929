// loadSettings, saveSettings, showSettings and takeSettings against the dialog values, without a window.
#include "base/Cp1252.h"
#include "settings/PasswordProtection.h"
#include "settings/Settings.h"
#include "settings/Statistics.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ostrela;

namespace {

// Each test has its own config home and program folder; ctx is the first run's Context.
class SettingsTest : public ::testing::Test {
protected:
    test::TempConfigHome home;
    test::ProgramFixture fx;
    Context &ctx = *fx.ctx;

    // A second run of the program on the same folder.
    std::unique_ptr<Context> restart()
    {
        // A second Context on the same folder. Its loadSettings must give false, since config.dat
        // is there.
        auto next = std::make_unique<Context>(fx.dir.path(), &fx.prompts);
        EXPECT_FALSE(loadSettings(*next));
        return next;
    }
    QString log() const { return fromCp1252(fx.readFile(QStringLiteral("log.txt"))); }
    // Writes the encoded record as the whole of config.dat.
    void writeRecord(const ConfigRecord &r) const { fx.writeFile(QStringLiteral("config.dat"), encodeConfigRecord(r)); }
    ConfigRecord storedRecord() const
    {
        // A record that cannot be decoded fails the test and yields a default record.
        const auto r = decodeConfigRecord(fx.readFile(QStringLiteral("config.dat")));
        EXPECT_TRUE(r);
        return r.value_or(ConfigRecord{});
    }
};

// A record as a user's earlier run left it: clean skin, every field set.
ConfigRecord storedUserRecord()
{
    // Every field is set to a value that differs from the first record, so a test can tell a value
    // read from the file from a default. The password is in clear.
    ConfigRecord r;
    r.SmtpServer = QStringLiteral("smtp.example.org");
    r.Pop3Server = QStringLiteral("pop.example.org");
    r.UserName = QStringLiteral("jo");
    r.Password = QStringLiteral("clear-secret");
    r.CheckInterval = 5;
    r.DnsblThreshold = 60;
    r.DnsblAction = 2;
    r.WordThreshold = 20;
    r.WordAction = 1;
    r.MaxNewMessages = 50;
    r.Pop3LocalPort = QStringLiteral("2110");
    r.Pop3ServerPort = QStringLiteral("110");
    r.SmtpLocalPort = QStringLiteral("2025");
    r.SmtpServerPort = QStringLiteral("25");
    r.BlacklistAction = 1;
    r.SkinName = QStringLiteral("Deep Blue");
    r.ControlPanelWidth = 321;
    r.ControlPanelHeight = 123;
    r.LogoIndex = 4;
    r.LartAddress = QStringLiteral("me@example.org");
    r.SpamCopUrl = QStringLiteral("https://www.spamcop.net/sc?id=z1");
    return r;
}

} // namespace

// --- first run --------------------------------------------------------------------------------

TEST_F(SettingsTest, FirstRunBuildsTheFirstRecordFromANewDialog)
{
    // With no config.dat, loadSettings gives true for a first run.
    EXPECT_TRUE(loadSettings(ctx));
    const ConfigRecord &r = ctx.config;
    EXPECT_EQ(r.SmtpServer, QString());
    EXPECT_EQ(r.Pop3Server, QString());
    EXPECT_EQ(r.UserName, QString());
    EXPECT_EQ(r.Password, QString());
    EXPECT_EQ(r.CheckInterval, 3);
    // Yes/no fields hold -1 for yes and 0 for no.
    EXPECT_EQ(r.FilterScripts, 0);
    EXPECT_EQ(r.FilterOffsite, 0);
    // Receivers of the user's own mail are trusted from the start.
    EXPECT_EQ(r.AutoAddReceivers, -1);
    EXPECT_EQ(r.DebugMode, 0);
    EXPECT_EQ(r.ToolTips, 0);
    EXPECT_EQ(r.DnsblThreshold, 30);
    EXPECT_EQ(r.WordThreshold, 10);
    EXPECT_EQ(r.MaxNewMessages, 30);
    // Nothing is deleted unseen: every verdict sequesters until the user chooses otherwise.
    EXPECT_EQ(r.DnsblAction, 1);
    EXPECT_EQ(r.WordAction, 1);
    EXPECT_EQ(r.BlacklistAction, 1);
    EXPECT_EQ(r.FilterOrder, 0);
    // Local ports a normal user can open; the real servers' ports as usual.
    EXPECT_EQ(r.Pop3LocalPort, QStringLiteral("1110"));
    EXPECT_EQ(r.Pop3ServerPort, QStringLiteral("110"));
    EXPECT_EQ(r.SmtpLocalPort, QStringLiteral("1025"));
    EXPECT_EQ(r.SmtpServerPort, QStringLiteral("25"));
    // The skin in use, so the next start does not take the record for damaged.
    EXPECT_EQ(r.SkinName, ctx.run.currentSkin);
    EXPECT_EQ(r.SkinName, QStringLiteral("RororereVorid"));
    // No window sizes yet: each window takes its design size.
    EXPECT_EQ(r.ConfigFormWidth, 0);
    EXPECT_EQ(r.EditorHeight, 0);
    EXPECT_EQ(r.MonitorWidth, 0);
    EXPECT_EQ(r.BrowserHeight, 0);
    EXPECT_EQ(r.ControlPanelWidth, 0);
    EXPECT_EQ(r.LogoIndex, 0);
    EXPECT_EQ(r.LartAddress, placeholderLartAddress);
    EXPECT_EQ(r.SpamCopUrl, placeholderSpamCopUrl);
    EXPECT_EQ(r.EditorFontName, QString());
    // Reserved1 is ten zero bytes and Reserved2 is empty.
    EXPECT_EQ(r.Reserved1, QByteArray(10, '\0'));
    EXPECT_EQ(r.Reserved2, QByteArray());
    // The whole record equals firstRecord for the skin in use.
    EXPECT_EQ(r, firstRecord(ctx.run.currentSkin));

    EXPECT_EQ(ctx.dialog.pop3LocalPort, QStringLiteral("1110"));
    // minutesPerCheck follows CheckInterval.
    EXPECT_EQ(ctx.run.minutesPerCheck, 3);
    // The loading flag is down again once the load returns.
    EXPECT_FALSE(ctx.run.settingsLoading);
    // The load writes no config.dat; the first save does.
    EXPECT_FALSE(QFile::exists(fx.path(QStringLiteral("config.dat"))));
    // The load writes the blacklist file BLs.dat.
    EXPECT_TRUE(QFile::exists(fx.path(QStringLiteral("BLs.dat"))));
    // The first start is recorded as today's date in short form.
    EXPECT_EQ(ctx.stats.FirstStarted, shortDateText(QDate::currentDate()));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(SettingsTest, FirstRecordSurvivesARestartWithoutRepair)
{
    ASSERT_TRUE(loadSettings(ctx));
    ctx.dialog.pop3Server = QStringLiteral("pop.example.org");
    // Window sizes are set in the record directly, because the dialog has no field for them.
    ctx.config.ControlPanelWidth = 333;
    ctx.dialog.lartAddress = QStringLiteral("me@example.org");
    saveSettings(ctx);

    auto next = restart();
    EXPECT_EQ(next->config.ControlPanelWidth, 333);
    EXPECT_EQ(next->config.LartAddress, QStringLiteral("me@example.org"));
    EXPECT_EQ(next->config.Pop3Server, QStringLiteral("pop.example.org"));
    // The whole record comes back equal, so the second load repaired nothing.
    EXPECT_EQ(next->config, ctx.config);
    EXPECT_TRUE(log().isEmpty());
}

// --- the stored record ------------------------------------------------------------------------

TEST_F(SettingsTest, EmptyRecordShowsPortDefaultsAndCountsAsDamaged)
{
    // 106 zero bytes: the texts are empty and the numbers are 0, the skin name included.
    fx.writeFile(QStringLiteral("config.dat"), QByteArray(106, '\0'));
    // The load gives false: the file exists, and its empty skin name counts as damaged.
    EXPECT_FALSE(loadSettings(ctx));
    EXPECT_EQ(ctx.dialog.pop3LocalPort, QStringLiteral("1110"));
    EXPECT_EQ(ctx.dialog.pop3ServerPort, QStringLiteral("110"));
    EXPECT_EQ(ctx.dialog.smtpLocalPort, QStringLiteral("1025"));
    EXPECT_EQ(ctx.dialog.smtpServerPort, QStringLiteral("25"));
    EXPECT_EQ(ctx.config.Pop3LocalPort, QStringLiteral("1110"));
    EXPECT_EQ(ctx.config.SkinName, QStringLiteral("RororereVorid"));
    EXPECT_EQ(ctx.run.currentSkin, QStringLiteral("RororereVorid"));
    // After an empty skin name the window sizes take the repair values: 500 for the configuration
    // form and the editor, 400 for the monitor and the browser.
    EXPECT_EQ(ctx.config.ConfigFormWidth, 500);
    EXPECT_EQ(ctx.config.ConfigFormHeight, 500);
    EXPECT_EQ(ctx.config.EditorWidth, 500);
    EXPECT_EQ(ctx.config.EditorHeight, 500);
    EXPECT_EQ(ctx.config.MonitorWidth, 400);
    EXPECT_EQ(ctx.config.MonitorHeight, 400);
    EXPECT_EQ(ctx.config.BrowserWidth, 400);
    EXPECT_EQ(ctx.config.BrowserHeight, 400);
    EXPECT_EQ(ctx.config.LartAddress, placeholderLartAddress);
    EXPECT_EQ(ctx.config.SpamCopUrl, placeholderSpamCopUrl);
    // The repair values are not logged.
    EXPECT_EQ(ctx.config.CheckInterval, 3); // a stored 0 becomes 3 in the record at once
    EXPECT_EQ(ctx.run.minutesPerCheck, 3);
    EXPECT_TRUE(log().isEmpty()); // repairs are silent
}

TEST_F(SettingsTest, CleanSkinNameKeepsEverythingAsStored)
{
    // A skin name with a space between words passes, so nothing is repaired.
    writeRecord(storedUserRecord());
    auto next = restart();
    ConfigRecord expected = storedUserRecord();
    EXPECT_EQ(next->config, expected);
    EXPECT_EQ(next->run.currentSkin, QStringLiteral("Deep Blue"));
    // CheckInterval 5 is a dialog choice, so it sets the interval at once.
    EXPECT_EQ(next->run.minutesPerCheck, 5);
}

// A skin name to store, and whether the load must treat the record as damaged because of it.
struct SkinCase {
    const char *name;
    QString skin;
    bool damaged;
};

TEST_F(SettingsTest, UncleanSkinNameRepairsSizesAndComplaintAddressOnly)
{
    // A space between words passes; a tab, an empty name or an accented letter mark the record
    // damaged.
    const SkinCase cases[] = {
        {"two words", QStringLiteral("Deep Blue"), false},
        {"tab", QStringLiteral("Deep\tBlue"), true},
        {"empty", QString(), true},
        {"accent", QStringLiteral("Caf\u00E9"), true},
    };
    for (const auto &c : cases) {
        ConfigRecord stored = storedUserRecord();
        stored.SkinName = c.skin;
        stored.MonitorWidth = 777;
        stored.TesterWidth = 888;
        writeRecord(stored);
        Context run(fx.dir.path(), &fx.prompts);
        // The load gives false in every case, damaged or not, because config.dat exists.
        EXPECT_FALSE(loadSettings(run)) << c.name;
        if (c.damaged) {
            // Damage brings the first skin, the window sizes and the complaint address.
            EXPECT_EQ(run.config.SkinName, QStringLiteral("RororereVorid")) << c.name;
            EXPECT_EQ(run.run.currentSkin, QStringLiteral("RororereVorid")) << c.name;
            EXPECT_EQ(run.config.MonitorWidth, 400) << c.name;
            EXPECT_EQ(run.config.LartAddress, placeholderLartAddress) << c.name;
        } else {
            EXPECT_EQ(run.config.SkinName, c.skin) << c.name;
            EXPECT_EQ(run.config.MonitorWidth, 777) << c.name;
            EXPECT_EQ(run.config.LartAddress, stored.LartAddress) << c.name;
        }
        // Fields outside the repair stay as read.
        EXPECT_EQ(run.config.TesterWidth, 888) << c.name;
        EXPECT_EQ(run.config.ControlPanelWidth, 321) << c.name;
        EXPECT_EQ(run.config.Pop3Server, stored.Pop3Server) << c.name;
        EXPECT_EQ(run.config.SpamCopUrl, stored.SpamCopUrl) << c.name;
    }
}

TEST_F(SettingsTest, UncleanSpamCopUrlBecomesThePlaceholder)
{
    ConfigRecord stored = storedUserRecord();
    // A tab inside the URL makes it fail the check.
    stored.SpamCopUrl = QStringLiteral("https://x\ty");
    writeRecord(stored);
    auto next = restart();
    EXPECT_EQ(next->config.SpamCopUrl, placeholderSpamCopUrl);
    EXPECT_EQ(next->dialog.spamCopUrl, placeholderSpamCopUrl);
    // The complaint address is kept, so a bad URL does not count as damage to the skin.
    EXPECT_EQ(next->config.LartAddress, stored.LartAddress);
}

TEST_F(SettingsTest, LogoIndexOutsideItsRangeShowsTheFirstPicture)
{
    // Stored 0 and 12 are kept; 13, -1 and 32767 fall back to 0.
    const std::pair<qint16, qint16> cases[] = {{0, 0}, {12, 12}, {13, 0}, {-1, 0}, {32767, 0}};
    for (const auto &[stored, expected] : cases) {
        ConfigRecord r = storedUserRecord();
        r.LogoIndex = stored;
        writeRecord(r);
        Context run(fx.dir.path(), &fx.prompts);
        // The result does not matter here; only the logo index is checked.
        loadSettings(run);
        EXPECT_EQ(run.config.LogoIndex, expected) << stored;
    }
}

TEST_F(SettingsTest, StoredChoicesSurviveARestart)
{
    // DnsblAction 2 shows "Delete" and the first save writes 2 again; CheckInterval 5 likewise.
    writeRecord(storedUserRecord());
    auto run1 = restart();
    // DnsblAction 2 shows Delete, WordAction 1 shows Sequester.
    EXPECT_FALSE(run1->dialog.dnsblSequester);
    EXPECT_TRUE(run1->dialog.wordSequester);
    EXPECT_EQ(run1->dialog.checkInterval, 5);
    saveSettings(*run1);
    const ConfigRecord saved = storedRecord();
    // The save writes Delete as 2 and Sequester as 1.
    EXPECT_EQ(saved.DnsblAction, 2);
    EXPECT_EQ(saved.WordAction, 1);
    EXPECT_EQ(saved.CheckInterval, 5);
    auto run2 = restart();
    EXPECT_EQ(run2->config.DnsblAction, 2);
    EXPECT_EQ(run2->config.CheckInterval, 5);
    // The second run reads the same choices, and the interval still sets the timer.
    EXPECT_EQ(run2->run.minutesPerCheck, 5);
}

TEST_F(SettingsTest, IntervalNoButtonCarriesBecomesTheDialogsAtTheFirstSave)
{
    ConfigRecord r = storedUserRecord();
    // 7 is not one of the dialog's intervals.
    r.CheckInterval = 7;
    writeRecord(r);
    auto run = restart();
    EXPECT_EQ(run->config.CheckInterval, 7); // kept until the save
    EXPECT_EQ(run->run.minutesPerCheck, 0);  // 7 sets no interval
    EXPECT_EQ(run->dialog.checkInterval, 3); // the new dialog's selection
    saveSettings(*run);
    // The save takes the dialog's 3, and with it the timer's interval.
    EXPECT_EQ(run->config.CheckInterval, 3);
    EXPECT_EQ(run->run.minutesPerCheck, 3);
}

TEST_F(SettingsTest, PortTextWithALetterBecomesTheDefaultWhenShown)
{
    ConfigRecord r = storedUserRecord();
    // A letter O in place of a zero, a missing text, and a space inside a number.
    r.Pop3LocalPort = QStringLiteral("111O");
    r.Pop3ServerPort = QStringLiteral("11O");
    r.SmtpLocalPort = QString();
    r.SmtpServerPort = QStringLiteral("2 5");
    writeRecord(r);
    auto run = restart();
    // Each of them is replaced by its default in the record as well as in the dialog: 1110, 110,
    // 1025 and 25.
    EXPECT_EQ(run->config.Pop3LocalPort, QStringLiteral("1110"));
    EXPECT_EQ(run->config.Pop3ServerPort, QStringLiteral("110"));
    EXPECT_EQ(run->config.SmtpLocalPort, QStringLiteral("1025"));
    EXPECT_EQ(run->config.SmtpServerPort, QStringLiteral("25"));
    EXPECT_EQ(run->dialog.pop3ServerPort, QStringLiteral("110"));
}

TEST_F(SettingsTest, EmptiedPortBoxGetsItsDefaultAtTheNextSave)
{
    writeRecord(storedUserRecord());
    auto run = restart();
    // Empty boxes and boxes holding only spaces.
    run->dialog.pop3LocalPort = QString();
    run->dialog.pop3ServerPort = QStringLiteral("   ");
    run->dialog.smtpLocalPort = QString();
    run->dialog.smtpServerPort = QStringLiteral(" ");
    saveSettings(*run);
    const ConfigRecord saved = storedRecord();
    EXPECT_EQ(saved.Pop3LocalPort, QStringLiteral("1110"));
    EXPECT_EQ(saved.Pop3ServerPort, QStringLiteral("110"));
    EXPECT_EQ(saved.SmtpLocalPort, QStringLiteral("1025"));
    EXPECT_EQ(saved.SmtpServerPort, QStringLiteral("25"));
    // The defaults also go back into the dialog.
    EXPECT_EQ(run->dialog.smtpServerPort, QStringLiteral("25"));
    EXPECT_EQ(run->dialog.pop3LocalPort, QStringLiteral("1110"));
}

// --- the file ---------------------------------------------------------------------------------

TEST_F(SettingsTest, ShorterTextsLeaveTheFileLengthAndItsSurplus)
{
    ConfigRecord longer = storedUserRecord();
    // A 300-character address makes the old file longer than the one saved below.
    longer.LartAddress = QString(300, u'x');
    writeRecord(longer);
    const qsizetype oldSize = fx.readFile(QStringLiteral("config.dat")).size();

    auto run = restart();
    run->dialog.lartAddress = QStringLiteral("a@b.example");
    run->dialog.password = QString(); // a protected password is longer: keep this comparison about LartAddress
    saveSettings(*run);

    const QByteArray file = fx.readFile(QStringLiteral("config.dat"));
    // The file keeps its old length.
    EXPECT_EQ(file.size(), oldSize);
    const QByteArray record = encodeConfigRecord(run->config);
    // The new record is written at the start, and the old file's bytes past its end stay as they
    // were.
    EXPECT_TRUE(file.startsWith(record));
    EXPECT_EQ(file.mid(record.size()), encodeConfigRecord(longer).mid(record.size()));
    auto again = restart();
    // Reading the longer file gives the new, shorter address, so the surplus is ignored on load.
    EXPECT_EQ(again->config.LartAddress, QStringLiteral("a@b.example"));
}

TEST_F(SettingsTest, SurplusBytesOfTheOldFileAreKept)
{
    // 28 bytes of surplus, some of them not text, after the record and 500 filler bytes.
    const QByteArray surplus("\x01\x02 tail of something else \xFF", 28);
    fx.writeFile(QStringLiteral("config.dat"), encodeConfigRecord(storedUserRecord()) + QByteArray(500, 'z') + surplus);
    auto run = restart();
    saveSettings(*run);
    // The save keeps the surplus at the end of the file.
    EXPECT_TRUE(fx.readFile(QStringLiteral("config.dat")).endsWith(surplus));
}

TEST_F(SettingsTest, ReservedFieldsAreWrittenBackAsRead)
{
    ConfigRecord r = storedUserRecord();
    // Nonzero bytes in both reserved fields; Reserved2 holds a zero byte and a byte outside ASCII.
    r.Reserved1 = QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0", 10);
    r.Reserved2 = QByteArray("legacy\x00\xE9", 8);
    writeRecord(r);
    auto run = restart();
    saveSettings(*run);
    const ConfigRecord saved = storedRecord();
    EXPECT_EQ(saved.Reserved1, r.Reserved1);
    EXPECT_EQ(saved.Reserved2, r.Reserved2);
}

TEST_F(SettingsTest, SaveReplacesTheFilesWholeAndLeavesNoTemporaries)
{
    ASSERT_TRUE(loadSettings(ctx));
    saveSettings(ctx);
    saveSettings(ctx);
    // Exactly four files: the save added options.dat and stats.dat, and neither save left a
    // temporary.
    const QStringList files = QDir(fx.dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("BLs.dat"), QStringLiteral("config.dat"), QStringLiteral("options.dat"),
                                  QStringLiteral("stats.dat")}));
    // stats.dat holds a record that decodes.
    EXPECT_TRUE(decodeStatsRecord(fx.readFile(QStringLiteral("stats.dat"))));
}

TEST_F(SettingsTest, SaveDuringTheLoadDoesNothing)
{
    // The loading flag is raised, as it is in the middle of a load.
    ctx.run.settingsLoading = true;
    ctx.dialog.pop3Server = QStringLiteral("half-filled");
    saveSettings(ctx);
    // A save while the flag is up writes nothing.
    EXPECT_FALSE(QFile::exists(fx.path(QStringLiteral("config.dat"))));
    // The half-filled dialog does not reach the record either.
    EXPECT_EQ(ctx.config.Pop3Server, QString());
}

TEST_F(SettingsTest, SaveThatCannotWriteIsLoggedAndTheRunGoesOn)
{
    ASSERT_TRUE(loadSettings(ctx));
    // A folder where the file should be: nothing can replace it.
    QDir(fx.dir.path()).mkdir(QStringLiteral("config.dat"));
    saveSettings(ctx);
    // The failure is logged.
    EXPECT_TRUE(log().contains(QStringLiteral("Cannot write config.dat")));
    // The save goes on to stats.dat after config.dat fails.
    EXPECT_TRUE(QFile::exists(fx.path(QStringLiteral("stats.dat"))));
}

// --- records cut short ------------------------------------------------------------------------

TEST_F(SettingsTest, RecordCutBeforeTheSkinKeepsWhatWasReadAndCountsAsDamaged)
{
    ConfigRecord stored = storedUserRecord();
    const QByteArray full = encodeConfigRecord(stored);
    // SmtpServer, Pop3Server, UserName and the first byte of Password's length.
    const qsizetype cut = 2 + stored.SmtpServer.size() + 2 + stored.Pop3Server.size() + 2 + stored.UserName.size() + 1;
    fx.writeFile(QStringLiteral("config.dat"), full.left(cut));
    EXPECT_FALSE(loadSettings(ctx));
    EXPECT_EQ(ctx.config.SmtpServer, stored.SmtpServer);
    EXPECT_EQ(ctx.config.Pop3Server, stored.Pop3Server);
    EXPECT_EQ(ctx.config.UserName, stored.UserName);
    // The password, whose length is cut in half, is read as empty.
    EXPECT_EQ(ctx.config.Password, QString());
    // The fields after the cut come from the first record for the first skin.
    ConfigRecord first = firstRecord(QStringLiteral("RororereVorid"));
    EXPECT_EQ(ctx.config.CheckInterval, first.CheckInterval);
    EXPECT_EQ(ctx.config.DnsblThreshold, 30);
    EXPECT_EQ(ctx.config.MaxNewMessages, 30);
    EXPECT_EQ(ctx.config.DnsblAction, 1); // the first record's: sequester
    EXPECT_EQ(ctx.config.Pop3LocalPort, QStringLiteral("1110"));
    EXPECT_EQ(ctx.config.SkinName, QStringLiteral("RororereVorid"));
    EXPECT_EQ(ctx.config.MonitorWidth, 400);
    EXPECT_EQ(ctx.config.LartAddress, placeholderLartAddress);
    EXPECT_EQ(ctx.dialog.pop3Server, stored.Pop3Server);
    // The log tells how many fields were read and how many the record has.
    EXPECT_TRUE(log().contains(QStringLiteral("config.dat is damaged: it ends after 3 of its 46 fields.")));
}

TEST_F(SettingsTest, RecordCutAfterTheSkinKeepsTheSkinAndTakesDefaultsForTheRest)
{
    ConfigRecord stored = storedUserRecord();
    const QByteArray full = encodeConfigRecord(stored);
    // indexOf finds the skin name's start; adding its 9 characters gives the byte where it ends.
    const qsizetype skinEnd = full.indexOf("Deep Blue") + 9;
    fx.writeFile(QStringLiteral("config.dat"), full.left(skinEnd + 4)); // ConfigForm width and height
    EXPECT_FALSE(loadSettings(ctx));
    EXPECT_EQ(ctx.config.SkinName, QStringLiteral("Deep Blue"));
    EXPECT_EQ(ctx.run.currentSkin, QStringLiteral("Deep Blue"));
    // The sizes read from the file are kept, even a 0, because the skin name passes.
    EXPECT_EQ(ctx.config.ConfigFormWidth, 0); // as stored
    // Fields past the cut take their defaults.
    EXPECT_EQ(ctx.config.MonitorWidth, 400);
    EXPECT_EQ(ctx.config.LartAddress, placeholderLartAddress);
    EXPECT_EQ(ctx.config.SpamCopUrl, placeholderSpamCopUrl);
    // Fields before the skin keep their stored values.
    EXPECT_EQ(ctx.config.DnsblThreshold, stored.DnsblThreshold);
    EXPECT_EQ(ctx.config.CheckInterval, 5);
    EXPECT_TRUE(log().contains(QStringLiteral("config.dat is damaged")));
}

TEST_F(SettingsTest, FileTooShortForItsFirstFieldIsAFirstRun)
{
    // An empty file, one lone byte, and a length of 5 with only 2 bytes after it.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("\x05"), QByteArray("\x05\x00" "ab", 4)}) {
        fx.writeFile(QStringLiteral("config.dat"), bytes);
        Context run(fx.dir.path(), &fx.prompts);
        // A file too short for its first field counts as a first run, and the load gives true.
        EXPECT_TRUE(loadSettings(run)) << bytes.size();
        EXPECT_EQ(run.config, firstRecord(run.run.currentSkin));
    }
}

// --- show and take ----------------------------------------------------------------------------

struct ShowCase {
    // A change to make in the record before showSettings, and a check on the dialog afterwards.
    const char *name;
    std::function<void(ConfigRecord &)> set;
    std::function<bool(const DialogValues &)> check;
};

TEST_F(SettingsTest, ShowSettingsSelectsTheButtonsOfTheRecord)
{
    // Yes/no fields show yes for -1 and no for 1, but ToolTips shows on for 1. The actions show
    // Sequester for 1 and Delete for 0 and 3. Any nonzero FilterOrder selects choice2. A value
    // that is not in the dialog's list leaves the new dialog's selection: 35 leaves 30, 15 leaves
    // 30, 0 leaves 10 and 4 leaves 3. Texts are shown untrimmed.
    const ShowCase cases[] = {
        {"yes is -1", [](ConfigRecord &r) { r.FilterScripts = -1; }, [](const DialogValues &d) { return d.filterScripts; }},
        {"1 is no", [](ConfigRecord &r) { r.FilterOffsite = 1; }, [](const DialogValues &d) { return !d.filterOffsite; }},
        {"debug", [](ConfigRecord &r) { r.DebugMode = -1; }, [](const DialogValues &d) { return d.debugMode; }},
        {"auto add", [](ConfigRecord &r) { r.AutoAddReceivers = -1; }, [](const DialogValues &d) { return d.autoAddReceivers; }},
        {"sequester is 1", [](ConfigRecord &r) { r.DnsblAction = 1; }, [](const DialogValues &d) { return d.dnsblSequester; }},
        {"0 is delete", [](ConfigRecord &r) { r.WordAction = 0; }, [](const DialogValues &d) { return !d.wordSequester; }},
        {"3 is delete", [](ConfigRecord &r) { r.BlacklistAction = 3; }, [](const DialogValues &d) { return !d.blacklistSequester; }},
        {"order 1", [](ConfigRecord &r) { r.FilterOrder = 1; }, [](const DialogValues &d) { return d.choice2; }},
        {"order -5", [](ConfigRecord &r) { r.FilterOrder = -5; }, [](const DialogValues &d) { return d.choice2; }},
        {"tooltips 1", [](ConfigRecord &r) { r.ToolTips = 1; }, [](const DialogValues &d) { return d.toolTipsOn; }},
        {"tooltips 0", [](ConfigRecord &r) { r.ToolTips = 0; }, [](const DialogValues &d) { return !d.toolTipsOn; }},
        {"no limit", [](ConfigRecord &r) { r.MaxNewMessages = 9999; }, [](const DialogValues &d) { return d.maxNewMessages == 9999; }},
        {"max 35 keeps 30", [](ConfigRecord &r) { r.MaxNewMessages = 35; }, [](const DialogValues &d) { return d.maxNewMessages == 30; }},
        {"threshold 100", [](ConfigRecord &r) { r.DnsblThreshold = 100; }, [](const DialogValues &d) { return d.dnsblThreshold == 100; }},
        {"threshold 15 keeps 30", [](ConfigRecord &r) { r.DnsblThreshold = 15; }, [](const DialogValues &d) { return d.dnsblThreshold == 30; }},
        {"word 0 keeps 10", [](ConfigRecord &r) { r.WordThreshold = 0; }, [](const DialogValues &d) { return d.wordThreshold == 10; }},
        {"interval 30", [](ConfigRecord &r) { r.CheckInterval = 30; }, [](const DialogValues &d) { return d.checkInterval == 30; }},
        {"interval 4 keeps 3", [](ConfigRecord &r) { r.CheckInterval = 4; }, [](const DialogValues &d) { return d.checkInterval == 3; }},
        {"texts", [](ConfigRecord &r) { r.UserName = QStringLiteral(" u "); r.LartAddress = QStringLiteral("l"); },
         [](const DialogValues &d) { return d.userName == QStringLiteral(" u ") && d.lartAddress == QStringLiteral("l"); }},
    };
    for (const auto &c : cases) {
        // A fresh Context for each case, so fields that the case does not set keep their
        // new-dialog values.
        Context run(fx.dir.path(), &fx.prompts);
        c.set(run.config);
        showSettings(run);
        EXPECT_TRUE(c.check(run.dialog)) << c.name;
    }
}

TEST_F(SettingsTest, TakeSettingsMapsEveryControl)
{
    DialogValues &d = ctx.dialog;
    d.smtpServer = QStringLiteral("s");
    d.pop3Server = QStringLiteral("p");
    d.userName = QStringLiteral("u");
    d.password = QStringLiteral("pw");
    d.pop3LocalPort = QStringLiteral(" 2110 "); // not empty after trimming: taken as it stands
    d.pop3ServerPort = QStringLiteral("995");
    d.smtpLocalPort = QStringLiteral("2025");
    d.smtpServerPort = QStringLiteral("587");
    d.checkInterval = 10;
    d.dnsblThreshold = 80;
    d.wordThreshold = 90;
    d.maxNewMessages = 9999;
    d.filterScripts = true;
    d.filterOffsite = false;
    d.autoAddReceivers = true;
    d.debugMode = true;
    d.dnsblSequester = true;
    d.wordSequester = false;
    d.blacklistSequester = true;
    d.choice2 = true;
    d.toolTipsOn = true;
    d.lartAddress = QStringLiteral("l@example.org");
    d.spamCopUrl = QStringLiteral("https://s");
    // Counts the minuteTimerRestart signals that the taking emits.
    QSignalSpy restarts(&ctx, &Context::minuteTimerRestart);
    takeSettings(ctx);
    const ConfigRecord &r = ctx.config;
    EXPECT_EQ(r.SmtpServer, QStringLiteral("s"));
    EXPECT_EQ(r.Pop3Server, QStringLiteral("p"));
    EXPECT_EQ(r.UserName, QStringLiteral("u"));
    EXPECT_EQ(r.Password, QStringLiteral("pw"));
    EXPECT_EQ(r.Pop3LocalPort, QStringLiteral(" 2110 "));
    EXPECT_EQ(r.Pop3ServerPort, QStringLiteral("995"));
    EXPECT_EQ(r.SmtpLocalPort, QStringLiteral("2025"));
    EXPECT_EQ(r.SmtpServerPort, QStringLiteral("587"));
    EXPECT_EQ(r.CheckInterval, 10);
    EXPECT_EQ(r.DnsblThreshold, 80);
    EXPECT_EQ(r.WordThreshold, 90);
    EXPECT_EQ(r.MaxNewMessages, 9999);
    // A yes is taken as -1 and a no as 0.
    EXPECT_EQ(r.FilterScripts, -1);
    EXPECT_EQ(r.FilterOffsite, 0);
    EXPECT_EQ(r.AutoAddReceivers, -1);
    EXPECT_EQ(r.DebugMode, -1);
    // Sequester is taken as 1, Delete as 2.
    EXPECT_EQ(r.DnsblAction, 1);
    EXPECT_EQ(r.WordAction, 2);
    EXPECT_EQ(r.BlacklistAction, 1);
    // choice2 is taken as FilterOrder 1.
    EXPECT_EQ(r.FilterOrder, 1);
    EXPECT_EQ(r.ToolTips, -1);
    EXPECT_EQ(r.LartAddress, QStringLiteral("l@example.org"));
    EXPECT_EQ(r.SpamCopUrl, QStringLiteral("https://s"));
    // Setting the check interval restarts the countdown.
    EXPECT_EQ(restarts.count(), 1);
    EXPECT_EQ(ctx.run.minutesPerCheck, 10);
    // The countdown starts again from the full new interval.
    EXPECT_EQ(ctx.run.minutesLeft, 10);
}

TEST_F(SettingsTest, ShowThenTakeGivesTheRecordBack)
{
    ConfigRecord r = storedUserRecord();
    r.FilterScripts = -1;
    r.ToolTips = -1;
    r.FilterOrder = 1;
    ctx.config = r;
    showSettings(ctx);
    // The record is cleared, so every value checked below comes from the dialog alone.
    ctx.config = ConfigRecord{};
    takeSettings(ctx);
    EXPECT_EQ(ctx.config.Pop3Server, r.Pop3Server);
    EXPECT_EQ(ctx.config.CheckInterval, r.CheckInterval);
    EXPECT_EQ(ctx.config.DnsblThreshold, r.DnsblThreshold);
    EXPECT_EQ(ctx.config.WordThreshold, r.WordThreshold);
    EXPECT_EQ(ctx.config.MaxNewMessages, r.MaxNewMessages);
    EXPECT_EQ(ctx.config.WordAction, r.WordAction);
    EXPECT_EQ(ctx.config.BlacklistAction, r.BlacklistAction);
    EXPECT_EQ(ctx.config.FilterScripts, -1);
    EXPECT_EQ(ctx.config.ToolTips, -1);
    EXPECT_EQ(ctx.config.FilterOrder, 1);
    EXPECT_EQ(ctx.config.SmtpLocalPort, r.SmtpLocalPort);
    EXPECT_EQ(ctx.config.SpamCopUrl, r.SpamCopUrl);
}

// The configuration dialog's "Exit": the values reach the record, no file is written, and the list
// edits not saved since go with the dialog.
TEST_F(SettingsTest, LeavingTheConfigurationTakesTheValuesWritesNothingAndDropsUnsavedListEdits)
{
    writeRecord(storedUserRecord());
    ASSERT_FALSE(loadSettings(ctx));
    // Reads the DNSBL lists into the dialog's in-use and pick lists.
    readDnsblLists(ctx);
    const QByteArray config = fx.readFile(QStringLiteral("config.dat"));
    const QByteArray lists = fx.readFile(QStringLiteral("BLs.dat"));
    const QStringList inUse = ctx.dialog.dnsblInUse;
    ASSERT_FALSE(inUse.isEmpty());

    ctx.dialog.checkInterval = 10;
    ctx.dialog.pop3Server = QStringLiteral("pop.changed.test");
    // An unsaved list edit: the first list in use moves to the pick list.
    ctx.dialog.dnsblPick.append(ctx.dialog.dnsblInUse.takeFirst());
    leaveConfiguration(ctx);

    EXPECT_EQ(ctx.config.Pop3Server, QStringLiteral("pop.changed.test"));
    EXPECT_EQ(ctx.config.CheckInterval, 10);
    EXPECT_EQ(ctx.run.minutesLeft, 10) << "the countdown restarts at the new interval";
    // Neither config.dat nor BLs.dat changed on leaving.
    EXPECT_EQ(fx.readFile(QStringLiteral("config.dat")), config);
    EXPECT_EQ(fx.readFile(QStringLiteral("BLs.dat")), lists);
    // The in-use list is back as it was read, without the move.
    EXPECT_EQ(ctx.dialog.dnsblInUse, inUse) << "the list edit went with the dialog";
}

// --- the password in the file -----------------------------------------------------------------

TEST_F(SettingsTest, ClearPasswordIsUsedAndWrittenProtectedAtTheNextSave)
{
    writeRecord(storedUserRecord()); // Password "clear-secret" in clear, as older files hold it
    auto run = restart();
    EXPECT_EQ(run->config.Password, QStringLiteral("clear-secret"));
    EXPECT_EQ(run->dialog.password, QStringLiteral("clear-secret"));
    saveSettings(*run);

    const QByteArray file = fx.readFile(QStringLiteral("config.dat"));
    // The password is not in the file in clear.
    EXPECT_FALSE(file.contains("clear-secret"));
    // The record's password field holds the sealed form.
    EXPECT_TRUE(isProtectedPassword(storedRecord().Password));
    EXPECT_EQ(run->config.Password, QStringLiteral("clear-secret")); // memory keeps it in clear

    auto again = restart();
    // The next start opens the sealed password with the same key.
    EXPECT_EQ(again->config.Password, QStringLiteral("clear-secret"));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(SettingsTest, PasswordThatCannotBeRecoveredIsToldTakenAsEmptyAndKeptAsStored)
{
    writeRecord(storedUserRecord());
    auto run = restart();
    saveSettings(*run);
    const QString sealed = storedRecord().Password;
    ASSERT_TRUE(isProtectedPassword(sealed));
    // The key goes away (another account, a new home folder), for two starts that each save.
    const QString key = passwordKeyPath();
    // Moves the key aside, so the sealed password cannot be opened.
    ASSERT_TRUE(QFile::rename(key, key + QStringLiteral(".away")));
    for (int start = 0; start < 2; ++start) {
        // The prompt is expected once for each start; its message names the key file.
        fx.prompts.expect(QStringLiteral("The stored POP3 password cannot be opened: ") + QStringLiteral("the key file ") +
                          key);
        auto again = restart();
        // A password that cannot be opened is taken as empty.
        EXPECT_EQ(again->config.Password, QString());
        EXPECT_EQ(again->dialog.password, QString());
        saveSettings(*again);
        saveSettings(*again);
        EXPECT_EQ(storedRecord().Password, sealed) << "start " << start << ": the stored password is kept";
        EXPECT_FALSE(QFile::exists(key)) << "no new key is made for a password nobody entered";
    }
    // One prompt for each of the two starts, however often each one saved.
    EXPECT_EQ(fx.prompts.asked.size(), 2) << "told once a start";
    const QString logged = log();
    EXPECT_TRUE(logged.contains(QStringLiteral("The stored POP3 password cannot be used"))) << logged.toStdString();
    // The log names the problem without the password.
    EXPECT_FALSE(logged.contains(QStringLiteral("clear-secret")));

    // The key comes back: the password works again.
    ASSERT_TRUE(QFile::rename(key + QStringLiteral(".away"), key));
    auto back = restart();
    EXPECT_EQ(back->config.Password, QStringLiteral("clear-secret"));
    // Every expected prompt was shown.
    fx.prompts.verifyAllAsked();
}

TEST_F(SettingsTest, ANewPasswordReplacesOneThatCouldNotBeOpened)
{
    writeRecord(storedUserRecord());
    auto run = restart();
    saveSettings(*run);
    // Removing the key makes the sealed password impossible to open.
    ASSERT_TRUE(QFile::remove(passwordKeyPath()));
    fx.prompts.expect(QStringLiteral("The stored POP3 password cannot be opened"));
    auto again = restart();
    // A password typed in the dialog is sealed anew, with a new key.
    again->dialog.password = QStringLiteral("brand-new");
    saveSettings(*again);
    auto third = restart();
    EXPECT_EQ(third->config.Password, QStringLiteral("brand-new"));
    fx.prompts.verifyAllAsked();
}

TEST_F(SettingsTest, PasswordIsLeftOutWhenNoKeyCanBeMade)
{
    ASSERT_TRUE(loadSettings(ctx));
    ctx.dialog.password = QStringLiteral("never-in-clear");
    // A file where the key's folder should be.
    QFile blocker(QDir(home.path()).filePath(QStringLiteral("ostrela")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The save cannot make a key folder, so it cannot seal the password.
    saveSettings(ctx);
    EXPECT_FALSE(fx.readFile(QStringLiteral("config.dat")).contains("never-in-clear"));
    // The password field is stored empty rather than in clear, and the failure is logged.
    EXPECT_EQ(storedRecord().Password, QString());
    EXPECT_TRUE(log().contains(QStringLiteral("The POP3 password was not saved")));
    // The run keeps the typed password in memory.
    EXPECT_EQ(ctx.config.Password, QStringLiteral("never-in-clear"));
}
