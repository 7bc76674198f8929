#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace ostrela {

class Context;

// The four settings a first run cannot do without.
struct ServerAnswers {
    QString pop3Server;
    QString userName;
    QString password;
    QString smtpServer;
};

// Asks for the POP3 server, the user name, the password and the SMTP server, one line each, on `in`
// and `out`. An empty answer is asked again. The password is read with echo off when `in` is a
// terminal, and kept as typed apart from its line end; the other answers are trimmed. Returns nothing
// when the input ends first.
std::optional<ServerAnswers> askServerSettings(std::FILE *in, std::FILE *out);

// Whether `in` is a terminal a person can answer on.
bool isTerminal(std::FILE *in);

// Whether `programFolder` holds no settings yet (no config.dat): the run is a first run.
bool isFirstRun(const QString &programFolder);

// A first run without windows asks for the server settings on the terminal before anything starts,
// so that nothing else runs while the terminal waits for its user. Returns the answers; nothing when
// `in` is no terminal or the input ended first, after saying on `out` what the user can do.
std::optional<ServerAnswers> askFirstRunSettings(const QString &programFolder, std::FILE *in, std::FILE *out);

// Puts the answers into the dialog's values and the record, as the wizard does.
void applyServerAnswers(Context &ctx, const ServerAnswers &answers);

// Changes the settings stored in an existing program folder without running the program: loads them
// as a start does, puts in the server answers (when given) and every "Name=Value" of `assignments`
// (setSettingsField), and saves them as the configuration dialog's OK does. When an assignment is
// refused nothing is written, and `error` says which and why.
bool changeStoredSettings(Context &ctx, const std::optional<ServerAnswers> &answers, const QStringList &assignments,
                          QString *error);

} // namespace ostrela
