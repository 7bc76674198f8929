#pragma once

#include "base/TextPane.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrela {

class NameLookups;
class Prompts;
class RouteTrace;
class WhoisConversation;
class WhoisListRefresh;
class TraceProbe;

// What the whois window shows and does, without the window: the server list, the query, the two DNS
// look-ups, the route trace and the whois conversation. The window binds its controls to the fields
// and panes here and forwards the user's actions; the session lives for the whole run, so look-ups
// never depend on the window.
//
// The window's life: load() when it opens (the list is read, the DNS server shown, the query taken
// from the clipboard's text), unload() at Exit (running look-ups end at once, the query and the
// answer are emptied). A lookup or a refresh started while another runs ends that one first, as the
// whois connection lives only from one to the next.
class WhoisSession : public QObject {
    Q_OBJECT
public:
    struct Services {
        NameLookups &lookups;
        Prompts &prompts;
        // Browse (title, address): a web page in the program's browser.
        std::function<void(const QString &title, const QUrl &page)> browse;
        // The computer's DNS server as the window shows it (getDnsServer by default).
        std::function<QString()> dnsServer;
        // Opens the route trace's probe socket (TraceProbe::open by default).
        std::function<std::unique_ptr<TraceProbe>(QString *error)> openProbe;
    };

    // `listPath`: the whoisList.txt of the program folder.
    WhoisSession(Services services, QString listPath, QObject *parent = nullptr);
    ~WhoisSession() override;

    // --- the fields (controls of the window) ---
    QStringList entries;          // Combo1: the server list, sorted
    int selectedEntry = -1;       // the entry picked, -1 for none
    QString server;               // Text2, "Whois server to use"
    QString search;               // txtSearch, "IP/Name to lookup"
    QString dnsServerText;        // Text1, "Your DNS Server"
    QString nameIp;               // Text3, "Name/IP"
    QString forward;              // Text4
    QString reverse;              // Text5
    bool queryWithName = false;   // "Query Whois With": Name (Option1) or IP (Option2, the default)
    bool traceFirst = true;       // "Tracert?": Yes (Option3, the default) or No (Option4)
    TextPane response;            // txtResponse, "Whois Information:"
    TextPane traceOutput;         // Text6, "Tracert Information:"

    // --- limits (tests shorten them) ---
    quint16 whoisPort = 43;
    qint64 maxAnswerBytes = 1 << 20;
    std::chrono::milliseconds answerTimeout = std::chrono::seconds(60);
    // Where Refresh asks (the IANA whois service by default).
    QString refreshHost = QStringLiteral("whois.iana.org");
    quint16 refreshPort = 43;
    QStringList refreshKeys;      // empty: the built-in keys
    // The list delivered with the program, read while the program folder has none of its own.
    QString deliveredListPath;
    RouteTrace &routeTrace() const { return *m_trace; }
    WhoisListRefresh &listRefresh() const { return *m_refresh; }

    // --- the window's life ---
    bool isLoaded() const { return m_loaded; }
    void load(const QString &clipboardText);
    void unload();

    // --- actions ---
    // readList: fills the list from whoisList.txt (the delivered one while the program folder has
    // none) and selects the registry default.
    void readList();
    // Picking an entry puts its host name into the server field.
    void pickEntry(int index);
    // Lookup ("lookup"): the look-ups, the optional trace, and the whois query.
    QCoro::Task<> lookup();
    // Refresh: rebuilds whoisList.txt and reads the list again.
    QCoro::Task<> refresh();
    // Abuse Contact Lookup on the answer's selected text.
    QCoro::Task<> abuseContactLookup(QString selection);

    bool isBusy() const { return m_busy; }
    bool isRefreshing() const { return m_refreshing; }

signals:
    // A field other than the panes has changed (the window shows them all again).
    void fieldsChanged();
    void listChanged();
    void busyChanged(bool busy);

private:
    QCoro::Task<> lookUpNames(QString query, quint64 run);
    QCoro::Task<> askWhois(QString query, quint64 run);
    void endRunning();
    void setBusy(bool busy);

    Services m_services;
    QString m_listPath;
    std::unique_ptr<WhoisConversation> m_conversation;
    std::unique_ptr<WhoisListRefresh> m_refresh;
    std::unique_ptr<RouteTrace> m_trace;
    quint64 m_run = 0; // the lookup or refresh that is current
    bool m_loaded = false;
    bool m_busy = false;
    bool m_refreshing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ostrela
