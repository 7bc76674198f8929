// The protected password: its text form, the per-user key file and every way opening it can fail.
#include "settings/PasswordProtection.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrela;

namespace {

// Each test gets its own config home, so the key file starts out absent.
class PasswordTest : public ::testing::Test {
protected:
    test::TempConfigHome home;

    // Seals the clear text and reports any failure with its reason. It gives an empty string when
    // sealing failed.
    QString seal(const QString &clear)
    {
        QString error;
        const auto sealed = protectPassword(clear, &error);
        EXPECT_TRUE(sealed) << error.toStdString();
        return sealed.value_or(QString());
    }
    // lstat describes a symbolic link itself rather than its target; only the permission bits are
    // returned.
    static mode_t modeOf(const QString &path)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 0777;
    }
    // Writes raw bytes as the key file, replacing any that is there. The key's folder must already
    // exist.
    static void writeKey(const QByteArray &bytes)
    {
        QFile f(passwordKeyPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

} // namespace

TEST_F(PasswordTest, KeyLivesInTheUsersConfigFolder)
{
    EXPECT_EQ(passwordKeyPath(), QDir(home.path()).filePath(QStringLiteral("ostrela/password.key")));
}

TEST_F(PasswordTest, SealedPasswordOpensAgain)
{
    // A plain word, a mix of accented, currency and CJK characters, 1000 characters, and one more
    // text.
    const QString passwords[] = {QStringLiteral("secret"), QStringLiteral("p\u00E4ss w\u20ACrd \u65E5"),
                                 QString(1000, u'x'), QStringLiteral("OSTRELA-SECRETBOX-1")};
    for (const QString &clear : passwords) {
        const QString sealed = seal(clear);
        EXPECT_TRUE(sealed.startsWith(protectedPasswordPrefix));
        EXPECT_TRUE(isProtectedPassword(sealed));
        // The part after the prefix must not hold the password in clear.
        EXPECT_FALSE(sealed.mid(protectedPasswordPrefix.size()).contains(clear));
        QString error;
        const auto opened = unprotectPassword(sealed, &error);
        ASSERT_TRUE(opened) << error.toStdString();
        EXPECT_EQ(*opened, clear);
    }
}

TEST_F(PasswordTest, StoredTextIsPrintableAscii)
{
    const QString sealed = seal(QStringLiteral("secret"));
    // Each character lies strictly between space and DEL, so the sealed text has no space, no
    // control character and nothing outside ASCII.
    for (QChar c : sealed)
        EXPECT_TRUE(c.unicode() > 32 && c.unicode() < 127) << sealed.toStdString();
}

TEST_F(PasswordTest, EverySealUsesAFreshNonce)
{
    // Two seals of the same password give different texts.
    EXPECT_NE(seal(QStringLiteral("same")), seal(QStringLiteral("same")));
}

TEST_F(PasswordTest, EmptyPasswordStaysEmptyAndMakesNoKey)
{
    // An empty password seals to an empty text, and the key file is not made.
    EXPECT_EQ(seal(QString()), QString());
    EXPECT_FALSE(QFile::exists(passwordKeyPath()));
}

TEST_F(PasswordTest, TextWithoutThePrefixIsAClearPassword)
{
    // The prefix must match exactly. A lower-case variant, one led by a space, an empty text and a
    // plain word are all clear passwords and come back as they stand.
    for (const QString &stored : {QStringLiteral("hunter2"), QString(), QStringLiteral("ostrela-secretbox-1:abc"),
                                  QStringLiteral(" OSTRELA-SECRETBOX-1:abc")}) {
        EXPECT_FALSE(isProtectedPassword(stored));
        QString error;
        EXPECT_EQ(unprotectPassword(stored, &error), stored);
    }
    EXPECT_FALSE(QFile::exists(passwordKeyPath())); // opening never creates the key
}

TEST_F(PasswordTest, KeyFileIsTheOwnersOnly)
{
    seal(QStringLiteral("x"));
    const QString key = passwordKeyPath();
    // The key is 32 bytes long.
    EXPECT_EQ(QFileInfo(key).size(), 32);
    // Only the owner may read and write the key, and only the owner may enter its folder.
    EXPECT_EQ(modeOf(key), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(key).absolutePath()), mode_t(0700));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(key).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("password.key")});
}

