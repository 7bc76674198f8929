#pragma once

#include "settings/OptionsRecord.h"

#include <QString>
#include <QStringList>

namespace ostrela {

// The values of the configuration dialog's controls: the text of each box and the selected button
// of each group. They exist whether or not the dialog is shown; every settings save takes the
// dialog-mapped fields of ConfigRecord from here, and the dialog window only binds to them.
// The defaults are the selections of a newly created dialog.
struct DialogValues {
    // boxes
    QString smtpServer, pop3Server, userName, password;
    QString pop3LocalPort, pop3ServerPort, smtpLocalPort, smtpServerPort;
    QString lartAddress, spamCopUrl;

    // button groups: the value the selected button carries
    qint16 checkInterval = 3;        // 1, 2, 3, 5, 10, 15, 30 minutes
    qint16 dnsblThreshold = 30;      // 10 .. 100 percent
    qint16 wordThreshold = 10;       // 10 .. 100 percent
    double maxNewMessages = 30;      // 10 .. 100, or 9999 for "No Limit"

    // Yes/No pairs: true when "Yes" is selected
    bool filterScripts = false;
    bool filterOffsite = false;
    bool autoAddReceivers = false;
    bool debugMode = false;

    // Sequester/Delete pairs: true when "Sequester" is selected
    bool dnsblSequester = false;
    bool wordSequester = false;
    bool blacklistSequester = false;

    bool choice2 = false;            // "Use This One" under "Choice #2"
    bool toolTipsOn = false;         // "On" selected ("Off" otherwise)

    // Beside each server's port: how its connection is protected ("TLS", "STARTTLS", "None"), and
    // the fingerprint of one certificate the user trusts (options.dat).
    TlsMode pop3Tls = TlsMode::StartTls;
    TlsMode smtpTls = TlsMode::StartTls;
    QString pop3Certificate, smtpCertificate;
    // "Look Up IPv6 Addresses" Yes/No under the DNSBL lists.
    bool dnsblIPv6 = true;
    // "Notify When Mail Waits For Review" Yes/No.
    bool notifyWaiting = true;

    // The two DNSBL list boxes, kept sorted without regard to case.
    QStringList dnsblInUse;          // "To Be Used"
    QStringList dnsblPick;           // "Pick List"

    bool operator==(const DialogValues &) const = default;
};

} // namespace ostrela
