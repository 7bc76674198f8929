#include "settings/Options.h"

#include "base/FileReplace.h"
#include "settings/Context.h"

#include <QFile>

namespace ostrela {

namespace {

const QString kOptionsFile = QStringLiteral("options.dat");

constexpr char kPop3Tls[] = "Pop3Tls";
constexpr char kPop3Certificate[] = "Pop3Certificate";
constexpr char kSmtpTls[] = "SmtpTls";
constexpr char kSmtpCertificate[] = "SmtpCertificate";
constexpr char kCaCertificates[] = "CaCertificates";
constexpr char kDnsblIPv6[] = "DnsblIPv6";
constexpr char kNotifyWaiting[] = "NotifyWaitingMail";

bool sameName(const QByteArray &a, const char *b)
{
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

// Splits into lines at LF, dropping a CR before it.
QList<QByteArray> textLines(const QByteArray &content)
{
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

void takeMode(TlsMode &field, const QByteArray &name, const QString &value, QStringList *problems)
{
    if (const auto mode = tlsModeFromText(value.trimmed()))
        field = *mode;
    else if (problems)
        problems->append(QString::fromUtf8(name) + QLatin1Char('=') + value);
}

void takeYesNo(bool &field, const QByteArray &name, const QString &value, QStringList *problems)
{
    const QString v = value.trimmed();
    if (v.compare(u"Yes", Qt::CaseInsensitive) == 0)
        field = true;
    else if (v.compare(u"No", Qt::CaseInsensitive) == 0)
        field = false;
    else if (problems)
        problems->append(QString::fromUtf8(name) + QLatin1Char('=') + value);
}

} // namespace

QString tlsModeText(TlsMode mode)
{
    switch (mode) {
    case TlsMode::Tls: return QStringLiteral("TLS");
    case TlsMode::StartTls: return QStringLiteral("STARTTLS");
    case TlsMode::None: return QStringLiteral("None");
    }
    return QString();
}

std::optional<TlsMode> tlsModeFromText(const QString &text)
{
    for (TlsMode mode : {TlsMode::Tls, TlsMode::StartTls, TlsMode::None}) {
        if (text.compare(tlsModeText(mode), Qt::CaseInsensitive) == 0)
            return mode;
    }
    return std::nullopt;
}

TlsMode tlsModeForPort(const QString &port)
{
    const QString p = port.trimmed();
    if (p == u"995" || p == u"465")
        return TlsMode::Tls;
    return TlsMode::StartTls;
}

std::optional<TlsMode> tlsModeSuggestedBy(const QString &port)
{
    const QString p = port.trimmed();
    if (p == u"995" || p == u"465")
        return TlsMode::Tls;
    if (p == u"110" || p == u"25" || p == u"587")
        return TlsMode::StartTls;
    return std::nullopt;
}

OptionsRecord decodeOptions(const QByteArray &content, const QString &pop3Port, const QString &smtpPort,
                            QStringList *problems)
{
    OptionsRecord o;
    o.pop3Tls = tlsModeForPort(pop3Port);
    o.smtpTls = tlsModeForPort(smtpPort);
    for (const QByteArray &line : textLines(content)) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = line.left(eq).trimmed();
        const QByteArray raw = line.mid(eq + 1);
        const QString value = QString::fromUtf8(raw);
        if (sameName(name, kPop3Tls)) {
            takeMode(o.pop3Tls, name, value, problems);
        } else if (sameName(name, kSmtpTls)) {
            takeMode(o.smtpTls, name, value, problems);
        } else if (sameName(name, kPop3Certificate)) {
            o.pop3Certificate = value.trimmed();
        } else if (sameName(name, kSmtpCertificate)) {
            o.smtpCertificate = value.trimmed();
        } else if (sameName(name, kCaCertificates)) {
            o.caCertificates = value.trimmed();
        } else if (sameName(name, kDnsblIPv6)) {
            takeYesNo(o.dnsblIPv6, name, value, problems);
        } else if (sameName(name, kNotifyWaiting)) {
            takeYesNo(o.notifyWaiting, name, value, problems);
        } else {
            o.unknown.append({name, raw});
        }
    }
    return o;
}

QByteArray encodeOptions(const OptionsRecord &o)
{
    QByteArray out;
    const auto line = [&out](const char *name, const QString &value) {
        // A value is one line: a line break typed into a box would start a setting of its own.
        QString oneLine = value;
        oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += name;
        out += '=';
        out += oneLine.toUtf8();
        out += "\r\n";
    };
    line(kPop3Tls, tlsModeText(o.pop3Tls));
    line(kPop3Certificate, o.pop3Certificate);
    line(kSmtpTls, tlsModeText(o.smtpTls));
    line(kSmtpCertificate, o.smtpCertificate);
    line(kCaCertificates, o.caCertificates);
    line(kDnsblIPv6, o.dnsblIPv6 ? QStringLiteral("Yes") : QStringLiteral("No"));
    line(kNotifyWaiting, o.notifyWaiting ? QStringLiteral("Yes") : QStringLiteral("No"));
    for (const auto &[name, value] : o.unknown)
        out += name + '=' + value + "\r\n";
    return out;
}

void readOptions(Context &ctx)
{
    const QString path = ctx.path(kOptionsFile);
    QByteArray content;
    if (QFile::exists(path)) {
        QString error;
        if (!readWholeFile(path, &content, &error))
            ctx.log().write(QStringLiteral("Cannot read options.dat: %1").arg(error) + QStringLiteral("\r\n"));
    }
    QStringList problems;
    ctx.options = decodeOptions(content, ctx.config.Pop3ServerPort, ctx.config.SmtpServerPort, &problems);
    for (const QString &problem : problems)
        ctx.log().write(QStringLiteral("options.dat: the setting \"%1\" is not understood; its default is used.")
                            .arg(problem.left(200))
                        + QStringLiteral("\r\n"));
}

void writeOptions(const Context &ctx)
{
    QString error;
    if (!replaceFile(ctx.path(kOptionsFile), encodeOptions(ctx.options), &error))
        ctx.log().write(QStringLiteral("Cannot write options.dat: %1").arg(error) + QStringLiteral("\r\n"));
}

} // namespace ostrela
