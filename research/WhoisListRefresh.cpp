/*
 * Asks a whois service about a list of keys through a few WhoisConversation objects at once, turns
 * each answer into an IanaReferral, and writes one list line per named server. run() builds a
 * RefreshState shared by every askKeys worker and by the cancel handler. The workers take keys
 * from its common cursor and append referrals. The first failure recorded there stops them all and
 * cancels the other conversations. Only when no failure was recorded and at least one server was
 * named does composeWhoisList's text replace the file. cancel() and the destructor reach a running
 * refresh through the cancelRequested signal.
 */
#include "research/WhoisListRefresh.h"

#include "base/Cp1252.h"
#include "base/FileReplace.h"
#include "research/WhoisConversation.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMap>
#include <QPointer>

#include <memory>
#include <vector>

namespace ostrela {

namespace {

using namespace std::chrono_literals;

// A field line "name: value" of an answer (names are matched ignoring case); nullopt for others.
std::optional<std::pair<QString, QString>> fieldOf(const QString &line)
{
    // colon <= 0 rejects lines without a colon and lines that begin with one, and '%' or '#' lines
    // are the service's remarks; for example "Whois:   whois.example.net" gives ("whois",
    // "whois.example.net").
    const qsizetype colon = line.indexOf(u':');
    if (colon <= 0 || line.startsWith(u'%') || line.startsWith(u'#'))
        return std::nullopt;
    const QString name = line.left(colon).trimmed().toLower();
    // A name that still holds a space after trimming is not taken for a field name.
    if (name.contains(u' '))
        return std::nullopt;
    return std::make_pair(name, line.mid(colon + 1).trimmed());
}

// Host names only: letters, digits, "-" and "."; anything else in a field is not taken for one.
bool isHostName(const QString &text)
{
    // 253 characters is the longest accepted, and the unicode() < 128 test keeps only ASCII, since
    // isLetterOrNumber alone also admits letters of other scripts.
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            return false;
    return true;
}

// Shared by all workers of one run and by the cancel handler: next is the common cursor into keys,
// failure is the first reason to stop (empty while all goes well), and deadline bounds the whole
// run, not a single answer.
struct RefreshState {
    QStringList keys;
    qsizetype next = 0;
    QList<IanaReferral> referrals;
    QString failure;
    QDeadlineTimer deadline;
    std::vector<WhoisConversation *> conversations;
};

// One progress line per answered key, such as "com: whois.example.net\r\n", or "no whois server"
// when the referral names none.
QString describe(const IanaReferral &referral)
{
    return referral.key + QStringLiteral(": ")
           + (referral.server.isEmpty() ? QStringLiteral("no whois server") : referral.server) + QStringLiteral("\r\n");
}

} // namespace

const QStringList &whoisRefreshKeys()
{
    // One address of a block each regional registry holds, then the top-level domains.
    static const QStringList keys = {
        QStringLiteral("1.0.0.0"),   QStringLiteral("23.0.0.0"), QStringLiteral("31.0.0.0"),
        QStringLiteral("41.0.0.0"),  QStringLiteral("200.0.0.0"),
        QStringLiteral("com"),    QStringLiteral("net"),   QStringLiteral("org"),   QStringLiteral("info"),
        QStringLiteral("biz"),    QStringLiteral("name"),  QStringLiteral("mobi"),  QStringLiteral("pro"),
        QStringLiteral("edu"),    QStringLiteral("gov"),   QStringLiteral("int"),   QStringLiteral("top"),
        QStringLiteral("xyz"),    QStringLiteral("online"), QStringLiteral("site"), QStringLiteral("club"),
        QStringLiteral("shop"),   QStringLiteral("icu"),   QStringLiteral("vip"),   QStringLiteral("live"),
        QStringLiteral("store"),  QStringLiteral("click"), QStringLiteral("link"),  QStringLiteral("io"),
        QStringLiteral("co"),     QStringLiteral("me"),    QStringLiteral("tv"),    QStringLiteral("cc"),
        QStringLiteral("us"),     QStringLiteral("ca"),    QStringLiteral("uk"),    QStringLiteral("eu"),
        QStringLiteral("de"),     QStringLiteral("fr"),    QStringLiteral("nl"),    QStringLiteral("be"),
        QStringLiteral("it"),     QStringLiteral("es"),    QStringLiteral("pl"),    QStringLiteral("ch"),
        QStringLiteral("at"),     QStringLiteral("se"),    QStringLiteral("ru"),    QStringLiteral("ua"),
        QStringLiteral("cn"),     QStringLiteral("jp"),    QStringLiteral("kr"),    QStringLiteral("in"),
        QStringLiteral("br"),     QStringLiteral("au"),
    };
    return keys;
}

std::optional<IanaReferral> parseIanaAnswer(const QString &key, const QByteArray &answer, QString *error)
{
    QString ignored;
    // Callers may pass null for error; the messages then go to a local string.
    if (!error)
        error = &ignored;
    // A whole answer ends with a line end; an empty answer fails here too but gets its own
    // message.
    if (!answer.endsWith('\n')) {
        *error = answer.isEmpty() ? QStringLiteral("the answer about %1 was empty").arg(key)
                                : QStringLiteral("the answer about %1 was cut off").arg(key);
        return std::nullopt;
    }
    IanaReferral referral{key, {}, {}};
    QString refer;
    bool closed = false;
    bool noObject = false;
    // Lines may end with CR LF or LF alone; a trailing CR is chopped before fields are read.
    for (QString line : fromCp1252(answer).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // A remark saying the query returned no object lets the answer pass without a source
        // field.
        if (line.startsWith(u'%') && line.contains(QLatin1String("returned 0 objects")))
            noObject = true;
        const auto field = fieldOf(line);
        if (!field)
            continue;
        const auto &[name, value] = *field;
        // The first whois, refer and organisation fields win and later duplicates are ignored; any
        // source field marks the record as closed.
        if (name == QLatin1String("whois") && referral.server.isEmpty())
            referral.server = value;
        else if (name == QLatin1String("refer") && refer.isEmpty())
            refer = value;
        else if (name == QLatin1String("organisation") && referral.organisation.isEmpty())
            referral.organisation = value;
        else if (name == QLatin1String("source"))
            closed = true;
    }
    // For example, an answer cut off before its source line, with no "returned 0 objects" remark,
    // fails here even though it ends with a line end.
    if (!closed && !noObject) {
        *error = QStringLiteral("the answer about %1 was cut off or not in the service's form").arg(key);
        return std::nullopt;
    }
    // refer is used only when no whois field was given, so an answer with just "refer:
    // whois.example.net" yields that host.
    if (referral.server.isEmpty())
        referral.server = refer;
    // An empty server is allowed (the key then has no server); a non-empty one must pass
    // isHostName, and it is lower-cased so one host written in different cases merges into a
    // single list line.
    if (!referral.server.isEmpty() && !isHostName(referral.server)) {
        *error = QStringLiteral("the answer about %1 named no host as its server").arg(key);
        return std::nullopt;
    }
    referral.server = referral.server.toLower();
    return referral;
}

QByteArray composeWhoisList(const QList<IanaReferral> &referrals, const QString &source, const QDate &date)
{
    // Per server: the keys it answers for (address blocks give the words "IP addresses") and the
    // organisation named first.
    struct Server {
        QStringList covers;
        QString organisation;
    };
    QMap<QString, Server> servers;
    for (const IanaReferral &referral : referrals) {
        if (referral.server.isEmpty())
            continue;
        // operator[] creates an empty Server on first use; QMap keeps hosts sorted, which gives
        // the file its order.
        Server &server = servers[referral.server];
        // Keys beginning with a digit are address blocks, and all of them fold into the single
        // cover "IP addresses", listed once per server.
        const bool address = !referral.key.isEmpty() && referral.key[0].isDigit();
        const QString cover = address ? QStringLiteral("IP addresses") : u'.' + referral.key;
        if (!server.covers.contains(cover))
            server.covers.append(cover);
        if (server.organisation.isEmpty())
            server.organisation = referral.organisation;
    }
    // Eight header items: the file's readers skip them (an item ends at a comma or a line end, so the
    // header holds no comma).
    QString text = QStringLiteral("; Ostrela's list of whois servers\r\n"
                                  "; refreshed %1 from the referrals of %2\r\n"
                                  "; one server a line: its host name and what it answers for\r\n"
                                  "; lines that begin with a space or a semicolon are comments\r\n"
                                  ";\r\n;\r\n;\r\n;\r\n")
                       .arg(date.toString(Qt::ISODate), source);
    // Example: keys com and net referred to whois.example.net with organisation "Example, Inc"
    // give the line "whois.example.net  .com .net (Example  Inc)".
    for (auto it = servers.cbegin(); it != servers.cend(); ++it) {
        QString organisation = it->organisation;
        // Commas are replaced because an item of the list ends at a comma.
        organisation.replace(u',', u' ');
        text += it.key() + QStringLiteral("  ") + it->covers.join(u' ');
        if (!organisation.isEmpty())
            text += QStringLiteral(" (") + organisation + u')';
        text += QStringLiteral("\r\n");
    }
    return toCp1252(text);
}

WhoisListRefresh::WhoisListRefresh(QObject *parent) : QObject(parent)
{
}

// A run resumed by the cancellation finds m_alive false and leaves without touching this object.
WhoisListRefresh::~WhoisListRefresh()
{
    *m_alive = false;
    // m_alive is cleared before the signal, so a run woken by the cancellation already sees the
    // object gone.
    emit cancelRequested();
}

void WhoisListRefresh::cancel()
{
    emit cancelRequested();
}

namespace {

// Asks keys one after another until none is left or the refresh has failed.
QCoro::Task<> askKeys(std::shared_ptr<RefreshState> state, WhoisConversation *conversation, QString host,
                      quint16 port, qint64 maxBytes, std::function<void(const QString &)> progress)
{
    // The QPointer ends the loop if the holder has deleted this conversation.
    const QPointer<WhoisConversation> alive(conversation);
    while (alive && state->failure.isEmpty() && state->next < state->keys.size()) {
        const QString key = state->keys[state->next++];
        // Each ask gets only what is left of the run's deadline, so the run's timeout bounds all
        // keys together.
        const auto limit = std::chrono::ceil<std::chrono::milliseconds>(state->deadline.remainingTimeAsDuration());
        if (limit <= 0ms) {
            state->failure = QStringLiteral("no answer within the time allowed");
            break;
        }
        // Named tasks throughout: g++ 12 mishandles temporaries that live across a co_await.
        auto asking = conversation->ask(host, port, key.toLatin1(), WhoisConversation::Limits{maxBytes, limit});
        const WhoisConversation::Answer answer = co_await std::move(asking);
        // Another worker or a cancel may have set failure while this one waited; the answer is
        // then dropped unrecorded.
        if (!state->failure.isEmpty())
            break;
        switch (answer.end) {
        case WhoisConversation::End::Closed: {
            QString why;
            const auto referral = parseIanaAnswer(key, answer.bytes, &why);
            if (!referral) {
                // This break leaves only the switch; the loop condition then sees the failure and
                // stops.
                state->failure = why;
                break;
            }
            state->referrals.append(*referral);
            if (progress)
                progress(describe(*referral));
            break;
        }
        case WhoisConversation::End::CannotConnect:
            state->failure = QStringLiteral("no connection to %1 (%2)").arg(host, answer.error);
            break;
        case WhoisConversation::End::TimedOut:
            state->failure = QStringLiteral("no whole answer within the time allowed");
            break;
        case WhoisConversation::End::TooLong:
            state->failure = QStringLiteral("the answer about %1 was far too long").arg(key);
            break;
        case WhoisConversation::End::Cancelled:
            if (state->failure.isEmpty())
                state->failure = QStringLiteral("cancelled");
            break;
        }
    }
    // One failure ends the others' conversations too.
    if (!state->failure.isEmpty())
        for (WhoisConversation *other : state->conversations)
            other->cancel();
}

} // namespace

QCoro::Task<WhoisListRefresh::Result> WhoisListRefresh::run(Source source, QString listPath,
                                                            std::function<void(const QString &)> progress)
{
    // The coroutine frame keeps its own share of the flag, so it can still be read after the
    // object is destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    auto state = std::make_shared<RefreshState>();
    state->keys = source.keys;
    state->deadline = QDeadlineTimer(timeout);
    m_running = true;

    // The conversations belong to a holder that goes at the end of the run, from the event loop: the
    // last answer ends the run inside its socket's own signal, where the socket must not be deleted.
    const std::unique_ptr<QObject, void (*)(QObject *)> holder(new QObject, [](QObject *o) { o->deleteLater(); });
    // The handler is bound to the holder, so it is disconnected once the holder goes and a later
    // cancel() no longer reaches this run's state.
    connect(this, &WhoisListRefresh::cancelRequested, holder.get(), [state] {
        if (state->failure.isEmpty())
            state->failure = QStringLiteral("cancelled");
        for (WhoisConversation *conversation : state->conversations)
            conversation->cancel();
    });
    std::vector<QCoro::Task<>> workers;
    // A parallel value below 1 still gives one conversation; with the 55 default keys and parallel
    // 4, each conversation takes the next free key when its previous answer is done.
    for (int i = 0; i < std::max(1, parallel); ++i)
        state->conversations.push_back(new WhoisConversation(holder.get()));
    for (WhoisConversation *conversation : state->conversations)
        workers.push_back(askKeys(state, conversation, source.host, source.port, maxAnswerBytes, progress));
    // Awaiting the workers in order returns only after every one of them has ended.
    for (auto &worker : workers)
        co_await std::move(worker);

    Result result;
    // If the object was destroyed meanwhile, an empty result is returned without touching any
    // member.
    if (!*alive)
        co_return result;
    m_running = false;
    // Servers are counted once each: com and net naming the same host count as one.
    QStringList named;
    for (const IanaReferral &referral : std::as_const(state->referrals))
        if (!referral.server.isEmpty() && !named.contains(referral.server))
            named.append(referral.server);
    const int servers = int(named.size());
    // An answer set that names no server at all is a failure even when every answer arrived whole.
    if (state->failure.isEmpty() && servers == 0)
        state->failure = QStringLiteral("the answers named no whois server");
    const QString fileName = QFileInfo(listPath).fileName();
    if (state->failure.isEmpty()) {
        QString error;
        // The list carries today's date and the source host in its header; when the write fails,
        // error says why and the message below reports it.
        if (replaceFile(listPath, composeWhoisList(state->referrals, source.host, QDate::currentDate()), &error)) {
            result.replaced = true;
            result.servers = servers;
            result.text = QStringLiteral("%1 now lists %2 whois servers, as %3 names them.\r\n")
                              .arg(fileName)
                              .arg(servers)
                              .arg(source.host);
            co_return result;
        }
        state->failure = QStringLiteral("%1 cannot be written (%2)").arg(fileName, error);
    }
    // For example "The whois server list was not refreshed: cancelled. whoisList.txt is
    // unchanged.\r\n".
    result.text = QStringLiteral("The whois server list was not refreshed: %1. %2 is unchanged.\r\n")
                      .arg(state->failure, fileName);
    co_return result;
}

} // namespace ostrela
