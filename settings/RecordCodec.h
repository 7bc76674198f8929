#pragma once

#include <QByteArray>
#include <QString>

namespace ostrela {

// Field codecs of the packed records (config.dat, stats.dat): texts as a 2-byte little-endian length
// and windows-1252 bytes, 16-bit little-endian integers, 64-bit little-endian IEEE doubles, raw bytes.
// A record layout is written once as a function template over a visitor with the methods below, so
// the reader and the writer cannot disagree about the order.

// Reads fields from the start of `bytes`. The first field that does not fit whole in the remaining
// bytes stops the reading: it and every later field keep the values they had, and complete() turns
// false. fieldsRead() counts the fields read whole.
class RecordReader {
public:
    explicit RecordReader(const QByteArray &bytes) : m_bytes(bytes) {}

    void text(QString &value);
    void rawText(QByteArray &value);      // a text field kept as its stored bytes
    void int16(qint16 &value);
    void float64(double &value);
    void raw(QByteArray &value, int size);

    bool complete() const { return m_complete; }
    int fieldsRead() const { return m_fieldsRead; }

private:
    bool take(qsizetype size, const char **data);

    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
    bool m_complete = true;
    int m_fieldsRead = 0;
};

// Appends fields. A text longer than 65,535 bytes is cut to that length (the length field holds no
// more); a raw field is padded with zero bytes or cut to its size.
class RecordWriter {
public:
    void text(const QString &value);
    void rawText(const QByteArray &value);
    void int16(qint16 value);
    void float64(double value);
    void raw(const QByteArray &value, int size);

    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace ostrela
