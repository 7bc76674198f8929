#pragma once

#include "mail/MailDatabase.h"

#include <QList>
#include <QString>

namespace ostrela {

// The layout of one field of Ostrela.mdb.
struct FieldSpec {
    enum class Type { Text, LongText, Double, YesNo };
    QString name;
    Type type;
    bool emptyAllowed; // texts only: whether the zero-length text is accepted
};

QList<FieldSpec> tableFields(Table table);

// "CREATE TABLE ..." for the table: texts compare without regard to case, refused empty texts and
// values of the wrong type are refused by CHECK constraints, no keys, no defaults, no required field.
QString createTableText(Table table);

// A field name quoted for SQL (Delete is a keyword).
QString quotedField(const QString &name);

} // namespace ostrela
