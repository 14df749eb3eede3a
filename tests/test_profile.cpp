/*
 * Qt Test suite for profile selection, the built-in profile and command/register tables, and
 * write-password storage. initTestCase points the app directory and the QSettings paths at
 * temporary directories, so every later slot reads and writes scratch files; write_ini rewrites
 * the selection file that get_selected_key and init_active_profile read. The slots share global
 * state: ACTIVE() is one object that set_active overwrites, so slots that switch profiles end on
 * transmittance again. Each password slot works in a QSettings namespace of its own and clears it
 * first.
 */
#include "core/command_tables.h"
#include "core/password.h"
#include "core/profile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <sodium.h>

using namespace qwt;

// Fixture whose two temporary directories live for the whole run and are removed when the object
// is destroyed.
class TestProfile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Kept apart from dir_ so settings files never sit beside the selection file that the
    // selection tests write and delete.
    QTemporaryDir settings_dir_;

    // A null pointer means the file must not exist. Removing first keeps a file from an earlier
    // row from leaking into this one. An empty array still creates a zero-byte file, which the
    // "empty" row relies on.
    void write_ini(const QByteArray* content) {
        QFile::remove(SELECT_FILE());
        if (!content) return;
        QFile f(SELECT_FILE());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(*content);
    }

private Q_SLOTS:
    // Runs once before every other slot. Everything below assumes SELECT_FILE() resolves inside
    // dir_ and that QSettings writes under settings_dir_.
    void initTestCase() {
        QVERIFY(dir_.isValid() && settings_dir_.isValid());
        set_app_dir(dir_.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settings_dir_.path());
    }

    // Each row gives the file state, the QW_INSTRUMENT value, the key get_selected_key must
    // return, and the profile init_active_profile must make active. Together the rows set these
    // rules. Only an exact, lowercase known key on one line is accepted. Surrounding blanks and
    // CR/LF are trimmed. A leading byte order mark is rejected. Without a stored key, a known
    // environment value picks the profile, otherwise transmittance. A stored key wins over the
    // environment.
    void selected_key_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("stored");  // empty: none
        QTest::addColumn<QString>("active");

        // The fallback profile, expected whenever neither file nor environment yields a known key.
        const QString tm = QStringLiteral("transmittance");
        QTest::newRow("key+line end") << true << QByteArray("luminance\n") << tm
                                      << "luminance" << "luminance";
        // " \tirradiance \r\n" trims to "irradiance", so whitespace on both sides, including CRLF,
        // is dropped.
        QTest::newRow("padded") << true << QByteArray(" \tirradiance \r\n") << tm << "irradiance"
                                << "irradiance";
        QTest::newRow("wrong case") << true << QByteArray("Luminance") << tm << "" << tm;
        QTest::newRow("empty") << true << QByteArray() << tm << "" << tm;
        QTest::newRow("bom") << true << QByteArray("\xEF\xBB\xBFluminance") << tm << "" << tm;
        // Two keys on two lines are refused as a whole, not read up to the first line break.
        QTest::newRow("two lines") << true << QByteArray("luminance\nirradiance") << tm << ""
                                   << tm;
        QTest::newRow("missing") << false << QByteArray() << tm << "" << tm;
        QTest::newRow("missing, env irradiance")
            << false << QByteArray() << "irradiance" << "" << "irradiance";
        QTest::newRow("missing, env unknown") << false << QByteArray() << "bogus" << "" << tm;
        QTest::newRow("stored wins over env")
            << true << QByteArray("luminance") << "irradiance" << "luminance" << "luminance";
    }
    // The stored and active checks run on the same file, so a row can expect no stored key but
    // still an active profile taken from the environment.
    void selected_key() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(QString, env);
        QFETCH(QString, stored);
        QFETCH(QString, active);
        write_ini(exists ? &content : nullptr);
        // Set in every row, since qputenv stays in effect for the rest of the process.
        qputenv("QW_INSTRUMENT", env.toUtf8());
        const auto key = get_selected_key();
        // value_or maps "no key" to an empty string, so rows can write "" for none.
        QCOMPARE(key.value_or(QString()), stored);
        init_active_profile();
        QCOMPARE(ACTIVE().key, active);
        // Comparing a second field shows the whole table entry was copied into ACTIVE, not only
        // its key.
        QCOMPARE(ACTIVE().app_namespace, profile_for(active).app_namespace);
    }

    // Saving must replace the whole file with the key alone, with no line end and nothing of the
    // longer earlier content.
    void save_writes_exact_bytes() {
        write_ini(nullptr);
        {
            QFile f(SELECT_FILE());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Longer than "luminance" and holding a newline, so any leftover bytes would show in
            // the comparison below.
            f.write("irradiance\n and more");
        }
        save_selected_key(QStringLiteral("luminance"));
        QFile f(SELECT_FILE());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("luminance"));
        QCOMPARE(get_selected_key().value_or(QString()), QStringLiteral("luminance"));

        // A directory that cannot hold the file: silently nothing.
        set_app_dir(dir_.filePath(QStringLiteral("missing/deeper")));
        // The parent directory does not exist; the call must neither throw nor create anything.
        save_selected_key(QStringLiteral("luminance"));
        // Reading from the same missing place yields no key.
        QVERIFY(!get_selected_key());
        // Restored so later slots use the temporary directory again.
        set_app_dir(dir_.path());
    }

    // set_active rewrites the one ACTIVE object in place, so a pointer or reference taken earlier
    // follows every switch.
    void set_active_in_place() {
        set_active(QStringLiteral("transmittance"));
        Profile* const holder = &ACTIVE();
        set_active(QStringLiteral("luminance"));
        QCOMPARE(&ACTIVE(), holder);
        const Profile& lum = profile_for(QStringLiteral("luminance"));
        QCOMPARE(holder->key, QStringLiteral("luminance"));
        QCOMPARE(holder->unit, lum.unit);
        // Luminance reads its measurement as a double and has a peak address of 121.
        QCOMPARE(holder->measure_dtype, QStringLiteral("double"));
        QCOMPARE(holder->peak_addr, std::optional<int>(121));
        // Same lists as the table entry, not copies.
        QCOMPARE(holder->coil_commands.get(), lum.coil_commands.get());
        QCOMPARE(holder->single_reg_commands.get(), lum.single_reg_commands.get());
        QCOMPARE(holder->input_registers.get(), lum.input_registers.get());
        QCOMPARE(holder->holding_registers.get(), lum.holding_registers.get());
        // Luminance shares the probe coil table rather than having a table of its own.
        QCOMPARE(holder->coil_commands.get(), &PROBE_COIL_COMMANDS);

        // Scalars are ACTIVE's own: changing them leaves PROFILES alone.
        holder->scale = 42;
        // The table entry still holds 1.0 after ACTIVE's scale became 42.
        QCOMPARE(lum.scale, 1.0);

        // An unknown key changes nothing.
        QVERIFY_EXCEPTION_THROWN(set_active(QStringLiteral("Luminance")), std::out_of_range);
        QCOMPARE(holder->key, QStringLiteral("luminance"));

        // Switching back copies every scalar again: scale goes from the 42 set above to
        // transmittance's 1000.
        set_active(QStringLiteral("transmittance"));
        QCOMPARE(&ACTIVE(), holder);
        QCOMPARE(holder->coil_commands.get(), &TRANSMITTANCE_COIL_COMMANDS);
        // active_snapshot reflects the switch at once.
        QCOMPARE(active_snapshot().measure_addr, 4);
        QCOMPARE(active_snapshot().scale, 1000.0);

        QStringList keys;
        // PROFILES iterates in a fixed order, transmittance, irradiance, luminance, and each
        // entry's key equals its map key.
        for (const auto& [k, p] : PROFILES()) {
            keys << k;
            QCOMPARE(p.key, k);
        }
        QCOMPARE(keys, QStringList({"transmittance", "irradiance", "luminance"}));
        QCOMPARE(profile_for(QStringLiteral("transmittance")).unit, QStringLiteral("%"));
    }

    // Per-profile settings that other code branches on.
    void profile_settings() {
        const Profile& t = profile_for(QStringLiteral("transmittance"));
        const Profile& i = profile_for(QStringLiteral("irradiance"));
        const Profile& l = profile_for(QStringLiteral("luminance"));
        // Only transmittance carries a write password; the write_password slot relies on this
        // below.
        QVERIFY(t.has_write_password && !i.has_write_password && !l.has_write_password);
        QCOMPARE(t.alert_low_max, 200.0);
        QCOMPARE(t.alert_high_max, 100.0);
        QCOMPARE(t.resp_timeout, 0.025);
        QCOMPARE(i.resp_timeout, 0.3);
        // Transmittance has no peak address, unlike luminance with 121.
        QVERIFY(!t.peak_addr);
        QCOMPARE(i.input_registers->at(0).unit, QStringLiteral("W/m²"));
        QCOMPARE(l.input_registers->at(1).unit, QStringLiteral("cd/m²"));
        QCOMPARE(l.input_registers->at(1).addr, 121);
        // Six distinct titles: the single-instance sweep relies on them.
        QSet<QString> titles;
        for (const auto& [k, p] : PROFILES()) titles << p.window_title << p.window_title_en;
        // Three profiles with two titles each give six entries; the set collapses duplicates, so
        // six means all of them differ.
        QCOMPARE(titles.size(), 6);
        QVERIFY(t.window_title_en.contains(QStringLiteral("QWT    Transmittance Tester  (")));
    }

    // Checks the row layout other code indexes by position, and that addresses are unique within
    // each table.
    void command_tables() {
        const CommandTable& coils = TRANSMITTANCE_COIL_COMMANDS;
        // Rows 0 to 4 are triggers writing 1, row 5 is the only separator, and rows 6 to 9 are
        // two-option choices.
        QCOMPARE(coils.size(), 10);
        for (int k = 0; k < coils.size(); ++k) {
            QCOMPARE(coils[k].is_separator(), k == 5);
            if (k < 5) {
                QCOMPARE(coils[k].type, QStringLiteral("trigger"));
                QCOMPARE(coils[k].value, std::optional<int>(1));
            } else if (k > 5) {
                QCOMPARE(coils[k].type, QStringLiteral("choice"));
                QCOMPARE(coils[k].options.size(), 2);
            }
        }
        QCOMPARE(coils[0].addr, std::optional<int>(14));
        // Only the first two triggers are marked noread.
        QVERIFY(coils[0].noread && coils[1].noread && !coils[2].noread);
        QCOMPARE(coils[7].name, QStringLiteral("开关机"));
        QCOMPARE(coils[7].noread_values, QVector<int>({0}));

        // Every probe coil writes 0xFF00 and none is read back.
        for (const CommandEntry& e : PROBE_COIL_COMMANDS) {
            QCOMPARE(e.value, std::optional<int>(0xFF00));
            QVERIFY(e.noread);
        }

        // The baud rows preselect by position: "57600", code 4.
        for (const CommandTable* t : {&TRANSMITTANCE_SINGLE_REG_COMMANDS, &PROBE_SINGLE_REG_COMMANDS}) {
            const CommandEntry& baud = (*t)[1];
            QCOMPARE(baud.on_change, QStringLiteral("baud"));
            QVERIFY(baud.noread);
            // def is an index into options, and index def must give the pair "57600" with code 4.
            QCOMPARE(baud.options.at(*baud.def), Option(QStringLiteral("57600"), 4));
            QCOMPARE((*t)[0].on_change, QStringLiteral("addr"));
            // Device addresses are limited to 1 through 254 in both tables.
            QCOMPARE((*t)[0].min, std::optional<int>(1));
            QCOMPARE((*t)[0].max, std::optional<int>(254));
        }
        QCOMPARE(BAUD_OPTIONS.size(), 5);

        const CommandEntry& model = TRANSMITTANCE_SINGLE_REG_COMMANDS.last();
        // The last transmittance register command needs the write password and has a hidden
        // button.
        QVERIFY(model.write_password && model.hidden_button);
        QCOMPARE(model.legacy_key, QStringLiteral("last_model"));
        QCOMPARE(TRANSMITTANCE_SINGLE_REG_COMMANDS[7].sync_write_addr, std::optional<int>(42));

        // The serial number is read at 35 but written at 39, needs the password, and is marked for
        // incrementing.
        const RegisterEntry& serial = TRANSMITTANCE_HOLDING_REGISTERS[5];
        QCOMPARE(serial.addr, 35);
        QCOMPARE(serial.write_addr, std::optional<int>(39));
        QVERIFY(serial.serial_increment && serial.write_password);
        QVERIFY(TRANSMITTANCE_HOLDING_REGISTERS[1].multi_write);
        QCOMPARE(TRANSMITTANCE_HOLDING_REGISTERS[3].max, std::optional<double>(100000));
        QCOMPARE(TRANSMITTANCE_HOLDING_REGISTERS.last().access, QStringLiteral("ro"));

        // Rows are keyed by address: no duplicates within a table; register
        // counts fit their types.
        auto check_regs = [](const RegisterTable& t) {
            QSet<int> seen;
            for (const RegisterEntry& r : t) {
                // The row name becomes the failure message, so a duplicate can be found by name.
                QVERIFY2(!seen.contains(r.addr), qPrintable(r.name));
                seen << r.addr;
                // Expected size in 16-bit registers: u16 needs 1, double 4, and any other dtype 2.
                // A "double" row with count 2 fails here.
                const int need = r.dtype == "u16" ? 1 : r.dtype == "double" ? 4 : 2;
                QCOMPARE(r.count, need);
            }
        };
        check_regs(TRANSMITTANCE_INPUT_REGISTERS);
        check_regs(TRANSMITTANCE_HOLDING_REGISTERS);
        check_regs(PROBE_HOLDING_REGISTERS);
        // The probe input table comes from a call, so one instance built with an arbitrary
        // argument is checked.
        check_regs(_probe_input_registers(QStringLiteral("x")));
        for (const CommandTable* t : {&TRANSMITTANCE_COIL_COMMANDS, &TRANSMITTANCE_SINGLE_REG_COMMANDS,
                                      &PROBE_COIL_COMMANDS, &PROBE_SINGLE_REG_COMMANDS}) {
            QSet<int> seen;
            for (const CommandEntry& e : *t) {
                // Separators carry no address and are skipped; every other row must have one.
                if (e.is_separator()) continue;
                QVERIFY(e.addr && !seen.contains(*e.addr));
                seen << *e.addr;
            }
        }
    }

    // Fixed outputs for password, salt, iteration count and output length in bytes. 64 bytes give
    // 128 hex characters and 40 bytes give 80.
    void pbkdf2_vectors() {
        QCOMPARE(pbkdf2_sha256("passwd", "salt", 1, 64).toHex(),
                 QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
        QCOMPARE(pbkdf2_sha256("password", "salt", 3, 40).toHex(),
                 QByteArray("ad35240ac683febfaf3cd49d845473fbbbaa2437f5f82d5a415ae00ac76c6bfc"
                            "cf9a9b8d6d2fe4a1"));
    }

    // Covers the write-password lifecycle: none configured, an installer-provided value, explicit
    // setting, refused values, and lookups through the active profile.
    void write_password() {
        const QString ns = QStringLiteral("PwTest");
        // Cleared first so records from earlier slots or runs in this namespace cannot decide the
        // result.
        QSettings(QStringLiteral("QWT"), ns).clear();
        // No built-in password: nothing is accepted, not even the example
        // of the published documents, and nothing is stored by a check.
        QVERIFY(!write_password_configured(ns));
        QCOMPARE(check_write_password(ns, QStringLiteral("369247")), PasswordCheck::NotConfigured);
        QVERIFY(!verify_write_password(ns, QString()));
        // Neither check wrote anything into the namespace.
        QVERIFY(QSettings(QStringLiteral("QWT"), ns).allKeys().isEmpty());

        // An installer's value is taken at the next use.
        QSettings(QStringLiteral("QWT"), ns).setValue(WRITE_PASSWORD_INITIAL_KEY, "112233");
        QVERIFY(write_password_configured(ns));
        QVERIFY(verify_write_password(ns, QStringLiteral("112233")));
        QVERIFY(!verify_write_password(ns, QStringLiteral("112234")));
        // The installer value is consumed: after the first verify it has become a stored record
        // and its own key is gone.
        QVERIFY(!QSettings(QStringLiteral("QWT"), ns).contains(WRITE_PASSWORD_INITIAL_KEY));
        {
            // Only one encoded Argon2id record is stored, never the clear text.
            QSettings s(QStringLiteral("QWT"), ns);
            QCOMPARE(s.allKeys(), QStringList{WRITE_PASSWORD_RECORD_KEY});
            QVERIFY(!s.value(WRITE_PASSWORD_RECORD_KEY).toString().contains(QStringLiteral("112233")));
            // Standard Argon2id encoding of the current parameters: 65536 KiB of memory, 2 passes,
            // 1 lane.
            QVERIFY(s.value(WRITE_PASSWORD_RECORD_KEY)
                        .toString()
                        .startsWith(QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$")));
        }

        // Setting a new password replaces the record, so the installer value no longer verifies.
        QCOMPARE(set_write_password(ns, QStringLiteral("654321")), SetPasswordResult::Stored);
        QVERIFY(verify_write_password(ns, QStringLiteral("654321")));
        QVERIFY(!verify_write_password(ns, QStringLiteral("112233")));
        // Each record has its own salt.
        const QString first = QSettings(QStringLiteral("QWT"), ns).value(WRITE_PASSWORD_RECORD_KEY).toString();
        set_write_password(ns, QStringLiteral("654321"));
        QVERIFY(QSettings(QStringLiteral("QWT"), ns).value(WRITE_PASSWORD_RECORD_KEY).toString() != first);

        // Never stored: nothing, or the published example, also from an
        // installer; the password set before stays.
        QCOMPARE(set_write_password(ns, QString()), SetPasswordResult::Empty);
        QCOMPARE(set_write_password(ns, QStringLiteral("369247")), SetPasswordResult::Published);
        // The example set by an installer is dropped at the next verify, not turned into a record.
        QSettings(QStringLiteral("QWT"), ns).setValue(WRITE_PASSWORD_INITIAL_KEY, "369247");
        QVERIFY(!verify_write_password(ns, QStringLiteral("369247")));
        QVERIFY(!QSettings(QStringLiteral("QWT"), ns).contains(WRITE_PASSWORD_INITIAL_KEY));
        // The password set earlier survives both refused attempts.
        QVERIFY(verify_write_password(ns, QStringLiteral("654321")));

        // Through the active profile: only the transmittance tester has one.
        set_active(QStringLiteral("transmittance"));
        QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace).clear();
        // The one-argument form checks against ACTIVE's namespace.
        QVERIFY(!verify_write_password(QStringLiteral("369247")));
        set_write_password(ACTIVE().app_namespace, QStringLiteral("t3st-only"));
        QVERIFY(verify_write_password(QStringLiteral("t3st-only")));
        set_active(QStringLiteral("irradiance"));
        set_write_password(ACTIVE().app_namespace, QStringLiteral("t3st-only"));
        // Irradiance has no write password, so even a stored record for it is not accepted.
        QVERIFY(!verify_write_password(QStringLiteral("t3st-only")));
        // Leaves transmittance active for later slots.
        set_active(QStringLiteral("transmittance"));
    }

    // Earlier versions stored the example password when none was
    // configured: as a fixed record, or under a salt of their own once it
    // had been used. Either is refused and removed, and the scope then
    // counts as having no password.
    void published_example_records_are_removed_data() {
        // kind picks how the example record is written. recognised_unchecked says whether
        // write_password_configured already treats it as absent without checking a password.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("recognised_unchecked");
        QTest::newRow("shipped Argon2id record") << "argon2 shipped" << true;
        QTest::newRow("Argon2id record, own salt") << "argon2 own" << false;
        QTest::newRow("shipped PBKDF2 record") << "pbkdf2 shipped" << true;
        QTest::newRow("PBKDF2 record, own salt") << "pbkdf2 own" << false;
    }
    void published_example_records_are_removed() {
        QFETCH(QString, kind);
        QFETCH(bool, recognised_unchecked);
        const QString ns = QStringLiteral("PwPublished");
        const QByteArray example = "369247";
        QSettings s(QStringLiteral("QWT"), ns);
        s.clear();
        if (kind == "argon2 shipped") {
            s.setValue(WRITE_PASSWORD_RECORD_KEY, QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$h/uPDK6W7eL1nILSqeGR5g$"
                                                                 "rceOZ/ujDZRekoOdMWZyqe/wsDU0l30EWq+jPq5OGZA"));
        } else if (kind == "argon2 own") {
            // A freshly salted record of the example, recognisable only by verifying against it,
            // so configured stays true until the check below.
            s.setValue(WRITE_PASSWORD_RECORD_KEY, QString::fromLatin1(hash_write_password(example)));
        } else {
            // One fixed salt for the shipped case and an unrelated one for the own-salt case.
            const QByteArray salt = kind == "pbkdf2 shipped" ? QByteArray::fromHex("8cc8960654d91584ae6d094a14d6184e")
                                                             : QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
            s.setValue(WRITE_PASSWORD_SALT_KEY, QString::fromLatin1(salt.toHex()));
            s.setValue(WRITE_PASSWORD_ITER_KEY, 100000);
            s.setValue(WRITE_PASSWORD_HASH_KEY, QString::fromLatin1(pbkdf2_sha256(example, salt, 100000).toHex()));
        }
        // Flushed so the functions under test, using their own QSettings objects, see the record.
        s.sync();
        QCOMPARE(write_password_configured(ns), !recognised_unchecked);
        // Even the matching example password yields NotConfigured, never a match.
        QCOMPARE(check_write_password(ns, QString::fromLatin1(example)), PasswordCheck::NotConfigured);
        QVERIFY(!write_password_configured(ns));
        // Synced again so removals made through another QSettings object become visible here.
        s.sync();
        // On failure, the message lists the keys left behind.
        QVERIFY2(s.allKeys().isEmpty(), qPrintable(s.allKeys().join(',')));
    }

    // Damaged or weakened records never verify, and an expensive one is
    // refused before it is computed.
    void damaged_password_records_data() {
        // Each row overwrites one key with a damaged value; verifying "654321" must then fail.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("garbage record") << WRITE_PASSWORD_RECORD_KEY << QVariant("not a record");
        // Argon2i instead of Argon2id is refused.
        QTest::newRow("other algorithm")
            << WRITE_PASSWORD_RECORD_KEY
            << QVariant("$argon2i$v=19$m=65536,t=2,p=1$h/uPDK6W7eL1nILSqeGR5g$"
                        "rceOZ/ujDZRekoOdMWZyqe/wsDU0l30EWq+jPq5OGZA");
        // m=4194304 KiB is 4 GiB, a cost refused before hashing.
        QTest::newRow("4 GiB of memory")
            << WRITE_PASSWORD_RECORD_KEY
            << QVariant("$argon2id$v=19$m=4194304,t=2,p=1$h/uPDK6W7eL1nILSqeGR5g$"
                        "rceOZ/ujDZRekoOdMWZyqe/wsDU0l30EWq+jPq5OGZA");
        // t=5000 passes is refused in the same way.
        QTest::newRow("thousands of passes")
            << WRITE_PASSWORD_RECORD_KEY
            << QVariant("$argon2id$v=19$m=65536,t=5000,p=1$h/uPDK6W7eL1nILSqeGR5g$"
                        "rceOZ/ujDZRekoOdMWZyqe/wsDU0l30EWq+jPq5OGZA");
        QTest::newRow("old record, weakened") << WRITE_PASSWORD_ITER_KEY << QVariant(1);
        QTest::newRow("old record, hours to check") << WRITE_PASSWORD_ITER_KEY << QVariant(2000000000);
    }
    void damaged_password_records() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        const QString ns = QStringLiteral("PwDamaged");
        QSettings s(QStringLiteral("QWT"), ns);
        s.clear();
        // Iteration rows need a complete old record so that only the iteration count is wrong;
        // record rows write the record key alone.
        if (key == QLatin1String(WRITE_PASSWORD_ITER_KEY)) {
            // An old PBKDF2 record of "654321".
            const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
            s.setValue(WRITE_PASSWORD_SALT_KEY, QString::fromLatin1(salt.toHex()));
            // Hashed at 100000 iterations, which the row then overwrites.
            s.setValue(WRITE_PASSWORD_HASH_KEY,
                       QString::fromLatin1(pbkdf2_sha256("654321", salt, 100000).toHex()));
        }
        s.setValue(key, value);
        s.sync();
        // "654321" is the password of the old record, so a pass here would mean the damaged value
        // was accepted.
        QVERIFY(!verify_write_password(ns, QStringLiteral("654321")));
    }

    // A record of an earlier version (PBKDF2) still verifies and is replaced
    // by an Argon2id record at the first success, not at a failure.
    void old_records_are_rehashed() {
        const QString ns = QStringLiteral("PwLegacy");
        QSettings s(QStringLiteral("QWT"), ns);
        s.clear();
        const QByteArray salt = QByteArray::fromHex("8cc8960654d91584ae6d094a14d6184e");
        s.setValue(WRITE_PASSWORD_SALT_KEY, QString::fromLatin1(salt.toHex()));
        s.setValue(WRITE_PASSWORD_ITER_KEY, 100000);
        s.setValue(WRITE_PASSWORD_HASH_KEY,
                   QString::fromLatin1(pbkdf2_sha256("778899", salt, 100000).toHex()));
        s.sync();
        // A wrong candidate fails and leaves the old keys in place.
        QVERIFY(!verify_write_password(ns, QStringLiteral("369247")));  // no default over it
        QVERIFY(s.contains(WRITE_PASSWORD_HASH_KEY) && !s.contains(WRITE_PASSWORD_RECORD_KEY));
        QVERIFY(verify_write_password(ns, QStringLiteral("778899")));
        s.sync();
        // After the success, all three old keys are gone and one Argon2id record holds the
        // password.
        QVERIFY(!s.contains(WRITE_PASSWORD_HASH_KEY) && !s.contains(WRITE_PASSWORD_SALT_KEY) &&
                !s.contains(WRITE_PASSWORD_ITER_KEY));
        QVERIFY(s.value(WRITE_PASSWORD_RECORD_KEY).toString().startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(verify_write_password(ns, QStringLiteral("778899")));
        QVERIFY(!verify_write_password(ns, QStringLiteral("778898")));
        // A record with weaker parameters is rehashed with the current ones.
        QVERIFY(sodium_init() >= 0);
        char weak[crypto_pwhash_STRBYTES];
        // Six characters of "778899", the minimum pass count and 8192 * 1024 bytes = 8 MiB of
        // memory, weaker than the 64 MiB the current record uses; 0 means success.
        QCOMPARE(crypto_pwhash_str(weak, "778899", 6, crypto_pwhash_OPSLIMIT_MIN, 8192 * 1024), 0);
        s.setValue(WRITE_PASSWORD_RECORD_KEY, QString::fromLatin1(weak));
        s.sync();
        // Verification succeeds and rewrites the record with the current parameters.
        QVERIFY(verify_write_password(ns, QStringLiteral("778899")));
        s.sync();
        QVERIFY(s.value(WRITE_PASSWORD_RECORD_KEY)
                    .toString()
                    .startsWith(QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$")));
    }
};

// Generates main with a QCoreApplication and no GUI. The moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
