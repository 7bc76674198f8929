#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ostrela {

// How the connection to a real server is protected.
// - Tls: TLS from the first byte (POP3S, usually port 995; SMTP submission over TLS, usually 465).
// - StartTls: a plain connection upgraded before anything else is sent (STLS for POP3, STARTTLS for
//   SMTP); a server that does not offer the upgrade gets nothing.
// - None: no TLS; the password and the mail pass in clear. Only ever by the user's choice.
enum class TlsMode { Tls, StartTls, None };

// The settings config.dat has no room for, stored in options.dat beside it (config.dat keeps its
// layout, which other copies of the program read). Kept in memory for the whole run like ConfigRecord.
struct OptionsRecord {
    TlsMode pop3Tls = TlsMode::StartTls;
    TlsMode smtpTls = TlsMode::StartTls;
    // One certificate of each server the user trusts by its SHA-256 fingerprint even though the
    // check refuses it (a self-signed server, say); empty for none. Kept as the user typed it.
    QString pop3Certificate;
    QString smtpCertificate;
    // A PEM file of certificate authorities trusted besides the system's store; empty for none.
    QString caCertificates;
    // Addresses in IPv6 form are looked up in the DNSBL zones too.
    bool dnsblIPv6 = true;
    // A desktop notice when a mail check has filed messages that wait for the user's decision.
    bool notifyWaiting = true;
    // Lines of options.dat this version does not know, written back as read.
    QList<QPair<QByteArray, QByteArray>> unknown;

    bool operator==(const OptionsRecord &) const = default;
};

} // namespace ostrela
