// The write password of the factory rows: an installation setting kept only
// as an Argon2id hash in the instrument's main settings scope (organisation
// "QWT", application = the profile's app_namespace). Administrators set it
// with `qwt-modbus --set-password-file FILE`.
#pragma once
#include <QByteArray>
#include <QString>

namespace qwt {

// Keys in the main settings scope.
// The one record: libsodium's encoded string holding the algorithm, its
// parameters, the salt and the hash ("$argon2id$v=19$m=...,t=...,p=...$...").
extern const char* const WRITE_PASSWORD_RECORD_KEY;   // "write_password_record"
// Records of earlier versions (salted PBKDF2-HMAC-SHA256): still accepted,
// and replaced by an Argon2id record at the first successful check.
extern const char* const WRITE_PASSWORD_HASH_KEY;     // "write_password_hash" (hex)
extern const char* const WRITE_PASSWORD_SALT_KEY;     // "write_password_salt" (hex)
extern const char* const WRITE_PASSWORD_ITER_KEY;     // "write_password_iter"
// An installer may put the clear password here; the first use hashes it,
// stores the hash and removes this key.
extern const char* const WRITE_PASSWORD_INITIAL_KEY;  // "write_password_initial"

constexpr int WRITE_PASSWORD_MIN_ITERATIONS = 100000;
// A larger count in an old record is taken as damage: checking it would
// freeze the window thread that asks for the password.
constexpr int WRITE_PASSWORD_MAX_ITERATIONS = 2000000;

// There is no built-in password: an installation without one refuses the
// factory rows until an administrator sets one. The example password of the
// instrument's published documents, which earlier versions accepted by
// default, is refused everywhere and its records are removed where found.

// PBKDF2-HMAC-SHA256 (Qt Network), for the records of earlier versions.
QByteArray pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                         int key_len = 32);

// The Argon2id record of `password` with the interactive limits and a fresh
// random salt; empty if hashing fails (out of memory).
QByteArray hash_write_password(const QString& password);

enum class SetPasswordResult {
    Stored,
    Empty,      // nothing to store
    Published,  // the documents' example password
    Failed,     // hashing or the settings store failed
};
// Stores a new password for the given settings scope (replacing any).
SetPasswordResult set_write_password(const QString& app_namespace, const QString& password);

// Hashes an installer's clear value when one is waiting, and removes the
// records of the published example password that earlier versions stored
// by default.
void provision_write_password(const QString& app_namespace);

// Whether the scope holds a password that can be checked (after
// provisioning); false also for a damaged record.
bool write_password_configured(const QString& app_namespace);

enum class PasswordCheck { Accepted, Refused, NotConfigured };
// Check of `candidate` against the stored record of the scope, provisioning
// it first. A record of an earlier version or with older parameters is
// rehashed on success; a stored record that turns out to hold the published
// example password is removed (NotConfigured). One check costs one Argon2id
// hash with the interactive limits (64 MiB, about 50-100 ms on a desktop
// processor, more on a loaded one), two on success: callers on the window
// thread should run it on a worker.
PasswordCheck check_write_password(const QString& app_namespace, const QString& candidate);

// check_write_password(...) == Accepted.
bool verify_write_password(const QString& app_namespace, const QString& candidate);

// Same for the active profile; false when the profile has no write password.
bool verify_write_password(const QString& candidate);

}  // namespace qwt
