// The write password of the factory rows: an installation setting kept only
// as a salted PBKDF2-HMAC-SHA256 hash in the instrument's main settings scope
// (organisation "QWT", application = the profile's app_namespace).
#pragma once
#include <QByteArray>
#include <QString>

namespace qwt {

// Keys in the main settings scope.
extern const char* const WRITE_PASSWORD_HASH_KEY;     // "write_password_hash" (hex)
extern const char* const WRITE_PASSWORD_SALT_KEY;     // "write_password_salt" (hex)
extern const char* const WRITE_PASSWORD_ITER_KEY;     // "write_password_iter"
// An installer may put the clear password here; the first use hashes it,
// stores the hash and removes this key.
extern const char* const WRITE_PASSWORD_INITIAL_KEY;  // "write_password_initial"

constexpr int WRITE_PASSWORD_MIN_ITERATIONS = 100000;
// A larger count in the settings is taken as damage: checking it would
// freeze the window thread that asks for the password.
constexpr int WRITE_PASSWORD_MAX_ITERATIONS = 2000000;

// PBKDF2-HMAC-SHA256 with a 32-byte derived key.
QByteArray pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                         int key_len = 32);

// Stores a new password (fresh random salt) for the given settings scope.
void set_write_password(const QString& app_namespace, const QString& password);

// Makes sure a hash exists for the scope (installer's value, else the
// installation default); does nothing when one is stored already.
void provision_write_password(const QString& app_namespace);

// Constant-time check of `candidate` against the stored hash of the scope,
// provisioning it first when needed. False on any missing or damaged setting.
bool verify_write_password(const QString& app_namespace, const QString& candidate);

// Same for the active profile; false when the profile has no write password.
bool verify_write_password(const QString& candidate);

}  // namespace qwt
