#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace ostrela {

class BlacklistTester;
class Context;
class GuiPrompts;
class WhoisSession;
class sr1;
class whois1;

// The research windows on the desktop: the blacklist tester (sr1) and the whois window (whois1).
// Each is made when first shown (loading it: the tester's boxes, the whois list and the clipboard's
// query) and goes when it unloads at Exit; the tester and the whois session behind them live on.
// Shows them for the prompts seam ("show window"), and offers the configuration dialog's way in.
class ResearchWindows : public QObject {
    Q_OBJECT
public:
    ResearchWindows(Context &ctx, GuiPrompts &prompts, BlacklistTester &tester, WhoisSession &whois,
                    std::function<void(const QString &topic)> openHelp, QObject *parent = nullptr);
    ~ResearchWindows() override;

    void showTester();
    void showWhois();

    // The configuration dialog's "Test" (the invitation is in the header box already) and "Exit".
    void testFromConfiguration(const QString &invitation);
    void hideTesterFromConfiguration();

    // The windows while they are loaded; null otherwise.
    sr1 *tester() const;
    whois1 *whoisWindow() const;

private:
    Context &m_ctx;
    GuiPrompts &m_prompts;
    BlacklistTester &m_tester;
    WhoisSession &m_whois;
    std::function<void(const QString &)> m_openHelp;
    QPointer<sr1> m_sr1;
    QPointer<whois1> m_whois1;
};

} // namespace ostrela
