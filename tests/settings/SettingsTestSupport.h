#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <bit>
#include <gtest/gtest.h>

namespace ostrela::test {

// Points XDG_CONFIG_HOME at a fresh folder for the life of the object, so the password key of a
// test never touches the real user's files.
class TempConfigHome {
public:
    TempConfigHome() : m_old(qgetenv("XDG_CONFIG_HOME")), m_hadOld(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        EXPECT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    }
    ~TempConfigHome()
    {
        if (m_hadOld)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};

// Builds packed record bytes field by field, independently of the codec under test.
struct Bytes {
    QByteArray out;
    Bytes &text(const QByteArray &latin)
    {
        i16(qint16(quint16(latin.size())));
        out += latin;
        return *this;
    }
    Bytes &i16(qint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
        return *this;
    }
    Bytes &f64(double v)
    {
        char b[8];
        qToLittleEndian(std::bit_cast<quint64>(v), b);
        out.append(b, 8);
        return *this;
    }
    Bytes &raw(const QByteArray &b)
    {
        out += b;
        return *this;
    }
};

} // namespace ostrela::test
