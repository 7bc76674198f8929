#include "settings/PasswordProtection.h"

#include "base/FileReplace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrela {

const QString protectedPasswordPrefix = QStringLiteral("OSTRELA-SECRETBOX-1:");

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Keeps the key out of freed memory.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
private:
    int m_fd;
};

bool readExactly(int fd, unsigned char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool writeExactly(int fd, const unsigned char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

enum class KeyRead { Ok, Missing, Failed };

KeyRead readKey(const QString &path, Key &key, QString *error)
{
    // O_NOFOLLOW: a link planted in place of the key must not redirect us to another file.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return KeyRead::Missing;
        *error = QStringLiteral("cannot open the key file %1: %2").arg(path, systemError());
        return KeyRead::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *error = QStringLiteral("cannot examine the key file %1: %2").arg(path, systemError());
        return KeyRead::Failed;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        *error = QStringLiteral("the key file %1 is not a file of this user").arg(path);
        return KeyRead::Failed;
    }
    if (st.st_size != off_t(key.size())) {
        *error = QStringLiteral("the key file %1 is damaged (it must hold %2 bytes)").arg(path).arg(key.size());
        return KeyRead::Failed;
    }
    // The key is ours; keep it readable by its owner only even if someone widened the mode.
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd.get(), 0600);
    if (!readExactly(fd.get(), key.data(), key.size())) {
        *error = QStringLiteral("cannot read the key file %1").arg(path);
        return KeyRead::Failed;
    }
    return KeyRead::Ok;
}

// A new key is written whole to a private temporary file and then linked to its name: link() fails
// when the name exists, so two programs creating the key at once end up sharing the first one, and a
// crash never leaves a short key under the real name.
KeyRead createKey(const QString &path, Key &key, QString *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create the folder %1: %2").arg(folder, systemError());
        return KeyRead::Failed;
    }
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    Fd fd(::mkstemp(temp.data())); // mode 0600
    if (fd.get() < 0) {
        *error = QStringLiteral("cannot create the key file %1: %2").arg(path, systemError());
        return KeyRead::Failed;
    }
    randombytes_buf(key.data(), key.size());
    int savedErrno = 0;
    const bool written = writeExactly(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0;
    if (!written)
        savedErrno = errno;
    int linked = -1;
    if (written && (linked = ::link(temp.constData(), QFile::encodeName(path).constData())) != 0)
        savedErrno = errno;
    ::unlink(temp.constData());
    errno = savedErrno;
    if (!written) {
        *error = QStringLiteral("cannot write the key file %1: %2").arg(path, systemError());
        return KeyRead::Failed;
    }
    if (linked != 0) {
        if (savedErrno == EEXIST)
            return readKey(path, key, error);
        *error = QStringLiteral("cannot create the key file %1: %2").arg(path, systemError());
        return KeyRead::Failed;
    }
    syncPath(folder);
    return KeyRead::Ok;
}

bool startSodium(QString *error)
{
    if (sodium_init() < 0) {
        *error = QStringLiteral("the cryptography library cannot start");
        return false;
    }
    return true;
}

} // namespace

QString passwordKeyPath()
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(configHome).filePath(QStringLiteral("ostrela/password.key"));
}

bool isProtectedPassword(const QString &stored)
{
    return stored.startsWith(protectedPasswordPrefix);
}

std::optional<QString> protectPassword(const QString &clear, QString *error)
{
    if (clear.isEmpty())
        return QString();
    if (!startSodium(error))
        return std::nullopt;
    KeyHolder holder;
    const QString path = passwordKeyPath();
    KeyRead state = readKey(path, holder.key, error);
    if (state == KeyRead::Missing)
        state = createKey(path, holder.key, error);
    if (state != KeyRead::Ok)
        return std::nullopt;

    QByteArray message = clear.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()), message.size(),
                          nonce, holder.key.data());
    sodium_memzero(message.data(), message.size());
    return protectedPasswordPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> unprotectPassword(const QString &stored, QString *error)
{
    if (!isProtectedPassword(stored))
        return stored;
    if (!startSodium(error))
        return std::nullopt;

    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(protectedPasswordPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!decoded || decoded.decoded.size() < overhead) {
        *error = QStringLiteral("the stored password is damaged");
        return std::nullopt;
    }
    KeyHolder holder;
    const QString path = passwordKeyPath();
    switch (readKey(path, holder.key, error)) {
    case KeyRead::Ok:
        break;
    case KeyRead::Missing:
        *error = QStringLiteral("the key file %1 is missing").arg(path);
        return std::nullopt;
    case KeyRead::Failed:
        return std::nullopt;
    }
    const auto *nonce = reinterpret_cast<const unsigned char *>(decoded.decoded.constData());
    QByteArray message(decoded.decoded.size() - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   decoded.decoded.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   holder.key.data()) != 0) {
        *error = QStringLiteral("the stored password does not open with the key in %1").arg(path);
        return std::nullopt;
    }
    QString clear = QString::fromUtf8(message);
    sodium_memzero(message.data(), message.size());
    return clear;
}

} // namespace ostrela
