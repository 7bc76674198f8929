// The pieces of the local servers benchmark (bench/localservers_bench.sh drives them):
//
//   localservers_bench file FOLDER PORT USER PASSWORD
//       reads every message of the POP3 server at PORT (RETR, nothing deleted) and files each raw
//       reply in FOLDER with its ValidEmail row, as the retrieval client and the filters do
//   localservers_bench serve FOLDER POP3PORT SMTPPORT SMTPSERVERPORT USER PASSWORD
//       runs the local POP3 server and the SMTP relay on FOLDER until SIGTERM; prints "ready"
//   localservers_bench retr PORT USER PASSWORD
//       a POP3 client: RETR of every message, each read to its final "."; prints
//       "<messages> <bytes> <seconds>"
//   localservers_bench sink PORT
//       an SMTP server that takes any mail and keeps nothing
//   localservers_bench send PORT COUNT
//       an SMTP client: COUNT corpus messages in one session; prints "<messages> <bytes> <seconds>"
//   localservers_bench copy PORT SERVERPORT
//       a relay that does nothing but copy bytes both ways between one client at a time and
//       SERVERPORT (poll, read, write): what passing through any relay costs on this computer
//
// The clients use blocking sockets and large reads, so that they measure the server, not themselves.

#include "mail/MailDatabase.h"
#include "tests/support/TestDatabase.h"
#include "servers/DownstreamServers.h"
#include "settings/Context.h"
#include "base/Prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace ostrela;

namespace {

// --- a blocking line-and-block connection ------------------------------------------------------

class Connection {
public:
    // Owns the socket descriptor and closes it on destruction. m_buf holds the bytes read so far,
    // and m_pos marks how far they have been consumed.
    explicit Connection(int fd) : m_fd(fd) {}
    ~Connection() { if (m_fd >= 0) ::close(m_fd); }

    // Connects to the given port on loopback, or exits the process with status 2. TCP_NODELAY
    // sends short commands at once instead of holding them back to join later writes.
    static int dial(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            std::perror("connect");
            std::exit(2);
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

    // Keeps writing until every byte is out, continuing after partial writes. Any write error
    // exits with status 2.
    void send(const std::string &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                std::perror("write");
                std::exit(2);
            }
            done += size_t(n);
        }
    }

    // One line with its CR LF; empty at the end of the stream.
    std::string line()
    {
        // Returns bytes up to and including the next LF. If the stream ends without a final LF,
        // the remaining bytes are not returned and the result is empty.
        while (true) {
            const size_t lf = m_buf.find('\n', m_pos);
            if (lf != std::string::npos) {
                std::string out = m_buf.substr(m_pos, lf + 1 - m_pos);
                m_pos = lf + 1;
                return out;
            }
            if (!fill())
                return {};
        }
    }

    // Everything up to and including "\r\n.\r\n"; returns its length (0 at the end of the stream).
    size_t multiline()
    {
        // Counts from m_pos, so the status line is included in the length. Each pass consumes all
        // but the last four unread bytes before reading more. For example, 100 unread bytes with
        // no terminator add 96 to the total and keep 4. After fill() those kept bytes start at 0,
        // so the scan restarts there.
        size_t total = 0;
        size_t scanFrom = m_pos;
        while (true) {
            const size_t end = m_buf.find("\r\n.\r\n", scanFrom);
            if (end != std::string::npos) {
                total += end + 5 - m_pos;
                m_pos = end + 5;
                return total;
            }
            // The terminator may straddle two reads: its first four bytes stay.
            if (m_buf.size() - m_pos > 4) {
                const size_t drop = m_buf.size() - 4 - m_pos;
                total += drop;
                m_pos += drop;
            }
            if (!fill())
                return 0;
            scanFrom = 0;
        }
    }

private:
    // Drops the consumed prefix, then appends one read of up to 256 KiB. The chunk is static, so
    // every Connection shares it. Returns false at end of stream or on a read error.
    bool fill()
    {
        m_buf.erase(0, m_pos);
        m_pos = 0;
        static char chunk[256 * 1024];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        m_buf.append(chunk, size_t(n));
        return true;
    }

    int m_fd;
    std::string m_buf;
    size_t m_pos = 0;
};

