#include "settings/FieldSetting.h"

#include <functional>
#include <optional>

namespace ostrela {

namespace {

using Setter = std::function<bool(DialogValues &, const QString &, QString *)>;

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

std::optional<int> wholeNumber(const QString &value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok, 10);
    if (!ok || value.trimmed().startsWith(u'+'))
        return std::nullopt;
    return n;
}

Setter text(QString DialogValues::*field)
{
    return [field](DialogValues &d, const QString &value, QString *error) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            return fail(error, QStringLiteral("takes a name that is not empty"));
        for (const QChar c : trimmed) {
            if (c.category() == QChar::Other_Control || c.isSpace())
                return fail(error, QStringLiteral("takes a name without spaces or control characters"));
        }
        d.*field = trimmed;
        return true;
    };
}

Setter freeText(QString DialogValues::*field)
{
    return [field](DialogValues &d, const QString &value, QString *error) {
        for (const QChar c : value) {
            if (c.category() == QChar::Other_Control)
                return fail(error, QStringLiteral("takes a text without control characters"));
        }
        d.*field = value.trimmed();
        return true;
    };
}

Setter port(QString DialogValues::*field)
{
    return [field](DialogValues &d, const QString &value, QString *error) {
        const QString trimmed = value.trimmed();
        const std::optional<int> n = wholeNumber(trimmed);
        if (!n || *n < 1 || *n > 65535 || trimmed.startsWith(u'-'))
            return fail(error, QStringLiteral("takes a port from 1 to 65535"));
        d.*field = QString::number(*n);
        return true;
    };
}

Setter choice(qint16 DialogValues::*field, QList<int> allowed, const QString &told)
{
    return [=](DialogValues &d, const QString &value, QString *error) {
        QString trimmed = value.trimmed();
        if (trimmed.endsWith(u'%'))
            trimmed.chop(1);
        const std::optional<int> n = wholeNumber(trimmed);
        if (!n || !allowed.contains(*n))
            return fail(error, told);
        d.*field = qint16(*n);
        return true;
    };
}

QList<int> tens()
{
    QList<int> values;
    for (int n = 10; n <= 100; n += 10)
        values.append(n);
    return values;
}

Setter pair(bool DialogValues::*field, const QString &yes, const QString &no)
{
    return [=](DialogValues &d, const QString &value, QString *error) {
        const QString word = value.trimmed();
        if (word.compare(yes, Qt::CaseInsensitive) == 0)
            d.*field = true;
        else if (word.compare(no, Qt::CaseInsensitive) == 0)
            d.*field = false;
        else
            return fail(error, QStringLiteral("takes %1 or %2").arg(yes, no));
        return true;
    };
}

Setter tls(TlsMode DialogValues::*field)
{
    return [field](DialogValues &d, const QString &value, QString *error) {
        const QString word = value.trimmed().toUpper();
        if (word == QLatin1String("TLS"))
            d.*field = TlsMode::Tls;
        else if (word == QLatin1String("STARTTLS"))
            d.*field = TlsMode::StartTls;
        else if (word == QLatin1String("NONE"))
            d.*field = TlsMode::None;
        else
            return fail(error, QStringLiteral("takes TLS, STARTTLS or None"));
        return true;
    };
}

struct Field {
    const char *name;
    Setter set;
};

