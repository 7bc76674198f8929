#include "app/TerminalSetup.h"

#include "settings/Context.h"
#include "settings/FieldSetting.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <termios.h>
#include <unistd.h>

#include <string>

namespace ostrela {

namespace {

// One line without its line end; nothing when the input has ended.
std::optional<std::string> readLine(std::FILE *in)
{
    std::string line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Echo off for the password; restored when the guard goes.
class EchoOff {
public:
    explicit EchoOff(std::FILE *in) : m_fd(in ? fileno(in) : -1)
    {
        m_active = m_fd >= 0 && ::isatty(m_fd) && ::tcgetattr(m_fd, &m_saved) == 0;
        if (!m_active)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(m_fd, TCSANOW, &quiet);
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSANOW, &m_saved);
    }
    bool active() const { return m_active; }

private:
    int m_fd;
    bool m_active = false;
    termios m_saved{};
};

std::optional<QString> ask(std::FILE *in, std::FILE *out, const char *question, bool secret)
{
    for (;;) {
        std::optional<std::string> line;
        {
            // Echo goes off before the question shows, so nothing typed after it is echoed.
            EchoOff echo(secret ? in : nullptr);
            std::fprintf(out, "%s: ", question);
            std::fflush(out);
            line = readLine(in);
            if (echo.active())
                std::fputc('\n', out);
        }
        if (!line)
            return std::nullopt;
        QString answer = QString::fromLocal8Bit(line->data(), qsizetype(line->size()));
        if (!secret)
            answer = answer.trimmed();
        if (!answer.isEmpty())
            return answer;
        std::fprintf(out, "An answer is needed.\n");
    }
}

} // namespace

bool isTerminal(std::FILE *in)
{
    return in && ::isatty(fileno(in));
}

bool isFirstRun(const QString &programFolder)
{
    return !QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("config.dat")));
}

std::optional<ServerAnswers> askFirstRunSettings(const QString &programFolder, std::FILE *in, std::FILE *out)
{
    if (!isTerminal(in)) {
        std::fprintf(out,
                     "ostrela: %s holds no settings yet (no config.dat), and there is no terminal to ask for "
                     "them.\nostrela: start Ostrela once from a terminal to enter the POP3 server, user name, "
                     "password and SMTP server.\n",
                     qPrintable(programFolder));
        return std::nullopt;
    }
    std::optional<ServerAnswers> answers = askServerSettings(in, out);
    if (!answers)
        std::fprintf(out, "ostrela: the settings were not entered; nothing was written.\n");
    return answers;
}

std::optional<ServerAnswers> askServerSettings(std::FILE *in, std::FILE *out)
{
    std::fprintf(out, "Ostrela needs the settings of your real mail account.\n");
    const std::optional<QString> pop3 = ask(in, out, "POP3 server", false);
    if (!pop3)
        return std::nullopt;
    const std::optional<QString> user = ask(in, out, "User name", false);
    if (!user)
        return std::nullopt;
    const std::optional<QString> password = ask(in, out, "Password", true);
    if (!password)
        return std::nullopt;
    const std::optional<QString> smtp = ask(in, out, "SMTP server", false);
    if (!smtp)
        return std::nullopt;
    return ServerAnswers{*pop3, *user, *password, *smtp};
}

void applyServerAnswers(Context &ctx, const ServerAnswers &answers)
{
    ctx.dialog.pop3Server = ctx.config.Pop3Server = answers.pop3Server;
    ctx.dialog.userName = ctx.config.UserName = answers.userName;
    ctx.dialog.password = ctx.config.Password = answers.password;
    ctx.dialog.smtpServer = ctx.config.SmtpServer = answers.smtpServer;
}

bool changeStoredSettings(Context &ctx, const std::optional<ServerAnswers> &answers, const QStringList &assignments,
                          QString *error)
{
    ctx.run.currentSkin = QStringLiteral("RororereVorid");
    loadSettings(ctx);
    // Every assignment is checked before anything is written.
    DialogValues changed = ctx.dialog;
    for (const QString &assignment : assignments) {
        const qsizetype equals = assignment.indexOf(u'=');
        if (equals <= 0) {
            if (error)
                *error = QStringLiteral("\"%1\" is not of the form Name=Value").arg(assignment);
            return false;
        }
        if (!setSettingsField(changed, assignment.left(equals).trimmed(), assignment.mid(equals + 1), error))
            return false;
    }
    ctx.dialog = changed;
    if (answers)
        applyServerAnswers(ctx, *answers);
    saveSettings(ctx);
    return true;
}

} // namespace ostrela
