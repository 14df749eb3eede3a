/*
 * Keeps the write password as one Argon2id record in the main settings scope, while still
 * accepting the salted PBKDF2 record of earlier versions. A check first provisions the scope,
 * which hashes an installer's clear value or deletes the published example's records. It then
 * verifies the candidate against whichever record is present and deletes the record when the
 * accepted password is the published example. Otherwise it replaces a legacy record, or one with
 * other parameters, with a fresh record at the interactive limits. Stored records are held to cost
 * bounds before any hashing, and libsodium is started once, lazily, with every hashing path giving
 * up when that fails.
 */
#include "core/password.h"

#include "core/profile.h"

#include <QPasswordDigestor>
#include <QRegularExpression>
#include <QSettings>

#include <sodium.h>

#include <cstring>

namespace qwt {

const char* const WRITE_PASSWORD_RECORD_KEY = "write_password_record";
const char* const WRITE_PASSWORD_HASH_KEY = "write_password_hash";
const char* const WRITE_PASSWORD_SALT_KEY = "write_password_salt";
const char* const WRITE_PASSWORD_ITER_KEY = "write_password_iter";
const char* const WRITE_PASSWORD_INITIAL_KEY = "write_password_initial";

namespace {

// The example password of the instrument's published documents, which
// earlier versions accepted by default: its Argon2id record as those
// versions stored it, and its PBKDF2 record of the versions before. Only
// used to recognise and refuse it.
const char* const PUBLISHED_RECORD =
    "$argon2id$v=19$m=65536,t=2,p=1$h/uPDK6W7eL1nILSqeGR5g$"
    "rceOZ/ujDZRekoOdMWZyqe/wsDU0l30EWq+jPq5OGZA";
const char* const PUBLISHED_PBKDF2_SALT_HEX = "8cc8960654d91584ae6d094a14d6184e";
const char* const PUBLISHED_PBKDF2_HASH_HEX =
    "35044d4a71e96bd7e0c2f6f5df0e36c715bd33335ebbe43a0f88d0415361b466";

// Costs above these in a stored record are taken as damage: checking it
// would take seconds or gigabytes.
constexpr qint64 MAX_MEMORY_KIB = 256 * 1024;
// The m= field counts KiB, so the memory bound is 256 MiB, four times the interactive limit
// hash_write_password uses.
constexpr qint64 MAX_PASSES = 8;

// Initialised once on first use; sodium_init returns 1 when libsodium is already initialised, so
// only a negative value means failure.
bool sodium_ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

QSettings scope(const QString& app_namespace) { return QSettings(QStringLiteral("QWT"), app_namespace); }

// An Argon2id record whose costs stay within the limits above.
bool plausible_record(const QByteArray& record) {
    // The bounded digit counts keep the captured numbers far from overflow, and only the parameter
    // prefix is matched, leaving the salt and hash to libsodium. A record of
    // crypto_pwhash_STRBYTES bytes or more is refused, because one made by hash_write_password
    // fits that buffer together with its NUL. Example: m=524288 is refused, since it is above
    // 262144.
    static const QRegularExpression re(
        QStringLiteral("^\\$argon2id\\$v=19\\$m=(\\d{1,9}),t=(\\d{1,4}),p=(\\d{1,3})\\$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(record));
    if (!m.hasMatch() || record.size() >= int(crypto_pwhash_STRBYTES)) return false;
    const qint64 mem = m.captured(1).toLongLong();
    const qint64 passes = m.captured(2).toLongLong();
    return mem > 0 && mem <= MAX_MEMORY_KIB && passes > 0 && passes <= MAX_PASSES &&
           m.captured(3).toInt() == 1;
}

bool verify_record(const QByteArray& record, const QByteArray& candidate) {
    if (!sodium_ready() || !plausible_record(record)) return false;
    return crypto_pwhash_str_verify(record.constData(), candidate.constData(),
                                    static_cast<unsigned long long>(candidate.size())) == 0;
}

// crypto_pwhash_str_needs_rehash gives 1 for other parameters and -1 for a record it cannot parse;
// both ask for a new record.
bool needs_rehash(const QByteArray& record) {
    return crypto_pwhash_str_needs_rehash(record.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

// A complete PBKDF2 record of an earlier version whose iteration count is
// neither weakened nor damaged.
bool legacy_record_usable(QSettings& s) {
    // The count must parse as an integer within the header's limits. The salt must decode to at
    // least one byte, and the hash to exactly 32, the size pbkdf2_sha256 derives by default.
    bool ok = false;
    const int iter = s.value(WRITE_PASSWORD_ITER_KEY).toInt(&ok);
    return ok && iter >= WRITE_PASSWORD_MIN_ITERATIONS && iter <= WRITE_PASSWORD_MAX_ITERATIONS &&
           !QByteArray::fromHex(s.value(WRITE_PASSWORD_SALT_KEY).toString().toLatin1()).isEmpty() &&
           QByteArray::fromHex(s.value(WRITE_PASSWORD_HASH_KEY).toString().toLatin1()).size() == 32;
}

bool verify_legacy(QSettings& s, const QByteArray& candidate) {
    if (!legacy_record_usable(s)) return false;
    const QByteArray salt = QByteArray::fromHex(s.value(WRITE_PASSWORD_SALT_KEY).toString().toLatin1());
    const QByteArray stored = QByteArray::fromHex(s.value(WRITE_PASSWORD_HASH_KEY).toString().toLatin1());
    const QByteArray derived = pbkdf2_sha256(candidate, salt, s.value(WRITE_PASSWORD_ITER_KEY).toInt());
    // sodium_memcmp takes a time that does not depend on where the bytes first differ.
    return derived.size() == stored.size() &&
           sodium_memcmp(derived.constData(), stored.constData(), std::size_t(stored.size())) == 0;
}

// Costs one Argon2id hash at the parameters of the published record, whatever the candidate.
bool is_published(const QByteArray& candidate) {
    return sodium_ready() &&
           crypto_pwhash_str_verify(PUBLISHED_RECORD, candidate.constData(),
                                    static_cast<unsigned long long>(candidate.size())) == 0;
}

void remove_records(QSettings& s) {
    s.remove(WRITE_PASSWORD_RECORD_KEY);
    s.remove(WRITE_PASSWORD_HASH_KEY);
    s.remove(WRITE_PASSWORD_SALT_KEY);
    s.remove(WRITE_PASSWORD_ITER_KEY);
}

// Every older record goes first, so only the new Argon2id record remains. Returns false when
// flushing reports an error, and by then the old keys have already been removed.
bool store_record(QSettings& s, const QByteArray& record) {
    remove_records(s);
    s.remove(WRITE_PASSWORD_INITIAL_KEY);
    s.setValue(WRITE_PASSWORD_RECORD_KEY, QString::fromLatin1(record));
    s.sync();
    return s.status() == QSettings::NoError;
}

// The records earlier versions stored when no password was configured.
bool is_published_record(QSettings& s) {
    // Either the exact Argon2id string, or, with no Argon2id record present, the PBKDF2 salt and
    // hash compared as hex without regard to case.
    if (s.value(WRITE_PASSWORD_RECORD_KEY).toString() == QLatin1String(PUBLISHED_RECORD)) return true;
    return !s.contains(WRITE_PASSWORD_RECORD_KEY) &&
           s.value(WRITE_PASSWORD_SALT_KEY).toString().compare(QLatin1String(PUBLISHED_PBKDF2_SALT_HEX),
                                                               Qt::CaseInsensitive) == 0 &&
           s.value(WRITE_PASSWORD_HASH_KEY).toString().compare(QLatin1String(PUBLISHED_PBKDF2_HASH_HEX),
                                                               Qt::CaseInsensitive) == 0;
}

}  // namespace

QByteArray pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                         int key_len) {
    if (iterations < 1 || key_len < 1) return QByteArray();
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations,
                                              quint64(key_len));
}

QByteArray hash_write_password(const QString& password) {
    if (!sodium_ready()) return QByteArray();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return QByteArray();
    return QByteArray(out);
}

SetPasswordResult set_write_password(const QString& app_namespace, const QString& password) {
    // Order matters: an empty password returns before any hashing, and the published check costs
    // one hash before the new record is made.
    if (password.isEmpty()) return SetPasswordResult::Empty;
    if (is_published(password.toUtf8())) return SetPasswordResult::Published;
    const QByteArray record = hash_write_password(password);
    if (record.isEmpty()) return SetPasswordResult::Failed;
    QSettings s = scope(app_namespace);
    return store_record(s, record) ? SetPasswordResult::Stored : SetPasswordResult::Failed;
}

void provision_write_password(const QString& app_namespace) {
    QSettings s = scope(app_namespace);
    if (s.contains(WRITE_PASSWORD_INITIAL_KEY)) {
        const QString initial = s.value(WRITE_PASSWORD_INITIAL_KEY).toString();
        // The clear value goes whether it can be used or not.
        if (set_write_password(app_namespace, initial) != SetPasswordResult::Stored) {
            // A Stored result has already removed the key through store_record; this covers an
            // empty, published or unstorable value, and the old records stay.
            s.remove(WRITE_PASSWORD_INITIAL_KEY);
            s.sync();
        }
        // Returns without the published-record cleanup. If the old records remain, the next call
        // performs it, since the clear key is gone by then.
        return;
    }
    if (is_published_record(s)) {
        remove_records(s);
        s.sync();
    }
}

bool write_password_configured(const QString& app_namespace) {
    provision_write_password(app_namespace);
    QSettings s = scope(app_namespace);
    // An Argon2id record wins over any legacy keys: a damaged one leaves the scope unconfigured
    // even beside a usable PBKDF2 record.
    if (s.contains(WRITE_PASSWORD_RECORD_KEY))
        return plausible_record(s.value(WRITE_PASSWORD_RECORD_KEY).toString().toLatin1());
    return legacy_record_usable(s);
}

PasswordCheck check_write_password(const QString& app_namespace, const QString& candidate) {
    if (!write_password_configured(app_namespace)) return PasswordCheck::NotConfigured;
    QSettings s = scope(app_namespace);
    const QByteArray pw = candidate.toUtf8();
    // Starts true, so a successful legacy check always ends with an Argon2id record replacing the
    // legacy one.
    bool rehash = true;
    if (s.contains(WRITE_PASSWORD_RECORD_KEY)) {
        const QByteArray record = s.value(WRITE_PASSWORD_RECORD_KEY).toString().toLatin1();
        if (!verify_record(record, pw)) return PasswordCheck::Refused;
        rehash = needs_rehash(record);
    } else if (!verify_legacy(s, pw)) {
        return PasswordCheck::Refused;
    }
    // Earlier versions stored the published example under a salt of their
    // own, which only the password itself gives away.
    if (is_published(pw)) {
        remove_records(s);
        s.sync();
        return PasswordCheck::NotConfigured;
    }
    if (rehash) {
        const QByteArray record = hash_write_password(candidate);
        // A failed rehash or store still leaves the check Accepted, and the old record stays for
        // the next check.
        if (!record.isEmpty()) store_record(s, record);
    }
    return PasswordCheck::Accepted;
}

bool verify_write_password(const QString& app_namespace, const QString& candidate) {
    return check_write_password(app_namespace, candidate) == PasswordCheck::Accepted;
}

bool verify_write_password(const QString& candidate) {
    const Profile& a = ACTIVE();
    if (!a.has_write_password) return false;
    return verify_write_password(a.app_namespace, candidate);
}

}  // namespace qwt
