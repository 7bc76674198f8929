#include "settings/Settings.h"

#include "base/FileReplace.h"
#include "settings/Options.h"
#include "settings/PasswordProtection.h"
#include "base/Prompts.h"
#include "settings/Statistics.h"
#include "settings/Context.h"
#include "base/EventLog.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace ostrela {

const QString placeholderLartAddress = QStringLiteral("your.address@example.com");
// A personal reporting address begins with "https://www.spamcop.net/sc?id=" followed by the user's
// code, so the placeholder carries a code no real one has: the editor tests "begins with".
const QString placeholderSpamCopUrl = QStringLiteral("https://www.spamcop.net/sc?id=YOUR-ID");
const QString defaultSkinName = QStringLiteral("RororereVorid");
const QString defaultPop3LocalPort = QStringLiteral("1110");
const QString defaultSmtpLocalPort = QStringLiteral("1025");
const QString defaultPop3ServerPort = QStringLiteral("110");
const QString defaultSmtpServerPort = QStringLiteral("25");

namespace {

const QString kConfigFile = QStringLiteral("config.dat");
const QString kCrLf = QStringLiteral("\r\n");

constexpr std::array<qint16, 7> kIntervalButtons = {1, 2, 3, 5, 10, 15, 30};
constexpr std::array<qint16, 10> kPercentButtons = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
constexpr std::array<double, 11> kMaxNewButtons = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 9999};

template<typename T, std::size_t N>
void selectIfCarried(T &selection, T value, const std::array<T, N> &buttons)
{
    if (std::find(buttons.begin(), buttons.end(), value) != buttons.end())
        selection = value;
}

void resetPortUnlessDigits(QString &field, const QString &fallback)
{
    if (!isAllDigits(field))
        field = fallback;
}

void takePort(QString &box, QString &field, const QString &fallback)
{
    if (box.trimmed().isEmpty())
        box = fallback;
    field = box;
}

qint16 yesNo(bool yes) { return yes ? -1 : 0; }
qint16 action(bool sequester) { return sequester ? 1 : 2; }

void applyDamagedSizes(ConfigRecord &r)
{
    r.ConfigFormWidth = r.ConfigFormHeight = r.EditorWidth = r.EditorHeight = 500;
    r.MonitorWidth = r.MonitorHeight = r.BrowserWidth = r.BrowserHeight = 400;
}

void recordToDialog(ConfigRecord &r, DialogValues &d)
{
    d.smtpServer = r.SmtpServer;
    d.pop3Server = r.Pop3Server;
    d.userName = r.UserName;
    d.password = r.Password;

    resetPortUnlessDigits(r.Pop3LocalPort, defaultPop3LocalPort);
    resetPortUnlessDigits(r.Pop3ServerPort, defaultPop3ServerPort);
    resetPortUnlessDigits(r.SmtpLocalPort, defaultSmtpLocalPort);
    resetPortUnlessDigits(r.SmtpServerPort, defaultSmtpServerPort);
    d.pop3LocalPort = r.Pop3LocalPort;
    d.pop3ServerPort = r.Pop3ServerPort;
    d.smtpLocalPort = r.SmtpLocalPort;
    d.smtpServerPort = r.SmtpServerPort;

    selectIfCarried(d.checkInterval, r.CheckInterval, kIntervalButtons);
    selectIfCarried(d.dnsblThreshold, r.DnsblThreshold, kPercentButtons);
    selectIfCarried(d.wordThreshold, r.WordThreshold, kPercentButtons);
    selectIfCarried(d.maxNewMessages, r.MaxNewMessages, kMaxNewButtons);

    d.filterScripts = r.FilterScripts == -1;
    d.filterOffsite = r.FilterOffsite == -1;
    d.autoAddReceivers = r.AutoAddReceivers == -1;
    d.debugMode = r.DebugMode == -1;

    d.dnsblSequester = r.DnsblAction == 1;
    d.wordSequester = r.WordAction == 1;
    d.blacklistSequester = r.BlacklistAction == 1;

    d.choice2 = r.FilterOrder != 0;
    d.lartAddress = r.LartAddress;
    d.spamCopUrl = r.SpamCopUrl;
    d.toolTipsOn = r.ToolTips != 0;
}

void optionsToDialog(const OptionsRecord &o, DialogValues &d)
{
    d.pop3Tls = o.pop3Tls;
    d.smtpTls = o.smtpTls;
    d.pop3Certificate = o.pop3Certificate;
    d.smtpCertificate = o.smtpCertificate;
    d.dnsblIPv6 = o.dnsblIPv6;
    d.notifyWaiting = o.notifyWaiting;
}