const QList<Field> &fields()
{
    static const QList<Field> all = {
        {"Pop3Server", text(&DialogValues::pop3Server)},
        {"Pop3ServerPort", port(&DialogValues::pop3ServerPort)},
        {"UserName", text(&DialogValues::userName)},
        {"SmtpServer", text(&DialogValues::smtpServer)},
        {"SmtpServerPort", port(&DialogValues::smtpServerPort)},
        {"Pop3LocalPort", port(&DialogValues::pop3LocalPort)},
        {"SmtpLocalPort", port(&DialogValues::smtpLocalPort)},
        {"Pop3Tls", tls(&DialogValues::pop3Tls)},
        {"SmtpTls", tls(&DialogValues::smtpTls)},
        {"CheckInterval", choice(&DialogValues::checkInterval, {1, 2, 3, 5, 10, 15, 30},
                                 QStringLiteral("takes 1, 2, 3, 5, 10, 15 or 30 (minutes)"))},
        {"MaxNewMessages",
         [](DialogValues &d, const QString &value, QString *error) {
             const QString word = value.trimmed();
             if (word.compare(QLatin1String("No Limit"), Qt::CaseInsensitive) == 0
                 || word.compare(QLatin1String("NoLimit"), Qt::CaseInsensitive) == 0 || word == QLatin1String("9999")) {
                 d.maxNewMessages = 9999;
                 return true;
             }
             const std::optional<int> n = wholeNumber(word);
             if (!n || !tens().contains(*n))
                 return fail(error, QStringLiteral("takes 10 to 100 in steps of ten, or \"No Limit\""));
             d.maxNewMessages = *n;
             return true;
         }},
        {"DnsblThreshold", choice(&DialogValues::dnsblThreshold, tens(),
                                  QStringLiteral("takes 10 to 100 (percent) in steps of ten"))},
        {"WordThreshold", choice(&DialogValues::wordThreshold, tens(),
                                 QStringLiteral("takes 10 to 100 (percent) in steps of ten"))},
        {"DnsblAction", pair(&DialogValues::dnsblSequester, QStringLiteral("Sequester"), QStringLiteral("Delete"))},
        {"WordAction", pair(&DialogValues::wordSequester, QStringLiteral("Sequester"), QStringLiteral("Delete"))},
        {"BlacklistAction",
         pair(&DialogValues::blacklistSequester, QStringLiteral("Sequester"), QStringLiteral("Delete"))},
        {"FilterScripts", pair(&DialogValues::filterScripts, QStringLiteral("Yes"), QStringLiteral("No"))},
        {"FilterOffsite", pair(&DialogValues::filterOffsite, QStringLiteral("Yes"), QStringLiteral("No"))},
        {"AutoAddReceivers", pair(&DialogValues::autoAddReceivers, QStringLiteral("Yes"), QStringLiteral("No"))},
        {"DebugMode", pair(&DialogValues::debugMode, QStringLiteral("Yes"), QStringLiteral("No"))},
        {"ToolTips", pair(&DialogValues::toolTipsOn, QStringLiteral("On"), QStringLiteral("Off"))},
        {"FilterOrder",
         [](DialogValues &d, const QString &value, QString *error) {
             const std::optional<int> n = wholeNumber(value);
             if (!n || (*n != 1 && *n != 2))
                 return fail(error, QStringLiteral("takes 1 or 2 (Choice #1 or Choice #2)"));
             d.choice2 = *n == 2;
             return true;
         }},
        {"LartAddress", freeText(&DialogValues::lartAddress)},
        {"SpamCopUrl", freeText(&DialogValues::spamCopUrl)},
    };
    return all;
}

} // namespace

bool setSettingsField(DialogValues &dialog, const QString &name, const QString &value, QString *error)
{
    if (name.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
        return fail(error, QStringLiteral("Password is not set on the command line, where other users and the "
                                          "shell's history could read it; use --setup"));
    for (const Field &field : fields()) {
        if (name.compare(QLatin1String(field.name), Qt::CaseInsensitive) != 0)
            continue;
        DialogValues changed = dialog;
        QString reason;
        if (!field.set(changed, value, &reason))
            return fail(error, QLatin1String(field.name) + u' ' + reason);
        dialog = changed;
        return true;
    }
    return fail(error, QStringLiteral("there is no setting named \"%1\"").arg(name));
}

QStringList settableFieldNames()
{
    QStringList names;
    for (const Field &field : fields())
        names.append(QLatin1String(field.name));
    return names;
}

} // namespace ostrela
