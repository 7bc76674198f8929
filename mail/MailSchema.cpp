#include "mail/MailSchema.h"

#include <array>

namespace ostrela {

namespace {

using Type = FieldSpec::Type;

constexpr std::array<Table, 9> allTables = {Table::ValidEmail, Table::RejectedEmail, Table::PendingEmail,
                                            Table::History,    Table::WhiteList,     Table::BlackList,
                                            Table::WaterMarks, Table::ToSendEmail,   Table::Topics};

QList<FieldSpec> mailFields()
{
    return {{QStringLiteral("FromAddress"), Type::Text, false}, {QStringLiteral("FromAlias"), Type::Text, true},
            {QStringLiteral("Topic"), Type::Text, true},        {QStringLiteral("TimeDate"), Type::Text, false},
            {QStringLiteral("Size"), Type::Double, false},      {QStringLiteral("URI"), Type::Text, false},
            {QStringLiteral("Delete"), Type::YesNo, false}};
}

QString columnText(const FieldSpec &f)
{
    const QString q = quotedField(f.name);
    switch (f.type) {
    case Type::Text:
    case Type::LongText: {
        QString text = q + (f.type == Type::Text ? QStringLiteral(" TEXT") : QStringLiteral(" LONGTEXT"))
                       + QStringLiteral(" COLLATE NOCASE");
        if (!f.emptyAllowed)
            text += QStringLiteral(" CHECK (%1 <> '')").arg(q);
        return text;
    }
    case Type::Double:
        // A REAL column keeps a text that does not read as a number as text; refuse it like the
        // original engine refused a letter in a number field.
        return QStringLiteral("%1 DOUBLE CHECK (%1 IS NULL OR typeof(%1) IN ('integer', 'real'))").arg(q);
    case Type::YesNo:
        return QStringLiteral("%1 BOOLEAN CHECK (%1 IS NULL OR %1 IN (0, 1))").arg(q);
    }
    return {};
}

} // namespace

QString tableName(Table table)
{
    switch (table) {
    case Table::ValidEmail: return QStringLiteral("ValidEmail");
    case Table::RejectedEmail: return QStringLiteral("RejectedEmail");
    case Table::PendingEmail: return QStringLiteral("PendingEmail");
    case Table::History: return QStringLiteral("History");
    case Table::WhiteList: return QStringLiteral("WhiteList");
    case Table::BlackList: return QStringLiteral("BlackList");
    case Table::WaterMarks: return QStringLiteral("WaterMarks");
    case Table::ToSendEmail: return QStringLiteral("ToSendEmail");
    case Table::Topics: return QStringLiteral("Topics");
    }
    return {};
}

std::optional<Table> tableFromName(const QString &name)
{
    for (Table t : allTables)
        if (name.compare(tableName(t), Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

bool isMailTable(Table table)
{
    return table == Table::ValidEmail || table == Table::RejectedEmail || table == Table::PendingEmail;
}

QList<FieldSpec> tableFields(Table table)
{
    switch (table) {
    case Table::ValidEmail:
    case Table::RejectedEmail:
    case Table::PendingEmail:
        return mailFields();
    case Table::History: {
        QList<FieldSpec> fields = mailFields();
        fields.append({QStringLiteral("ActionTaken"), Type::Text, false});
        return fields;
    }
    case Table::WhiteList:
    case Table::BlackList:
        return {{QStringLiteral("EmailAddress"), Type::Text, false},
                {QStringLiteral("Memo"), table == Table::WhiteList ? Type::Text : Type::LongText, true},
                {QStringLiteral("Delete"), Type::YesNo, false}};
    case Table::WaterMarks:
        return {{QStringLiteral("FromAddress"), Type::Text, false}, {QStringLiteral("FromAlias"), Type::Text, true},
                {QStringLiteral("ENC"), Type::Text, false},         {QStringLiteral("Delete"), Type::YesNo, false}};
    case Table::ToSendEmail:
        return {{QStringLiteral("URI"), Type::Text, false}};
    case Table::Topics:
        return {{QStringLiteral("Subject"), Type::Text, false}, {QStringLiteral("Memo"), Type::Text, true}};
    }
    return {};
}

QStringList fieldNames(Table table)
{
    QStringList names;
    for (const FieldSpec &f : tableFields(table))
        names.append(f.name);
    return names;
}

QString quotedField(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString createTableText(Table table)
{
    QStringList columns;
    for (const FieldSpec &f : tableFields(table))
        columns.append(columnText(f));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(tableName(table), columns.join(QStringLiteral(", ")));
}

} // namespace ostrela
