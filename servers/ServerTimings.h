#pragma once

#include <QtGlobal>

#include <chrono>

namespace ostrela {

// The bounds of every wait of the local servers. Tests shorten them; the program uses the defaults.
struct ServerTimings {
    // A session whose client neither sends a byte nor reads one for this long is closed, so a silent
    // or stalled mail program never keeps the single session slot for good. A read counts when the
    // bytes leave the session's socket; what the kernels still buffer for the client (the session
    // keeps its socket's send buffer small) counts as read.
    std::chrono::milliseconds idle = std::chrono::minutes(10);
    // After QUIT's reply (and at any other close) the peer's own close is awaited this long.
    std::chrono::milliseconds closeWait = std::chrono::seconds(5);
    // The POP3 server's session watchdog, Timer1.
    std::chrono::milliseconds watchdog = std::chrono::seconds(5);
    // After the real SMTP server has closed, the mail program's close is awaited this long.
    std::chrono::milliseconds relayServerClosed = std::chrono::seconds(2);
    // Connecting to the real SMTP server.
    std::chrono::milliseconds relayConnect = std::chrono::seconds(30);
    // The POP3 server's answer to a wrong password waits this long, twice as long after the second
    // wrong one, four times after the third (which ends the session): guessing costs time.
    std::chrono::milliseconds loginFailureDelay = std::chrono::seconds(1);
};

// Unsent bytes a session lets its socket hold before it stops producing more; with the sockets'
// read buffers bounded the same way, a peer that does not read slows the other side down instead
// of growing our memory.
inline constexpr qint64 sendBufferLimit = 256 * 1024;
inline constexpr qint64 readChunk = 64 * 1024;

} // namespace ostrela
