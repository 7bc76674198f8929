#pragma once

#include <QString>
#include <optional>

namespace ostrela {

// The stored POP3 password is sealed with a secret key of the user account (libsodium secretbox,
// XSalsa20-Poly1305). The key is 32 random bytes in passwordKeyPath(), created on first use with mode
// 0600 in a folder of mode 0700, so only the same account can recover the password.
//
// Stored form: protectedPasswordPrefix + Base64(24-byte nonce + sealed UTF-8 password). A stored text
// without the prefix is a clear password, as older settings files hold it.

extern const QString protectedPasswordPrefix; // "OSTRELA-SECRETBOX-1:"

// $XDG_CONFIG_HOME/ostrela/password.key (~/.config when XDG_CONFIG_HOME is not set).
QString passwordKeyPath();

bool isProtectedPassword(const QString &stored);

// Seals `clear`; an empty password stays the empty text (there is nothing to hide). Creates the key
// file when missing. Returns nothing, with `error` set, when the key cannot be read or created.
std::optional<QString> protectPassword(const QString &clear, QString *error);

// The clear password of a stored text: a text without the prefix as it stands, a protected one
// opened with the key. Returns nothing, with `error` set, when the key is missing or unreadable or the
// text does not open with it. Never creates the key.
std::optional<QString> unprotectPassword(const QString &stored, QString *error);

} // namespace ostrela