TEST_F(PasswordTest, KeyIsMadeOnceAndReused)
{
    const QString first = seal(QStringLiteral("a"));
    QFile key(passwordKeyPath());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    // Takes the key bytes after the first seal.
    const QByteArray bytes = key.readAll();
    key.close();
    seal(QStringLiteral("b"));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    // The second seal reused the key rather than making a new one.
    EXPECT_EQ(key.readAll(), bytes);
    QString error;
    // A password sealed before still opens afterwards.
    EXPECT_EQ(unprotectPassword(first, &error), QStringLiteral("a"));
}

TEST_F(PasswordTest, WidenedKeyModeIsNarrowedAgain)
{
    seal(QStringLiteral("x"));
    // Widens the key's mode to readable by all.
    ASSERT_EQ(::chmod(QFile::encodeName(passwordKeyPath()).constData(), 0644), 0);
    seal(QStringLiteral("y"));
    // The next seal set the mode back to 0600.
    EXPECT_EQ(modeOf(passwordKeyPath()), mode_t(0600));
}

// One way to spoil a sealed password or its key, and the part of the message that the failure must
// carry.
struct OpenFailure {
    const char *name;
    std::function<QString(const QString &sealed)> damage; // returns the stored text to open
    const char *errorPart;
};

TEST_F(PasswordTest, OpeningFailsCleanly)
{
    // The message separates the cases: a missing key "is missing", a wrong key or changed
    // ciphertext "does not open", a bad length or a malformed text "damaged", and a key reached
    // through a link "cannot open".
    const OpenFailure cases[] = {
        {"key missing",
         [](const QString &s) { QFile::remove(passwordKeyPath()); return s; }, "is missing"},
        {"other key",
         [](const QString &s) { writeKey(QByteArray(32, '\x07')); return s; }, "does not open"},
        {"key of wrong length",
         [](const QString &s) { writeKey(QByteArray(31, '\x07')); return s; }, "damaged"},
        {"cipher text changed",
         [](const QString &s) {
             // Decodes the part after the prefix, flips the lowest bit of its last byte and
             // encodes it again. The text stays well-formed but no longer opens with the key.
             QByteArray raw = QByteArray::fromBase64(s.mid(protectedPasswordPrefix.size()).toLatin1());
             raw[raw.size() - 1] = char(raw.at(raw.size() - 1) ^ 1);
             return protectedPasswordPrefix + QString::fromLatin1(raw.toBase64());
         }, "does not open"},
        {"cut short", [](const QString &s) { return s.left(protectedPasswordPrefix.size() + 20); }, "damaged"},
        {"not base64", [](const QString &) { return protectedPasswordPrefix + QStringLiteral("!!!!"); }, "damaged"},
        {"prefix only", [](const QString &) { return protectedPasswordPrefix; }, "damaged"},
        {"key is a link",
         [](const QString &s) {
             // Moves the real key aside and puts a symbolic link to it in its place.
             const QString key = passwordKeyPath();
             QFile::rename(key, key + QStringLiteral(".real"));
             QFile::link(key + QStringLiteral(".real"), key);
             return s;
         }, "cannot open"},
    };
    for (const auto &c : cases) {
        // Each case starts without a key or its moved copy, so that seal makes a fresh key for it.
        QFile::remove(passwordKeyPath());
        QFile::remove(passwordKeyPath() + QStringLiteral(".real"));
        const QString stored = c.damage(seal(QStringLiteral("secret")));
        QString error;
        const auto opened = unprotectPassword(stored, &error);
        EXPECT_FALSE(opened) << c.name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.errorPart))) << c.name << ": " << error.toStdString();
        // No message may hold the password itself.
        EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << c.name;
    }
}

TEST_F(PasswordTest, SealingFailsWhenNoKeyCanBeMade)
{
    // A plain file with the name of the key's folder stops that folder from being made.
    QFile blocker(QDir(home.path()).filePath(QStringLiteral("ostrela")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(protectPassword(QStringLiteral("secret"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PasswordTest, SealingRefusesADamagedKey)
{
    // The key's folder exists here, so only the key's content is at fault.
    QDir().mkpath(QFileInfo(passwordKeyPath()).absolutePath());
    writeKey("short");
    QString error;
    EXPECT_FALSE(protectPassword(QStringLiteral("secret"), &error));
    // A key of the wrong length stops sealing with a "damaged" message.
    EXPECT_TRUE(error.contains(QStringLiteral("damaged")));
    // The damaged key is not replaced behind the user's back.
    QFile key(passwordKeyPath());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    // The short key is still there as it was written.
    EXPECT_EQ(key.readAll(), QByteArray("short"));
}
