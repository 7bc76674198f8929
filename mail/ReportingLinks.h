#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ostrela::reporting {

// The research and reporting entries of the complaint editor's "Special" menu: the checks each
// makes, in order, and the page each opens. A text from the user becomes part of an address only
// percent-encoded, so no selection can change the page or the query it asks for.

enum class Entry {
    SpamhausLookup, // "DNSBL Lookup" > "Spamhaus": the Spamhaus lookup page of the selected address
    SpamCopLookup,  // "DNSBL Lookup" > "SpamCop": the SpamCop blocking list's page of the selected address
    ReportSpamCop,  // "LARTing Functions" > "Report" > "Spamcop": the user's SpamCop reporting address
    ApplySpamCop,   // "LARTing Functions" > "Apply" > "SpamCop": SpamCop's page on its free reporting service
    ApplyHelp,      // "LARTing Functions" > "Apply" > "Help": a message on the addresses the services want
    AbuseContact,   // "LARTing Functions" > "Abuse Contact Lookup": the RDAP record of an address or domain
    Whois,          // the whois window with the selection as its query
    Research,       // the blacklist tester on the header of the open message file
    EditWordLists,  // single.txt, then near.txt, in the desktop's program for them
    Update,         // the page on updates, titled with the running version
};

struct Page {
    QString title;
    QUrl address;
};

// What a query takes from selected text: its first line, trimmed of blanks.
QString queryText(const QString &selection);

// The message of the first check of `entry` that fails, or nothing when the entry may run. The
// checks: a selection (the lookups, Apply > SpamCop, Whois); an address for complaints other than
// the placeholder (Apply > SpamCop); a SpamCop reporting address other than the placeholder
// (Report > Spamcop). An empty setting counts as not set.
std::optional<QString> refusal(Entry entry, const QString &query, const QString &lartAddress, const QString &spamCopUrl);

// The page an entry opens; nothing for the entries that open no page here (Apply > Help, Whois,
// Research, Edit Word Lists, and Update, whose page lies with the help pages).
std::optional<Page> pageFor(Entry entry, const QString &query, const QString &spamCopUrl);

QUrl spamhausLookup(const QString &query);
QUrl spamCopLookup(const QString &query);
// The RDAP web client on the query: an IP address as such (brackets around it dropped), the domain
// of an e-mail address, anything else as a domain.
QUrl abuseContactLookup(const QString &query);
QUrl spamCopApplication();
QString updateTitle(int major, int minor, int revision);

extern const QString noSelectionMessage;
extern const QString noAddressMessage;
extern const QString noSpamCopUrlMessage;
extern const QString applyHelpMessage;

} // namespace ostrela::reporting
