#include "core/password.h"

#include "core/profile.h"

#include <QRegularExpression>
#include <QSettings>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

namespace qwt {

const char* const WRITE_PASSWORD_RECORD_KEY = "write_password_record";
const char* const WRITE_PASSWORD_HASH_KEY = "write_password_hash";
const char* const WRITE_PASSWORD_SALT_KEY = "write_password_salt";
const char* const WRITE_PASSWORD_ITER_KEY = "write_password_iter";
const char* const WRITE_PASSWORD_INITIAL_KEY = "write_password_initial";

namespace {

// The record a default installation ships with, already hashed, so that the
// password itself appears nowhere in the program. An installer overrides it
// by writing `write_password_initial` into the settings before the first
// start (or an administrator later through set_write_password).
const char* const SHIPPED_RECORD =
    "$argon2id$v=19$m=65536,t=2,p=1$h/uPDK6W7eL1nILSqeGR5g$"
    "rceOZ/ujDZRekoOdMWZyqe/wsDU0l30EWq+jPq5OGZA";

// Costs above these in a stored record are taken as damage: checking it
// would take seconds or gigabytes.
constexpr qint64 MAX_MEMORY_KIB = 256 * 1024;
constexpr qint64 MAX_PASSES = 8;

bool sodium_ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

QSettings scope(const QString& app_namespace) { return QSettings(QStringLiteral("QWT"), app_namespace); }

// An Argon2id record whose costs stay within the limits above.
bool plausible_record(const QByteArray& record) {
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

bool needs_rehash(const QByteArray& record) {
    return crypto_pwhash_str_needs_rehash(record.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

// The PBKDF2 record of an earlier version; false when it is weakened or
// damaged.
bool verify_legacy(QSettings& s, const QByteArray& candidate) {
    const QByteArray salt = QByteArray::fromHex(s.value(WRITE_PASSWORD_SALT_KEY).toString().toLatin1());
    const QByteArray stored = QByteArray::fromHex(s.value(WRITE_PASSWORD_HASH_KEY).toString().toLatin1());
    bool ok = false;
    const int iter = s.value(WRITE_PASSWORD_ITER_KEY).toInt(&ok);
    if (!ok || iter < WRITE_PASSWORD_MIN_ITERATIONS || iter > WRITE_PASSWORD_MAX_ITERATIONS ||
        salt.isEmpty() || stored.size() != 32)
        return false;
    const QByteArray derived = pbkdf2_sha256(candidate, salt, iter);
    return derived.size() == stored.size() &&
           CRYPTO_memcmp(derived.constData(), stored.constData(), std::size_t(stored.size())) == 0;
}

void store_record(QSettings& s, const QByteArray& record) {
    s.setValue(WRITE_PASSWORD_RECORD_KEY, QString::fromLatin1(record));
    s.remove(WRITE_PASSWORD_HASH_KEY);
    s.remove(WRITE_PASSWORD_SALT_KEY);
    s.remove(WRITE_PASSWORD_ITER_KEY);
    s.remove(WRITE_PASSWORD_INITIAL_KEY);
    s.sync();
}

}  // namespace

QByteArray pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                         int key_len) {
    QByteArray out(key_len, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                          reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(),
                          iterations, EVP_sha256(), key_len,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return QByteArray();
    return out;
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

void set_write_password(const QString& app_namespace, const QString& password) {
    const QByteArray record = hash_write_password(password);
    if (record.isEmpty()) return;
    QSettings s = scope(app_namespace);
    store_record(s, record);
}

void provision_write_password(const QString& app_namespace) {
    QSettings s = scope(app_namespace);
    const QString initial = s.value(WRITE_PASSWORD_INITIAL_KEY).toString();
    if (!initial.isEmpty()) {
        set_write_password(app_namespace, initial);
        return;
    }
    if (s.contains(WRITE_PASSWORD_RECORD_KEY) || s.contains(WRITE_PASSWORD_HASH_KEY)) return;
    s.setValue(WRITE_PASSWORD_RECORD_KEY, QString::fromLatin1(SHIPPED_RECORD));
    s.sync();
}

bool verify_write_password(const QString& app_namespace, const QString& candidate) {
    provision_write_password(app_namespace);
    QSettings s = scope(app_namespace);
    const QByteArray pw = candidate.toUtf8();
    if (s.contains(WRITE_PASSWORD_RECORD_KEY)) {
        const QByteArray record = s.value(WRITE_PASSWORD_RECORD_KEY).toString().toLatin1();
        if (!verify_record(record, pw)) return false;
        if (needs_rehash(record)) set_write_password(app_namespace, candidate);
        return true;
    }
    if (!verify_legacy(s, pw)) return false;
    set_write_password(app_namespace, candidate);
    return true;
}

bool verify_write_password(const QString& candidate) {
    const Profile& a = ACTIVE();
    if (!a.has_write_password) return false;
    return verify_write_password(a.app_namespace, candidate);
}

}  // namespace qwt
