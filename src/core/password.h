// The write password of the factory rows: an installation setting kept only
// as an Argon2id hash in the instrument's main settings scope (organisation
// "QWT", application = the profile's app_namespace).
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

// PBKDF2-HMAC-SHA256 (OpenSSL), for the records of earlier versions.
QByteArray pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                         int key_len = 32);

// The Argon2id record of `password` with the interactive limits and a fresh
// random salt; empty if hashing fails (out of memory).
QByteArray hash_write_password(const QString& password);

// Stores a new password for the given settings scope.
void set_write_password(const QString& app_namespace, const QString& password);

// Makes sure a record exists for the scope (installer's value, else the
// installation default); does nothing when one is stored already.
void provision_write_password(const QString& app_namespace);

// Check of `candidate` against the stored record of the scope, provisioning
// it first when needed. False on any missing or damaged setting. A record
// of an earlier version or with older parameters is rehashed on success.
// One check costs one Argon2id hash with the interactive limits (64 MiB,
// about 50-100 ms on a desktop processor, more on a loaded one): callers on
// the window thread should run it on a worker.
bool verify_write_password(const QString& app_namespace, const QString& candidate);

// Same for the active profile; false when the profile has no write password.
bool verify_write_password(const QString& candidate);

}  // namespace qwt
