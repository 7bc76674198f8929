#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

namespace ostrela {

// --- names of downloaded message files ------------------------------------------------------
// A message file in incoming is named after the moment it was fetched: the local date as
// month/day/year (no leading zeros, four-digit year), directly followed by the seconds since
// midnight written as the shortest text that reads back as the same single-precision number, and
// ".txt". Every character below "0" or above "z", except ".", then becomes "_". A message fetched
// at 12:34:56.52 on 14 December 2003 is named "12_14_200345296.52.txt".

float secondsSinceMidnight(const QTime &time);
QString shortestFloatText(float value);
QString messageFileName(const QDate &date, float seconds);
QString messageFileName(const QDateTime &localTime);
// The next name in the same format for a moment whose name is taken: the seconds step up to the
// next single-precision value, which stays within a few milliseconds of the real moment.
float nextSecondsForClash(float seconds);

// The last name a run of writers took in one folder. A fast download fetches more messages in a
// second than there are single-precision values in it; with the hint, each new message starts right
// after the last name taken instead of probing every name of the same moment again.
struct MessageNameHint {
    QDate date;
    float seconds = -1;
};

// --- writing downloaded messages -------------------------------------------------------------
// Streams a message into a folder so that the folder never holds a partial "*.txt": the bytes go
// to "<name>.part"; committing syncs them, renames the file to its final "*.txt" name without
// replacing any file, and syncs the folder. A crash at any point leaves either no *.txt or a
// complete one on disk. An uncommitted part file is removed when its writer ends.
class MessageFileWriter {
public:
    explicit MessageFileWriter(QString folder);
    ~MessageFileWriter();
    MessageFileWriter(const MessageFileWriter &) = delete;
    MessageFileWriter &operator=(const MessageFileWriter &) = delete;

    // Creates the part file named after `when` (local time), or after the moment right after the
    // hint's when that is later. False with errorString() on failure.
    bool begin(const QDateTime &when, MessageNameHint *hint = nullptr);
    // Appends bytes as they are; false with errorString() when they cannot all be written.
    bool append(QByteArrayView bytes);
    // Syncs, renames to a free final name and syncs the folder; the final path is then finalPath().
    bool commit();
    // Commits several files of one folder with one sync of their contents and one of the folder.
    // On failure returns false with the reason in `error` (when given); files already renamed keep
    // their final names (finalPath()), the others are discarded.
    static bool commitAll(const QList<MessageFileWriter *> &writers, QString *error = nullptr);
    // Removes the part file (nothing when not begun or already committed).
    void discard();

    qint64 size() const { return m_size; }
    bool committed() const { return !m_finalPath.isEmpty(); }
    const QString &finalPath() const { return m_finalPath; }
    const QString &errorString() const { return m_error; }

    static constexpr char PartSuffix[] = ".part";

private:
    bool fail(const QString &what, int error);
    QString pathFor(float seconds, const char *suffix) const;
    bool rename();

    QString m_folder;
    QDate m_date;
    float m_seconds = 0;
    QString m_partPath;
    QString m_finalPath;
    int m_fd = -1;
    qint64 m_size = 0;
    QString m_error;
};

// Removes the part files a killed run left in `folder`. Each was never renamed into a message
// file, so its message was never deleted on the server. Returns how many were removed.
int removeStalePartFiles(const QString &folder);

// --- filed message files ----------------------------------------------------------------------
// Whether `path` may name a filed message file of the program folder `programFolder`: an absolute
// path to a file directly in that folder (not in a folder below it, not through "..") whose name
// ends in ".txt" and is none of the program's own text files (the log, the word lists, the whois
// server list, the read-me). A record's file is deleted only when its path passes this test, so a
// URI that points anywhere else never costs the user a file.
bool isFiledMessagePath(const QString &programFolder, const QString &path);

// --- placing and removing message files --------------------------------------------------------
// Every name a message file is given, moved to or loses goes through these, so that no message file
// is ever replaced by another and each step's sync is decided in one place.

// Gives the message file `from` the second name `to`: a hard link where the file system allows it
// (no byte copied), else a whole copy written under "<to>.part" and renamed. Never replaces a file:
// EEXIST when `to` is taken. Returns 0 or an errno value; nothing is synced.
int linkMessageFile(const QString &from, const QString &to);

// True when both paths are regular files with the same bytes (or the same file).
bool sameMessageFile(const QString &a, const QString &b);

// Synced: the removal is on disk when the call returns (the folder is synced). Unsynced: a removal a
// power failure undoes does no harm (the message comes back and is handled again).
enum class Removal { Synced, Unsynced };
// Removes a message file. False when it is still there.
bool removeMessageFile(const QString &path, Removal removal = Removal::Synced);

// Removes the empty "*.txt" files of `folder`, except those named in `keep` (any case): a crash
// while a message was first written can leave one, and an empty file is no message. Returns how
// many went.
int removeEmptyMessageFiles(const QString &folder, const QStringList &keep = {});

} // namespace ostrela
