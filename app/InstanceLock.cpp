#include "app/InstanceLock.h"

#include "base/Waiter.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>

#include <unistd.h>

namespace ostrela {

namespace {

const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";
const QByteArray kHeadless = "headless\n";

} // namespace

InstanceLock::InstanceLock(QString programFolder, QObject *parent)
    : QObject(parent),
      m_folder(QDir(programFolder).absolutePath()),
      m_lock(QDir(m_folder).filePath(QStringLiteral("ostrela.lock")))
{
    // A lock is never stale while its process lives; the lock file notices a dead holder itself.
    m_lock.setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::serverName(const QString &programFolder)
{
    const QByteArray folder = QDir(programFolder).absolutePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("ostrela-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool InstanceLock::tryLock()
{
    if (!m_lock.tryLock(0))
        return false;
    listen();
    return true;
}

// Holding the lock makes any socket of the same name a leftover of a run that died.
void InstanceLock::listen()
{
    const QString name = serverName(m_folder);
    QLocalServer::removeServer(name);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceLock::answer);
    m_server->listen(name);
}

void InstanceLock::answer()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() > 64)
                    peer->abort();
                return;
            }
            const bool show = peer->readLine(64) == kShow;
            peer->write(m_hasWindows ? kShown : kHeadless);
            peer->disconnectFromServer();
            if (show && m_hasWindows)
                emit showRequested();
        });
    }
}

QCoro::Task<InstanceLock::Answer> InstanceLock::askRunningToShow(std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    Waiter waiter(Waiter::Resume::FromEventLoop);
    connect(&socket, &QLocalSocket::connected, &waiter, &Waiter::wake);
    connect(&socket, &QLocalSocket::readyRead, &waiter, &Waiter::wake);
    connect(&socket, &QLocalSocket::disconnected, &waiter, &Waiter::wake);
    connect(&socket, &QLocalSocket::errorOccurred, &waiter, &Waiter::wake);
    const QDeadlineTimer deadline(timeout);
    const auto left = [&deadline] { return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)); };

    socket.connectToServer(serverName(m_folder));
    while (socket.state() != QLocalSocket::ConnectedState) {
        if (socket.state() == QLocalSocket::UnconnectedState)
            co_return Answer::NoAnswer;
        const Waiter::Result woken = co_await waiter.wait(left());
        if (woken != Waiter::Result::Woken)
            co_return Answer::NoAnswer;
    }
    socket.write(kShow);
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() < 64) {
        reply += socket.read(64 - reply.size());
        if (reply.endsWith('\n') || socket.state() != QLocalSocket::ConnectedState)
            break;
        const Waiter::Result woken = co_await waiter.wait(left());
        if (woken != Waiter::Result::Woken)
            break;
    }
    if (reply == kShown)
        co_return Answer::Shown;
    if (reply == kHeadless)
        co_return Answer::Headless;
    co_return Answer::NoAnswer;
}

} // namespace ostrela
