/*
 * Keeps the blacklist tester's panes and flags and lets only one scan run at a time. go() and
 * research() each take a turn from m_turns before scan() runs the injected Scan function, and
 * scan() sets the running flag on and off around it. An unload() that comes during a scan only
 * marks itself pending, and scan() finishes it once the Scan returns. The Prompts object shows the
 * windows and message boxes and sets the clipboard for the entry points.
 */
#include "research/BlacklistTester.h"

#include "base/Cp1252.h"
#include "base/FileReplace.h"
#include "base/Prompts.h"
#include "base/TextPane.h"
#include "mail/ContentFilters.h"
#include "mail/DnsblPanes.h"
#include "research/WhoisText.h"

#include <QPointer>

namespace ostrela {

BlacklistTester::BlacklistTester(Panes panes, Scan scan, Prompts &prompts, QObject *parent)
    : QObject(parent), m_panes(panes), m_scan(std::move(scan)), m_prompts(prompts)
{
    // The tester starts unloaded, with the panes already showing their initial texts.
    resetPanes();
}

BlacklistTester::~BlacklistTester() = default;

QString BlacklistTester::researchHint()
{
    return QStringLiteral("Select and copy an IP you wish to do a WHOIS ") + QStringLiteral("on and press the WHOIS button.");
}

void BlacklistTester::resetPanes()
{
    // The mail-server pane is left alone, so the address a run has learned survives an unload.
    m_panes.header.clear();
    m_panes.results.setText(testerResultsInitialText());
    m_panes.status.setText(testerStatusInitialText());
}

void BlacklistTester::load()
{
    m_loaded = true;
    m_unloadPending = false;
}

void BlacklistTester::unload()
{
    // A running scan keeps the tester loaded; scan() calls unload() again after the scan ends.
    if (m_running) {
        m_unloadPending = true;
        return;
    }
    m_loaded = false;
    m_unloadPending = false;
    if (m_goShown) {
        m_goShown = false;
        emit goShownChanged(false);
    }
    resetPanes();
    emit unloaded();
}

void BlacklistTester::setRunning(bool running)
{
    // Signals only on a real change of state.
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged(running);
}

QCoro::Task<> BlacklistTester::go()
{
    // When the turn queue is busy, Go! does nothing and queues no second scan, unlike research(),
    // which waits.
    if (m_turns.busy())
        co_return;
    auto scanning = scanInTurn(m_panes.header.text());
    co_await std::move(scanning);
}

QCoro::Task<> BlacklistTester::scanInTurn(QString header)
{
    // With no Scan function nothing waits for a turn.
    if (!m_scan)
        co_return;
    std::optional<TurnQueue::Turn> turn = co_await m_turns.take();
    // No turn means the queue has closed, so nothing of the tester is touched.
    if (!turn)
        co_return;
    auto scanning = scan(std::move(*turn), std::move(header));
    co_await std::move(scanning);
}

QCoro::Task<> BlacklistTester::scan([[maybe_unused]] TurnQueue::Turn turn, QString header)
{
    // The Scan may end after the tester is destroyed; the guard keeps the flags and unload() from
    // being touched then.
    const QPointer<BlacklistTester> self(this);
    setRunning(true);
    auto scanning = m_scan(std::move(header));
    co_await std::move(scanning);
    if (!self)
        co_return;
    setRunning(false);
    // Completes an Exit that came while the scan ran.
    if (m_unloadPending)
        unload();
}

void BlacklistTester::testFromConfiguration(const QString &invitation)
{
    load();
    showGo();
    m_panes.header.setText(invitation);
}

void BlacklistTester::hideFromConfiguration()
{
    if (m_goShown) {
        m_goShown = false;
        emit goShownChanged(false);
    }
    emit hiddenByConfiguration();
}

void BlacklistTester::showGo()
{
    if (m_goShown)
        return;
    m_goShown = true;
    emit goShownChanged(true);
}

QCoro::Task<> BlacklistTester::research(QString headerText)
{
    const QPointer<BlacklistTester> self(this);
    std::optional<TurnQueue::Turn> turn = co_await m_turns.take();
    if (!turn)
        co_return;
    load();
    showGo();
    m_prompts.showWindow(Prompts::Window::BlacklistTester);
    // The header is cut to kTesterHeaderLimit characters before it is shown and scanned.
    const QString header = headerText.left(kTesterHeaderLimit);
    m_panes.header.setText(header);
    m_panes.results.clear();
    m_panes.status.clear();
    // Without a Scan function the panes are still filled and the hint is still added.
    if (m_scan) {
        auto scanning = scan(std::move(*turn), header);
        co_await std::move(scanning);
        if (!self)
            co_return;
    }
    // Added after the scan, so the hint follows the scan's own status lines.
    m_panes.status.append(researchHint());
}

QCoro::Task<> BlacklistTester::researchMessage(QString path)
{
    QByteArray bytes;
    QString error;
    // A read failure shows a critical box and ends, and nothing is scanned.
    if (!readWholeFile(path, &bytes, &error)) {
        // Named tasks: g++ 12 mishandles temporaries that live across a co_await.
        auto box = m_prompts.message(QStringLiteral("Error"), QStringLiteral("Cannot read %1: %2").arg(path, error),
                                     Prompts::Icon::Critical);
        co_await std::move(box);
        co_return;
    }
    // The header part of the file's bytes, decoded with fromCp1252, goes through research() like
    // the header text of a stored message.
    auto researching = research(fromCp1252(extractBodyFrom(bytes).header));
    co_await std::move(researching);
}

void BlacklistTester::whois(const QString &selection)
{
    const QString query = firstLineTrimmed(selection);
    // An empty query leaves the clipboard as it was; the whois window opens either way.
    if (!query.isEmpty())
        m_prompts.setClipboardText(query);
    m_prompts.showWindow(Prompts::Window::Whois);
}

} // namespace ostrela