double now()
{
    // Uses the steady clock so that clock changes do not affect the measured intervals.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void expectOk(Connection &c, const char *what)
{
    const std::string reply = c.line();
    // rfind(..., 0) only matches at position 0, so this tests whether the reply starts with "+OK".
    if (reply.rfind("+OK", 0) != 0) {
        std::fprintf(stderr, "%s: %s\n", what, reply.c_str());
        std::exit(2);
    }
}

// Runs the greeting, USER, PASS and STAT exchanges and returns the message count from the STAT
// reply. For example, "+OK 120 5242880" gives atoi("120 5242880") = 120. The STAT reply itself is
// not checked; a reply without a number gives 0.
int logIn(Connection &c, const char *user, const char *password)
{
    expectOk(c, "greeting");
    c.send(std::string("USER ") + user + "\r\n");
    expectOk(c, "USER");
    c.send(std::string("PASS ") + password + "\r\n");
    expectOk(c, "PASS");
    c.send("STAT\r\n");
    const std::string stat = c.line();
    return std::atoi(stat.c_str() + 4);
}

// --- the modes ---------------------------------------------------------------------------------

int retr(int port, const char *user, const char *password)
{
    Connection c(Connection::dial(port));
    const int count = logIn(c, user, password);
    // The clock starts after login, so only the RETR exchanges are timed. bytes include each
    // status line and final ".".
    const double start = now();
    size_t bytes = 0;
    for (int i = 1; i <= count; ++i) {
        c.send("RETR " + std::to_string(i) + "\r\n");
        bytes += c.multiline();
    }
    const double seconds = now() - start;
    c.send("QUIT\r\n");
    // The QUIT reply is read before the results are printed.
    c.line();
    std::printf("%d %zu %.6f\n", count, bytes, seconds);
    return 0;
}

// Each reply is written whole, from its status line to its "." line, to a file in FOLDER. The file
// is named from 40000 + i, so i = 1 gives "12_14_200340001.00.txt". A ValidEmail row is then added
// with a fixed sender and date and the reply's length as its size. Any failure returns 2.
int file(const QString &folder, int port, const char *user, const char *password)
{
    QDir().mkpath(folder);
    HeadlessPrompts prompts;
    Context ctx(folder, &prompts);
    MailDatabase &db = test::databaseOf(ctx);
    if (!db.ensureDatabase()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError()));
        return 2;
    }
    Connection c(Connection::dial(port));
    const int count = logIn(c, user, password);
    for (int i = 1; i <= count; ++i) {
        c.send("RETR " + std::to_string(i) + "\r\n");
        std::string reply = c.line();
        if (reply.rfind("+OK", 0) != 0)
            return 2;
        while (true) {
            const std::string l = c.line();
            reply += l;
            // An empty line means the stream ended, which also ends the message.
            if (l == ".\r\n" || l.empty())
                break;
        }
        const QString path = ctx.path(QStringLiteral("12_14_2003%1.00.txt").arg(40000 + i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(reply.data(), qint64(reply.size())) != qint64(reply.size()))
            return 2;
        MailRow row;
        row.FromAddress = QStringLiteral("sender@example.com");
        row.TimeDate = QStringLiteral("12/14/2003 12:34:56");
        row.Size = double(reply.size());
        row.URI = path;
        if (!db.insertMail(Table::ValidEmail, row))
            return 2;
    }
    // The QUIT reply is not read before the connection closes.
    c.send("QUIT\r\n");
    std::printf("%d\n", count);
    return 0;
}

int serve(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HeadlessPrompts prompts;
    Context ctx(QString::fromLocal8Bit(argv[2]), &prompts);
    ctx.config.Pop3LocalPort = QString::fromLatin1(argv[3]);
    ctx.config.SmtpLocalPort = QString::fromLatin1(argv[4]);
    ctx.config.SmtpServer = QStringLiteral("127.0.0.1");
    ctx.config.SmtpServerPort = QString::fromLatin1(argv[5]);
    ctx.options.smtpTls = TlsMode::None;
    ctx.config.UserName = QString::fromLatin1(argv[6]);
    ctx.config.Password = QString::fromLatin1(argv[7]);
    ctx.run.smtpSessionOver = true;
    DownstreamServers servers(ctx, test::databaseOf(ctx));
    servers.listenNow();
    // Both servers must be listening before "ready" is printed; the driving script waits for that
    // line.
    if (servers.pop3State() != LocalServers::Listening || !servers.relay().isListening()) {
        std::fprintf(stderr, "cannot listen\n");
        return 2;
    }
    // SIGTERM through a pipe into the event loop.
    static int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 2;
    std::signal(SIGTERM, [](int) { const char c = 0; (void)!::write(pipeFds[1], &c, 1); });
    QSocketNotifier notifier(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::printf("ready\n");
    // The flush is needed because stdout to a pipe is fully buffered; without it "ready" would not
    // reach the script until the process exits.
    std::fflush(stdout);
    return app.exec();
}

// Listens on the loopback port with a backlog of 8, or returns -1 if bind or listen fails.
// SO_REUSEADDR allows the port to be bound again while earlier connections to it are still
// closing.
int listenOn(int port)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(server, 8) != 0)
        return -1;
    return server;
}

