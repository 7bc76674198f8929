#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace ostrela {

// One write transaction on a connection: rolled back unless committed.
class SqlTransaction {
public:
    explicit SqlTransaction(QSqlDatabase db) : m_db(std::move(db)) { m_active = m_db.transaction(); }
    ~SqlTransaction()
    {
        if (m_active)
            m_db.rollback();
    }
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    bool active() const { return m_active; }
    bool commit()
    {
        if (!m_active)
            return false;
        m_active = false;
        if (m_db.commit())
            return true;
        m_error = m_db.lastError().text();
        m_db.rollback();
        return false;
    }
    // Why the transaction could not begin or commit.
    QString error() const { return m_error.isEmpty() ? m_db.lastError().text() : m_error; }

private:
    QSqlDatabase m_db;
    bool m_active = false;
    QString m_error;
};

} // namespace ostrela
