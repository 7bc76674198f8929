// Single settings set by their names from text, taking only what the configuration dialog offers.

#include "settings/FieldSetting.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ostrela;

namespace {

// One row of the table: a setting name and the text given for it, with a check the dialog values
// must pass once the text is taken, or no check when the text must be refused.
struct FieldCase {
    const char *name;
    const char *value;
    std::function<bool(const DialogValues &)> holds; // null: refused, the values stay as they were
};

class FieldSetting : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldSetting, TakesWhatTheDialogOffersAndNothingElse)
{
    // Each row runs on a fresh DialogValues, so one row's outcome never reaches another.
    const FieldCase &c = GetParam();
    DialogValues d;
    // A copy taken before the call, so that a refused text can be shown to change nothing by
    // comparing whole DialogValues with ==.
    const DialogValues before = d;
    QString error;
    // On refusal the error text carries the reason; it is printed with any failure so that the
    // row's cause shows.
    const bool taken = setSettingsField(d, QString::fromLatin1(c.name), QString::fromLatin1(c.value), &error);
    // bool(c.holds) is true only for rows that carry a check, so the kind of row alone decides
    // whether the text must be taken.
    EXPECT_EQ(taken, bool(c.holds)) << c.name << "=" << c.value << ": " << error.toStdString();
    if (c.holds) {
        EXPECT_TRUE(c.holds(d)) << c.name << "=" << c.value;
    } else {
        // A refusal must leave every field as it was, not just the named one.
        EXPECT_TRUE(d == before) << "a refused value changes nothing";
        EXPECT_FALSE(error.isEmpty());
    }
}

// The rows show that names match in any letter case ("maxnewmessages"), that "No Limit" is taken
// as 9999 and "60%" as 60, that a server name is trimmed, and that a value is refused when it is
// outside the dialog's choices (35, 1000, 4, port 0, 65536, -1, "SSL", "2", "maybe", FilterOrder
// 3), when a server name is empty or has a space inside, and when the name is unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldSetting,
    ::testing::Values(
        FieldCase{"MaxNewMessages", "100", [](const DialogValues &d) { return d.maxNewMessages == 100; }},
        FieldCase{"maxnewmessages", "No Limit", [](const DialogValues &d) { return d.maxNewMessages == 9999; }},
        FieldCase{"MaxNewMessages", "35", nullptr},
        FieldCase{"MaxNewMessages", "1000", nullptr},
        FieldCase{"CheckInterval", "15", [](const DialogValues &d) { return d.checkInterval == 15; }},
        FieldCase{"CheckInterval", "4", nullptr},
        FieldCase{"DnsblThreshold", "60%", [](const DialogValues &d) { return d.dnsblThreshold == 60; }},
        FieldCase{"WordThreshold", "0", nullptr},
        FieldCase{"Pop3Server", " pop.example.org ", [](const DialogValues &d) { return d.pop3Server == "pop.example.org"; }},
        FieldCase{"Pop3Server", "", nullptr},
        FieldCase{"SmtpServer", "smtp example", nullptr},
        FieldCase{"UserName", "joe", [](const DialogValues &d) { return d.userName == "joe"; }},
        FieldCase{"Pop3ServerPort", "995", [](const DialogValues &d) { return d.pop3ServerPort == "995"; }},
        FieldCase{"SmtpLocalPort", "0", nullptr},
        FieldCase{"Pop3LocalPort", "65536", nullptr},
        FieldCase{"Pop3LocalPort", "-1", nullptr},
        FieldCase{"Pop3Tls", "starttls", [](const DialogValues &d) { return d.pop3Tls == TlsMode::StartTls; }},
        FieldCase{"SmtpTls", "SSL", nullptr},
        FieldCase{"DnsblAction", "Delete", [](const DialogValues &d) { return !d.dnsblSequester; }},
        FieldCase{"BlacklistAction", "sequester", [](const DialogValues &d) { return d.blacklistSequester; }},
        FieldCase{"WordAction", "2", nullptr},
        FieldCase{"AutoAddReceivers", "Yes", [](const DialogValues &d) { return d.autoAddReceivers; }},
        FieldCase{"DebugMode", "maybe", nullptr},
        FieldCase{"ToolTips", "On", [](const DialogValues &d) { return d.toolTipsOn; }},
        FieldCase{"FilterOrder", "2", [](const DialogValues &d) { return d.choice2; }},
        FieldCase{"FilterOrder", "3", nullptr},
        FieldCase{"LartAddress", "abuse@example.org", [](const DialogValues &d) { return d.lartAddress == "abuse@example.org"; }},
        // Never from a command line: other users and the shell's history would see it.
        FieldCase{"Password", "secret", nullptr},
        FieldCase{"NoSuchSetting", "1", nullptr}),
    [](const auto &info) { return std::to_string(info.index) + "_" + info.param.name; });

} // namespace

TEST(FieldSettingNames, EveryNameIsTaken)
{
    // Each offered name gets an empty text. The text may be refused, but the error must never say
    // the name is unknown, so the list of names and the setter agree.
    for (const QString &name : settableFieldNames()) {
        DialogValues d;
        QString error;
        setSettingsField(d, name, QString(), &error);
        EXPECT_FALSE(error.contains(QStringLiteral("no setting named"))) << name.toStdString();
    }
    // Password is refused by the setter and is also left out of the offered names.
    EXPECT_FALSE(settableFieldNames().contains(QStringLiteral("Password")));
}
