#pragma once

#include <QString>

namespace ostrela {

// The message being processed; one instance per run, overwritten by every header extraction.
// Texts are the message's bytes read as windows-1252 characters.
struct MessageSummary {
    QString FromAddress;
    QString FromAlias;
    QString ReplyTo;
    QString ReturnPath;
    QString Topic;
    QString TimeDate;
    QString Size;
    QString HeaderText;
};

} // namespace ostrela
