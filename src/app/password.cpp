/*
 * Keeps the write password as a PBKDF2-HMAC-SHA256 record of hex salt, iteration count and hex
 * hash in the instrument's QSettings scope. provision_write_password fills that record from an
 * installer's clear value, else from the built-in one. verify_write_password provisions first,
 * then rereads the record, rejects implausible values and compares a fresh derivation byte by
 * byte.
 */
#include "app/password.h"

#include "app/profile.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>

namespace qwt {

const char* const WRITE_PASSWORD_HASH_KEY = "write_password_hash";
const char* const WRITE_PASSWORD_SALT_KEY = "write_password_salt";
const char* const WRITE_PASSWORD_ITER_KEY = "write_password_iter";
const char* const WRITE_PASSWORD_INITIAL_KEY = "write_password_initial";

namespace {

// The record a default installation ships with, already hashed, so that the
// password itself appears nowhere in the program. An installer overrides it
// by writing `write_password_initial` into the settings before the first
// start (or an administrator later through set_write_password).
const char* const SHIPPED_SALT_HEX = "8cc8960654d91584ae6d094a14d6184e";
const char* const SHIPPED_HASH_HEX =
    "35044d4a71e96bd7e0c2f6f5df0e36c715bd33335ebbe43a0f88d0415361b466";
constexpr int SHIPPED_ITERATIONS = 100000;

bool constant_time_equal(const QByteArray& a, const QByteArray& b) {
    // Sizes are compared up front; equal-length inputs are XOR-ed over every byte and ORed
    // together, with no early exit at the first difference.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QByteArray pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                         int key_len) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray out;
    // Each block is HMAC(password, salt || big-endian block index) followed by iterations - 1
    // chained HMACs, all XOR-ed together. With SHA-256's 32-byte output the default key_len of 32
    // needs only block 1, and key_len 0 returns an empty array.
    for (quint32 block = 1; out.size() < key_len; ++block) {
        QByteArray index(4, '\0');
        index[0] = char(block >> 24);
        index[1] = char(block >> 16);
        index[2] = char(block >> 8);
        index[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(index);
        QByteArray u = mac.result();
        QByteArray t = u;
        // An iteration count of 1 or less leaves t as the first HMAC alone.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int j = 0; j < t.size(); ++j) t[j] = char(t[j] ^ u[j]);
        }
        out.append(t);
    }
    return out.left(key_len);
}

void set_write_password(const QString& app_namespace, const QString& password) {
    QByteArray salt(16, '\0');
    QRandomGenerator* rng = QRandomGenerator::system();
    for (auto& c : salt) c = char(rng->bounded(256));
    // New records always use the minimum count, which verify accepts. Removing the initial key
    // afterwards keeps the clear password from being hashed again at the next provisioning.
    const int iter = WRITE_PASSWORD_MIN_ITERATIONS;
    const QByteArray hash = pbkdf2_sha256(password.toUtf8(), salt, iter);
    QSettings s(QStringLiteral("QWT"), app_namespace);
    s.setValue(WRITE_PASSWORD_SALT_KEY, QString::fromLatin1(salt.toHex()));
    s.setValue(WRITE_PASSWORD_ITER_KEY, iter);
    s.setValue(WRITE_PASSWORD_HASH_KEY, QString::fromLatin1(hash.toHex()));
    s.remove(WRITE_PASSWORD_INITIAL_KEY);
    s.sync();
}

void provision_write_password(const QString& app_namespace) {
    QSettings s(QStringLiteral("QWT"), app_namespace);
    const QString initial = s.value(WRITE_PASSWORD_INITIAL_KEY).toString();
    // A clear value takes precedence even over a stored hash, so an installer can replace an
    // existing password.
    if (!initial.isEmpty()) {
        set_write_password(app_namespace, initial);
        return;
    }
    if (s.contains(WRITE_PASSWORD_HASH_KEY)) return;
    s.setValue(WRITE_PASSWORD_SALT_KEY, QString::fromLatin1(SHIPPED_SALT_HEX));
    s.setValue(WRITE_PASSWORD_ITER_KEY, SHIPPED_ITERATIONS);
    s.setValue(WRITE_PASSWORD_HASH_KEY, QString::fromLatin1(SHIPPED_HASH_HEX));
    s.sync();
}

bool verify_write_password(const QString& app_namespace, const QString& candidate) {
    provision_write_password(app_namespace);
    QSettings s(QStringLiteral("QWT"), app_namespace);
    const QByteArray salt = QByteArray::fromHex(s.value(WRITE_PASSWORD_SALT_KEY).toString().toLatin1());
    const QByteArray stored = QByteArray::fromHex(s.value(WRITE_PASSWORD_HASH_KEY).toString().toLatin1());
    bool ok = false;
    const int iter = s.value(WRITE_PASSWORD_ITER_KEY).toInt(&ok);
    // A weakened or damaged record never verifies.
    if (!ok || iter < WRITE_PASSWORD_MIN_ITERATIONS || iter > WRITE_PASSWORD_MAX_ITERATIONS ||
        salt.isEmpty() || stored.size() != 32)
        return false;
    // The derivation uses the default length of 32, the same size the stored hash was checked
    // against.
    return constant_time_equal(pbkdf2_sha256(candidate.toUtf8(), salt, iter), stored);
}

bool verify_write_password(const QString& candidate) {
    const Profile& a = ACTIVE();
    // Profiles without a write password never read or provision the settings.
    if (!a.has_write_password) return false;
    return verify_write_password(a.app_namespace, candidate);
}

}  // namespace qwt
