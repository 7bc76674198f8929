#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace ostrela {

// A stored message read in place: the file is mapped into memory rather than copied, so a large
// message costs no heap of its size, and only the pages a reader touches are read from the disk.
// Message files are written whole under their final name and never shortened afterwards, so the
// mapping stays valid while it is read. A file that cannot be mapped (empty, or a file system that
// does not map) is read into memory instead.
class MappedMessage {
public:
    // False with the reason when the file cannot be opened or read.
    bool open(const QString &path, QString *error = nullptr)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = m_file.errorString();
            return false;
        }
        const qint64 size = m_file.size();
        if (size > 0) {
            if (uchar *mapped = m_file.map(0, size)) {
                m_view = QByteArrayView(reinterpret_cast<const char *>(mapped), size);
                return true;
            }
        }
        m_copy = m_file.readAll();
        if (m_file.error() != QFileDevice::NoError) {
            if (error)
                *error = m_file.errorString();
            return false;
        }
        m_view = m_copy;
        return true;
    }

    // The file's bytes, valid while this object lives; a write to the file through another handle
    // shows here too.
    QByteArrayView bytes() const { return m_view; }

private:
    QFile m_file;
    QByteArray m_copy;
    QByteArrayView m_view;
};

} // namespace ostrela