// Serves one client at a time and never returns once it is listening. DATA text is read up to the
// lone "." line and discarded. QUIT gets 221 and ends the client, and every other line gets 250.
int sink(int port)
{
    const int server = listenOn(port);
    if (server < 0)
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    while (true) {
        // The Connection closes the accepted socket when the client's loop ends.
        Connection c(::accept(server, nullptr, nullptr));
        c.send("220 sink ESMTP\r\n");
        while (true) {
            const std::string l = c.line();
            if (l.empty())
                break;
            if (l.rfind("DATA", 0) == 0) {
                c.send("354 go ahead\r\n");
                while (true) {
                    const std::string t = c.line();
                    if (t.empty() || t == ".\r\n")
                        break;
                }
                c.send("250 queued\r\n");
            } else if (l.rfind("QUIT", 0) == 0) {
                c.send("221 bye\r\n");
                break;
            } else {
                c.send("250 ok\r\n");
            }
        }
    }
}

// Relays one client at a time: it accepts a client, dials SERVERPORT, then polls both sockets and
// copies up to 64 KiB at a time from whichever is readable to the other. End of stream or an error
// on either side ends the pair, and both sockets are closed before the next accept. A failed dial
// exits the process.
int copy(int port, int serverPort)
{
    const int listener = listenOn(port);
    if (listener < 0)
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    static char chunk[64 * 1024];
    while (true) {
        const int client = ::accept(listener, nullptr, nullptr);
        const int server = Connection::dial(serverPort);
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        bool open = true;
        while (open && ::poll(fds, 2, -1) > 0) {
            // Any revents value, including a hang-up or an error, leads to a read. That read
            // returns 0 or -1 and closes the pair.
            for (int i = 0; i < 2 && open; ++i) {
                if (fds[i].revents == 0)
                    continue;
                const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
                if (n <= 0) {
                    open = false;
                    break;
                }
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(fds[1 - i].fd, chunk + done, size_t(n - done));
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    done += w;
                }
            }
        }
        ::close(client);
        ::close(server);
    }
}

// Corpus messages as DATA text: CR LF line ends, dot-stuffed, ended by "." CR LF.
std::vector<std::string> dataTexts(int count)
{
    // Takes ham files in name order and cycles through them when count is larger; for example, 3
    // files and count 5 use files 0, 1, 2, 0, 1. A file ending in LF yields an empty last element
    // from split, which adds one empty CR LF line before the ".".
    std::vector<std::string> out;
    const QDir ham(QString::fromUtf8(OSTRELA_CORPUS) + QStringLiteral("/ham"));
    const QStringList names = ham.entryList(QDir::Files, QDir::Name);
    for (int i = 0; i < count; ++i) {
        QFile f(ham.filePath(names.at(i % names.size())));
        f.open(QIODevice::ReadOnly);
        std::string text;
        for (QByteArray l : f.readAll().split('\n')) {
            if (l.endsWith('\r'))
                l.chop(1);
            // A leading dot is doubled so a body line cannot be read as the end of the text; for
            // example, ".x" is sent as "..x".
            if (l.startsWith('.'))
                l.prepend('.');
            text += l.toStdString() + "\r\n";
        }
        out.push_back(text + ".\r\n");
    }
    return out;
}

int send(int port, int count)
{
    // All texts are built before the clock starts, so only the SMTP session is timed.
    const std::vector<std::string> texts = dataTexts(count);
    Connection c(Connection::dial(port));
    const double start = now();
    size_t bytes = 0;
    // Any reply starting with 2 or 3 is accepted, which covers 354 after DATA. Anything else, or
    // the end of the stream, exits with status 2.
    auto reply = [&](const char *what) {
        const std::string r = c.line();
        if (r.empty() || (r[0] != '2' && r[0] != '3')) {
            std::fprintf(stderr, "%s: %s\n", what, r.c_str());
            std::exit(2);
        }
    };
    reply("greeting");
    c.send("EHLO bench.local\r\n");
    reply("EHLO");
    for (int i = 0; i < count; ++i) {
        c.send("MAIL FROM:<me@here.example>\r\n");
        reply("MAIL");
        // Recipients cycle through friend0 to friend9.
        c.send("RCPT TO:<friend" + std::to_string(i % 10) + "@there.example>\r\n");
        reply("RCPT");
        c.send("DATA\r\n");
        reply("DATA");
        c.send(texts[size_t(i)]);
        bytes += texts[size_t(i)].size();
        // This reads the server's reply to the end of the message text.
        reply("text");
    }
    c.send("QUIT\r\n");
    reply("QUIT");
    // bytes count only the DATA texts, not the commands.
    std::printf("%d %zu %.6f\n", count, bytes, now() - start);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A mode runs only with its exact argument count. Anything else prints the usage line and
    // returns 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "retr" && argc == 5)
        return retr(std::atoi(argv[2]), argv[3], argv[4]);
    if (mode == "file" && argc == 6)
        return file(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
    if (mode == "serve" && argc == 8)
        return serve(argc, argv);
    if (mode == "sink" && argc == 3)
        return sink(std::atoi(argv[2]));
    if (mode == "copy" && argc == 4)
        return copy(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "send" && argc == 4)
        return send(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: see the head of bench/localservers_bench.cpp\n");
    return 2;
}