void dialogToOptions(const DialogValues &d, OptionsRecord &o)
{
    o.pop3Tls = d.pop3Tls;
    o.smtpTls = d.smtpTls;
    o.pop3Certificate = d.pop3Certificate.trimmed();
    o.smtpCertificate = d.smtpCertificate.trimmed();
    o.dnsblIPv6 = d.dnsblIPv6;
    o.notifyWaiting = d.notifyWaiting;
}

void dialogToRecord(DialogValues &d, ConfigRecord &r)
{
    r.SmtpServer = d.smtpServer;
    r.Pop3Server = d.pop3Server;
    r.UserName = d.userName;
    r.Password = d.password;
    takePort(d.pop3LocalPort, r.Pop3LocalPort, defaultPop3LocalPort);
    takePort(d.pop3ServerPort, r.Pop3ServerPort, defaultPop3ServerPort);
    takePort(d.smtpLocalPort, r.SmtpLocalPort, defaultSmtpLocalPort);
    takePort(d.smtpServerPort, r.SmtpServerPort, defaultSmtpServerPort);

    r.CheckInterval = d.checkInterval;

    r.FilterScripts = yesNo(d.filterScripts);
    r.FilterOffsite = yesNo(d.filterOffsite);
    r.AutoAddReceivers = yesNo(d.autoAddReceivers);
    r.DebugMode = yesNo(d.debugMode);
    r.DnsblThreshold = d.dnsblThreshold;
    r.WordThreshold = d.wordThreshold;
    r.MaxNewMessages = d.maxNewMessages;
    r.DnsblAction = action(d.dnsblSequester);
    r.WordAction = action(d.wordSequester);
    r.BlacklistAction = action(d.blacklistSequester);
    r.FilterOrder = d.choice2 ? 1 : 0;
    r.ToolTips = yesNo(d.toolTipsOn);
    r.LartAddress = d.lartAddress;
    r.SpamCopUrl = d.spamCopUrl;
}

// The record a first run starts from, before the dialog has seen it. The placeholders go in here so the
// boxes show them and the take keeps them.
// Every number 0 and every text empty, but for what must not be lost or wrongly assumed: a first
// record rejects nothing unseen (the three actions sequester, as the setup wizard's own terms
// advise; a 0 would select "Delete"), and the receivers of the user's own mail are trusted (the
// switch starts on Yes).
ConfigRecord firstRecordBeforeDialog()
{
    ConfigRecord r;
    r.DnsblAction = r.WordAction = r.BlacklistAction = 1;
    r.AutoAddReceivers = -1;
    r.LartAddress = placeholderLartAddress;
    r.SpamCopUrl = placeholderSpamCopUrl;
    return r;
}

// A first record with an empty SkinName would count as damaged at every later start and lose the
// user's window sizes and complaint address each time; it carries the skin in use instead. Its
// window sizes stay 0 (each window then takes its own design size).
void finishFirstRecord(ConfigRecord &r, const QString &currentSkin)
{
    r.SkinName = currentSkin;
}

// Repairs of a record read from the file, in the order of the load.
void repairRecord(Context &ctx)
{
    ConfigRecord &r = ctx.config;
    if (isCleanText(r.SkinName)) {
        ctx.run.currentSkin = r.SkinName;
    } else {
        ctx.run.currentSkin = defaultSkinName;
        r.SkinName = defaultSkinName;
        applyDamagedSizes(r);
        r.LartAddress = placeholderLartAddress;
    }
    if (!isCleanText(r.SpamCopUrl))
        r.SpamCopUrl = placeholderSpamCopUrl;
    // The control panel has thirteen logo pictures; any other index shows the first.
    if (r.LogoIndex < 0 || r.LogoIndex > 12)
        r.LogoIndex = 0;
}

void recoverPassword(Context &ctx)
{
    QString error;
    if (const auto clear = unprotectPassword(ctx.config.Password, &error)) {
        ctx.config.Password = *clear;
        return;
    }
    ctx.run.unopenedPassword = ctx.config.Password;
    ctx.config.Password.clear();
    ctx.log().write(QStringLiteral("The stored POP3 password cannot be used (%1); it is taken as empty until it is "
                                 "entered again, and kept as stored.").arg(error) + kCrLf);
    // Once a run, at the load: every later save keeps the stored text without asking again.
    ctx.prompts().message(QStringLiteral("Ostrela"),
                          QStringLiteral("The stored POP3 password cannot be opened: %1.\r\n\r\nIt is kept as it is "
                                         "stored. Restore that key file, or enter the password again in the "
                                         "configuration.").arg(error),
                          Prompts::Icon::Warning);
}

