#include "research/WhoisSession.h"

#include "base/Prompts.h"
#include "research/DnsServers.h"
#include "research/NameLookups.h"
#include "research/RouteTrace.h"
#include "research/WhoisConversation.h"
#include "research/WhoisListRefresh.h"
#include "research/WhoisServerList.h"
#include "research/WhoisText.h"

#include <QFileInfo>
#include <QHostInfo>

#include <optional>

namespace ostrela {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kNotAvailable = QStringLiteral("N/A");

QString withoutTrailingNuls(QString text)
{
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// The query as it goes to the server: as typed, but never more than one line.
QByteArray queryBytes(const QString &query)
{
    QString line = query;
    line.remove(u'\r');
    line.remove(u'\n');
    return line.toUtf8();
}

QString endNote(WhoisConversation::End end, qint64 maxBytes, std::chrono::milliseconds timeout)
{
    switch (end) {
    case WhoisConversation::End::TimedOut:
        return QStringLiteral("[The whois server did not end its answer within %1 seconds; Ostrela stopped waiting.]")
                   .arg(std::chrono::ceil<std::chrono::seconds>(timeout).count())
               + kCrLf;
    case WhoisConversation::End::TooLong:
        return QStringLiteral("[The answer is longer than %1 KiB; Ostrela read no further.]").arg(maxBytes / 1024)
               + kCrLf;
    case WhoisConversation::End::Closed:
    case WhoisConversation::End::CannotConnect: // as before: an unreachable server leaves the box empty
    case WhoisConversation::End::Cancelled:
        break;
    }
    return QString();
}

} // namespace

WhoisSession::WhoisSession(Services services, QString listPath, QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_listPath(std::move(listPath)),
      m_conversation(std::make_unique<WhoisConversation>()),
      m_refresh(std::make_unique<WhoisListRefresh>()),
      m_trace(std::make_unique<RouteTrace>(traceOutput, m_services.lookups, m_services.openProbe))
{
    if (!m_services.dnsServer)
        m_services.dnsServer = [] { return getDnsServer(); };
}

// Running look-ups are resumed by the destruction of their conversation, trace or refresh, and find
// m_alive false.
WhoisSession::~WhoisSession()
{
    *m_alive = false;
    m_trace.reset();
    m_refresh.reset();
    m_conversation.reset();
}

void WhoisSession::load(const QString &clipboardText)
{
    m_loaded = true;
    readList();
    dnsServerText = withoutTrailingNuls(m_services.dnsServer());
    const QString query = firstLineTrimmed(clipboardText);
    if (!query.isEmpty())
        search = query;
    emit fieldsChanged();
}

void WhoisSession::unload()
{
    endRunning();
    setBusy(false);
    m_loaded = false;
    entries.clear();
    selectedEntry = -1;
    server.clear();
    search.clear();
    dnsServerText.clear();
    nameIp.clear();
    forward.clear();
    reverse.clear();
    queryWithName = false;
    traceFirst = true;
    response.clear();
    traceOutput.clear();
    emit listChanged();
    emit fieldsChanged();
}

void WhoisSession::readList()
{
    const bool own = QFileInfo::exists(m_listPath) || deliveredListPath.isEmpty();
    entries = readWhoisList(own ? m_listPath : deliveredListPath);
    selectedEntry = defaultWhoisEntry(entries);
    if (selectedEntry >= 0)
        server = whoisEntryHost(entries[selectedEntry]);
    emit listChanged();
    emit fieldsChanged();
}

void WhoisSession::pickEntry(int index)
{
    if (index < 0 || index >= entries.size())
        return;
    selectedEntry = index;
    server = whoisEntryHost(entries[index]);
    emit fieldsChanged();
}

void WhoisSession::endRunning()
{
    ++m_run;
    m_refreshing = false;
    m_conversation->cancel();
    m_refresh->cancel();
    m_trace->cancel();
}

void WhoisSession::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

QCoro::Task<> WhoisSession::lookup()
{
    endRunning();
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 run = m_run;
    setBusy(true);

    // The trace names this computer when the query is empty.
    if (traceFirst && search.trimmed().isEmpty())
        search = QHostInfo::localHostName();
    const QString query = search;
    nameIp = shownQuery(query);
    forward.clear();
    reverse.clear();
    response.clear();
    emit fieldsChanged();

    // The trace runs beside the look-ups and the query rather than before them: the boxes end the
    // same, only sooner.
    std::optional<QCoro::Task<>> trace;
    if (traceFirst) {
        if (nameIp.trimmed().isEmpty()) {
            // Named tasks throughout: g++ 12 mishandles temporaries that live across a co_await.
            auto box = m_services.prompts.message(QStringLiteral("Notice"), QStringLiteral("No Hostname Specified!"));
            co_await std::move(box);
            if (!*alive || run != m_run)
                co_return;
        } else {
            trace = m_trace->traceRoute(nameIp);
        }
    }

    co_await lookUpNames(query, run);
    if (!*alive || run != m_run)
        co_return;
    QString sent = query;
    if (queryWithName) {
        sent = lastTwoLabels(isAddressQuery(query) ? forward : nameIp);
        search = sent;
        emit fieldsChanged();
    }
    if (!sent.isEmpty())
        co_await askWhois(sent, run);
    else
        response.setText(QStringLiteral("Cannot find name!") + kCrLf);
    if (!*alive || run != m_run)
        co_return;
    setBusy(false);
    if (trace)
        co_await std::move(*trace);
}

QCoro::Task<> WhoisSession::lookUpNames(QString query, quint64 run)
{
    const std::shared_ptr<bool> alive = m_alive;
    NameLookups &lookups = m_services.lookups;
    const QString target = nameIp;
    const bool address = isAddressQuery(query);
    auto firstLookup = address ? lookups.lookupName(target) : lookups.lookupAddress(target);
    const QString first = (co_await std::move(firstLookup)).trimmed();
    if (!*alive || run != m_run)
        co_return;
    if (first.isEmpty()) {
        forward = kNotAvailable;
        reverse = kNotAvailable;
        emit fieldsChanged();
        co_return;
    }
    forward = first;
    emit fieldsChanged();
    auto backLookup = address ? lookups.lookupAddress(first) : lookups.lookupName(first);
    const QString back = co_await std::move(backLookup);
    if (!*alive || run != m_run)
        co_return;
    reverse = back;
    emit fieldsChanged();
}

QCoro::Task<> WhoisSession::askWhois(QString query, quint64 run)
{
    const std::shared_ptr<bool> alive = m_alive;
    WhoisTextDecoder decoder;
    const QMetaObject::Connection shown = connect(m_conversation.get(), &WhoisConversation::received, this,
                                                  [this, &decoder](const QByteArray &bytes) {
                                                      response.append(decoder.feed(bytes));
                                                  });
    auto asking = m_conversation->ask(server.trimmed(), whoisPort, queryBytes(query),
                                      WhoisConversation::Limits{maxAnswerBytes, answerTimeout});
    const WhoisConversation::Answer answer = co_await std::move(asking);
    if (!*alive)
        co_return;
    disconnect(shown);
    if (run != m_run)
        co_return;
    response.append(decoder.finish() + endNote(answer.end, maxAnswerBytes, answerTimeout));
}

QCoro::Task<> WhoisSession::refresh()
{
    endRunning();
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 run = m_run;
    m_refreshing = true;
    setBusy(true);
    WhoisListRefresh::Source source;
    source.host = refreshHost;
    source.port = refreshPort;
    if (!refreshKeys.isEmpty())
        source.keys = refreshKeys;
    response.setText(QStringLiteral("Asking %1 which whois servers answer for %2 address blocks and domains.")
                         .arg(source.host)
                         .arg(source.keys.size())
                     + kCrLf);
    const auto progress = [this, alive, run](const QString &line) {
        if (*alive && run == m_run)
            response.append(line);
    };
    auto refreshing = m_refresh->run(source, m_listPath, progress);
    const WhoisListRefresh::Result result = co_await std::move(refreshing);
    if (!*alive || run != m_run)
        co_return;
    response.append(result.text);
    readList();
    m_refreshing = false;
    setBusy(false);
}

QCoro::Task<> WhoisSession::abuseContactLookup(QString selection)
{
    const std::shared_ptr<bool> alive = m_alive;
    Prompts &prompts = m_services.prompts;
    const QString domain = firstLineTrimmed(selection);
    if (domain.isEmpty()) {
        auto box = prompts.message(QStringLiteral("Ostrela"), QStringLiteral("You must select an DOMAIN in the Whois window")
                                                                  + kCrLf + QStringLiteral("before using this function!"));
        co_await std::move(box);
        co_return;
    }
    auto question = prompts.yesNo(QStringLiteral("Ostrela"), QStringLiteral("Is it OK to launch the Ostrela Web Browser")
                                                                 + kCrLf + QStringLiteral("to lookup the abuse email address?"));
    const bool launch = co_await std::move(question);
    if (!*alive || !launch || !m_services.browse)
        co_return;
    m_services.browse(abuseContactTitle(), abuseContactPage(domain));
}

} // namespace ostrela
