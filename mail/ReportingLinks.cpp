/*
 * Decides whether a research or reporting entry may run and builds the page it opens. queryText
 * reduces a selection to one trimmed line, refusal tests it and the settings in the entry's order,
 * and pageFor turns the query into a titled address through the lookup builders below. Each lookup
 * query goes through encoded() before it joins an address, and each built address is parsed
 * strictly by address().
 */
#include "mail/ReportingLinks.h"

#include "settings/Settings.h"

#include <QHostAddress>

namespace ostrela::reporting {

const QString noSelectionMessage = QStringLiteral("You must select an I.P. before using this function!");
const QString noAddressMessage =
    QStringLiteral("You must set up an email address in Config/Email Address\r\nbefore using this function!");
const QString noSpamCopUrlMessage = QStringLiteral("You cannot use this function until you APPLY\r\n"
                                                   "for access to the free SpamCop spam reporting service.\r\n"
                                                   "See 'Apply' in the popup menu for more information.");
const QString applyHelpMessage = QStringLiteral("To use these services you must be prepared to give them\r\n"
                                                "an email address.  This should be the same email address you that\r\n"
                                                "you set up in Configure/LARTing Data.  This should be a special\r\n"
                                                "email address that you have set up especially for the purpose of LARTing.");

namespace {

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QUrl address(const QString &text)
{
    return QUrl(text, QUrl::StrictMode);
}

// Surrounding blanks are ignored; the placeholder counts as not set, like an empty value.
bool lartAddressSet(const QString &lartAddress)
{
    const QString trimmed = lartAddress.trimmed();
    return !trimmed.isEmpty() && trimmed != placeholderLartAddress;
}

// Unlike the address check, any value that starts with the placeholder counts as not set.
bool spamCopUrlSet(const QString &spamCopUrl)
{
    const QString trimmed = spamCopUrl.trimmed();
    return !trimmed.isEmpty() && !trimmed.startsWith(placeholderSpamCopUrl);
}

} // namespace

QString queryText(const QString &selection)
{
    QString text = selection;
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Apply > SpamCop tests the selection before the address, so with neither set the selection
// message is the one given; Report > Spamcop needs no selection.
std::optional<QString> refusal(Entry entry, const QString &query, const QString &lartAddress, const QString &spamCopUrl)
{
    switch (entry) {
    case Entry::SpamhausLookup:
    case Entry::SpamCopLookup:
    case Entry::AbuseContact:
    case Entry::Whois:
        if (query.isEmpty())
            return noSelectionMessage;
        return std::nullopt;
    case Entry::ApplySpamCop:
        if (query.isEmpty())
            return noSelectionMessage;
        if (!lartAddressSet(lartAddress))
            return noAddressMessage;
        return std::nullopt;
    case Entry::ReportSpamCop:
        if (!spamCopUrlSet(spamCopUrl))
            return noSpamCopUrlMessage;
        return std::nullopt;
    case Entry::ApplyHelp:
    case Entry::Research:
    case Entry::EditWordLists:
    case Entry::Update:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Page> pageFor(Entry entry, const QString &query, const QString &spamCopUrl)
{
    switch (entry) {
    case Entry::SpamhausLookup:
        return Page{QStringLiteral("Spamhaus Lookup"), spamhausLookup(query)};
    case Entry::SpamCopLookup:
        return Page{QStringLiteral("SpamCop Blocking List Lookup"), spamCopLookup(query)};
    case Entry::ReportSpamCop:
        return Page{QStringLiteral("Report Spam to SpamCop"), QUrl::fromUserInput(spamCopUrl.trimmed())};
    case Entry::ApplySpamCop:
        return Page{QStringLiteral("SpamCop Free Reporting Service Application"), spamCopApplication()};
    case Entry::AbuseContact:
        return Page{QStringLiteral("Abuse Contact Lookup"), abuseContactLookup(query)};
    case Entry::ApplyHelp:
    case Entry::Whois:
    case Entry::Research:
    case Entry::EditWordLists:
    case Entry::Update:
        return std::nullopt;
    }
    return std::nullopt;
}

QUrl spamhausLookup(const QString &query)
{
    return address(QStringLiteral("https://check.spamhaus.org/query/ip/") + encoded(query));
}

QUrl spamCopLookup(const QString &query)
{
    return address(QStringLiteral("https://www.spamcop.net/bl.shtml?") + encoded(query));
}

QUrl abuseContactLookup(const QString &query)
{
    QString object = query;
    if (object.startsWith(QLatin1Char('[')) && object.endsWith(QLatin1Char(']')))
        object = object.mid(1, object.size() - 2);
    const bool ip = !QHostAddress(object).isNull();
    if (!ip) {
        object = query;
        if (const qsizetype at = object.lastIndexOf(QLatin1Char('@')); at >= 0)
            object = object.mid(at + 1);
        while (object.endsWith(QLatin1Char('.')) || object.endsWith(QLatin1Char('>')))
            object.chop(1);
    }
    return address(QStringLiteral("https://client.rdap.org/?type=") + (ip ? QStringLiteral("ip") : QStringLiteral("domain")) +
                   QStringLiteral("&object=") + encoded(object));
}

QUrl spamCopApplication()
{
    return address(QStringLiteral("https://www.spamcop.net/fom-serve/cache/285.html"));
}

// updateTitle(2, 0, 13) gives "Check For Updates - Current Version = 2.0.13".
QString updateTitle(int major, int minor, int revision)
{
    return QStringLiteral("Check For Updates - Current Version = %1.%2.%3").arg(major).arg(minor).arg(revision);
}

} // namespace ostrela::reporting