// What config.dat gets for the password: the password sealed with the key; while no new password
// has been entered since a load that could not open the stored one, that stored text unchanged.
QString passwordToStore(Context &ctx)
{
    if (ctx.config.Password.isEmpty() && !ctx.run.unopenedPassword.isEmpty())
        return ctx.run.unopenedPassword;
    QString error;
    if (const auto sealed = protectPassword(ctx.config.Password, &error)) {
        ctx.run.unopenedPassword.clear();
        return *sealed;
    }
    // Never store the password in clear; without a key the new one is left out of the file.
    ctx.log().write(QStringLiteral("The POP3 password was not saved: %1.").arg(error) + kCrLf);
    return ctx.run.unopenedPassword;
}

// True when the file held a usable record (whole or cut short); false when it held too little to be
// anything but a first run. A record cut short takes, for what it lacks, the values of a first record
// (with the damaged-record sizes and placeholders), so nothing half-set is used; a missing SkinName
// makes it damaged as usual.
bool readStoredRecord(Context &ctx, const QByteArray &bytes)
{
    ConfigRecord base = firstRecord(ctx.run.currentSkin);
    base.SkinName.clear();
    applyDamagedSizes(base);
    const ConfigDecodeResult decoded = decodeConfigRecordOver(bytes, base);
    if (decoded.fieldsRead == 0)
        return false;
    ctx.config = decoded.record;
    if (!decoded.complete) {
        ctx.log().write(QStringLiteral("config.dat is damaged: it ends after %1 of its %2 fields. The missing "
                                     "settings take their defaults.")
                              .arg(decoded.fieldsRead)
                              .arg(configRecordFieldCount) + kCrLf);
    }
    return true;
}

// The dialog is filled from the empty record and read back as it stands.
void startFirstRun(Context &ctx)
{
    ctx.config = firstRecordBeforeDialog();
    showSettings(ctx);
    takeSettings(ctx);
    finishFirstRecord(ctx.config, ctx.run.currentSkin);
    // An options.dat left from an earlier installation keeps its choices.
    readOptions(ctx);
    optionsToDialog(ctx.options, ctx.dialog);
}

} // namespace

bool isCleanText(const QString &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\r' || c == u'\n' || (c.unicode() >= 32 && c.unicode() <= 126);
    });
}

bool isAllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void showSettings(Context &ctx)
{
    recordToDialog(ctx.config, ctx.dialog);
    optionsToDialog(ctx.options, ctx.dialog);
}

void takeSettings(Context &ctx)
{
    dialogToRecord(ctx.dialog, ctx.config);
    dialogToOptions(ctx.dialog, ctx.options);
    ctx.setCheckInterval(ctx.config.CheckInterval);
}

void leaveConfiguration(Context &ctx)
{
    takeSettings(ctx);
    // The lists belonged to the dialog: edits not saved since are dropped with it.
    ctx.dialog.dnsblInUse.clear();
    ctx.dialog.dnsblPick.clear();
    readDnsblLists(ctx);
}

ConfigRecord firstRecord(const QString &currentSkin)
{
    DialogValues dialog;
    ConfigRecord r = firstRecordBeforeDialog();
    recordToDialog(r, dialog);
    dialogToRecord(dialog, r);
    finishFirstRecord(r, currentSkin);
    return r;
}

bool loadSettings(Context &ctx)
{
    ctx.run.settingsLoading = true;
    bool firstRun = true;
    const QString path = ctx.path(kConfigFile);
    if (QFile::exists(path)) {
        QByteArray bytes;
        QString error;
        if (!readWholeFile(path, &bytes, &error))
            ctx.log().write(QStringLiteral("Cannot read config.dat: %1").arg(error) + kCrLf);
        firstRun = !readStoredRecord(ctx, bytes);
        if (!firstRun) {
            recoverPassword(ctx);
            repairRecord(ctx);
            readOptions(ctx);
            showSettings(ctx);
        }
    }
    if (firstRun)
        startFirstRun(ctx);

    if (ctx.config.CheckInterval == 0)
        ctx.config.CheckInterval = 3;
    ctx.setCheckInterval(ctx.config.CheckInterval);
    readStats(ctx);
    readDnsblLists(ctx);
    ctx.run.settingsLoading = false;
    return firstRun;
}

void saveSettings(Context &ctx)
{
    if (ctx.run.settingsLoading)
        return;
    takeSettings(ctx);

    ConfigRecord stored = ctx.config;
    stored.Password = passwordToStore(ctx);
    QString error;
    if (!replaceRecordFile(ctx.path(kConfigFile), encodeConfigRecord(stored), &error))
        ctx.log().write(QStringLiteral("Cannot write config.dat: %1").arg(error) + kCrLf);
    writeOptions(ctx);
    writeStats(ctx);
    writeDnsblLists(ctx);
    emit ctx.settingsSaved();
}

} // namespace ostrela
