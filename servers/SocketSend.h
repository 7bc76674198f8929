#pragma once

#include <QByteArrayView>

class QAbstractSocket;

namespace ostrela {

// Passes `data` on to `socket` now, in the order written, as write() followed by flush() would.
// When the socket holds nothing unsent and nothing encrypts on it, the bytes go straight to the
// kernel; what the kernel does not take at once is queued in the socket and goes out as the socket's
// own buffered bytes do. An error of the connection reaches the socket's usual error handling.
void sendAtOnce(QAbstractSocket &socket, QByteArrayView data);

} // namespace ostrela
