// Register words to raw values and back, and the display texts of values.
#include "core/register_codec.h"
#include "records/live_snapshot.h"

#include <QtTest>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <limits>
#include <stdexcept>

using namespace qwt;
using Words = std::vector<uint16_t>;

// Registering these types lets the data columns carry them through QVariant; without it
// QTest::addColumn and QFETCH fail to compile for Words, RawValue and the two optionals.
Q_DECLARE_METATYPE(Words)
Q_DECLARE_METATYPE(qwt::RawValue)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {
// An empty optional, passed as the decimals argument in rows where the number of decimals comes
// from the scale instead.
const std::optional<int> NO_DECIMALS;
const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();
}

// Each private slot is one test, and a slot ending in _data supplies the rows that QTest feeds to
// the slot of the same name without the suffix, one run per row.
class TestRegisterCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows pin the word order: the first word is the high one, and any words beyond what the
    // type needs are ignored.
    void decode_data() {
        QTest::addColumn<Words>("regs");
        QTest::addColumn<QString>("dtype");
        QTest::addColumn<RawValue>("value");
        QTest::newRow("u16") << Words{0xFFFF} << "u16" << RawValue(qint64(65535));
        QTest::newRow("u16 reads the first word only") << Words{7, 9} << "u16" << RawValue(qint64(7));
        QTest::newRow("u32 all ones") << Words{0xFFFF, 0xFFFF} << "u32" << RawValue(qint64(4294967295LL));
        // High word first: 1 * 65536 + 34964 = 100500.
        QTest::newRow("u32 high word first") << Words{1, 34964} << "u32" << RawValue(qint64(100500));
        QTest::newRow("i32 all ones") << Words{0xFFFF, 0xFFFF} << "i32" << RawValue(qint64(-1));
        // A high word of 0x8000 sets the sign bit of the 32-bit value, giving -2147483648, while
        // 0x7FFF, 0xFFFF gives the largest positive value.
        QTest::newRow("i32 most negative") << Words{0x8000, 0} << "i32" << RawValue(qint64(-2147483648LL));
        QTest::newRow("i32 largest") << Words{0x7FFF, 0xFFFF} << "i32" << RawValue(qint64(2147483647));
        QTest::newRow("double one") << Words{0x3FF0, 0, 0, 0} << "double" << RawValue(1.0);
        QTest::newRow("double negative") << Words{0xC059, 0, 0, 0} << "double" << RawValue(-100.0);
        QTest::newRow("double extra words ignored") << Words{0x4000, 0, 0, 0, 0x1234} << "double"
                                                    << RawValue(2.0);
    }
    void decode() {
        QFETCH(Words, regs);
        QFETCH(QString, dtype);
        QFETCH(RawValue, value);
        // Comparing index() on its own first means a result of the wrong alternative, say
        // qint64(1) where 1.0 was wanted, fails as an index mismatch rather than only as an
        // unequal variant.
        const RawValue got = regs_to_value(regs, dtype);
        QCOMPARE(got.index(), value.index());
        QVERIFY(got == value);
    }

    // Each type needs a minimum word count: one word for u16, two for u32 and i32, four for
    // double. One word fewer must throw std::invalid_argument rather than read past the vector.
    void too_few_words_data() {
        QTest::addColumn<Words>("regs");
        QTest::addColumn<QString>("dtype");
        QTest::newRow("u16 empty") << Words{} << "u16";
        QTest::newRow("u32 one word") << Words{1} << "u32";
        QTest::newRow("i32 one word") << Words{1} << "i32";
        QTest::newRow("double three words") << Words{1, 2, 3} << "double";
    }
    void too_few_words() {
        QFETCH(Words, regs);
        QFETCH(QString, dtype);
        QVERIFY_EXCEPTION_THROWN(regs_to_value(regs, dtype), std::invalid_argument);
    }

    // Integer targets keep only the low bits of the value, so 65536 as u16 becomes 0 and -1 as u32
    // becomes all ones. A double written to an integer type is first cut toward zero, so 150.9
    // becomes 150.
    void encode_data() {
        QTest::addColumn<RawValue>("value");
        QTest::addColumn<QString>("dtype");
        QTest::addColumn<Words>("regs");
        QTest::newRow("u32 100500") << RawValue(qint64(100500)) << "u32" << Words{1, 34964};
        QTest::newRow("u16 65536 masks") << RawValue(qint64(65536)) << "u16" << Words{0};
        QTest::newRow("u32 -1 two's complement") << RawValue(qint64(-1)) << "u32" << Words{65535, 65535};
        // -2 as a 32-bit two's complement value is 0xFFFFFFFE, which splits into the high word
        // 0xFFFF and the low word 0xFFFE.
        QTest::newRow("i32 -2") << RawValue(qint64(-2)) << "i32" << Words{0xFFFF, 0xFFFE};
        QTest::newRow("u16 double truncates") << RawValue(150.9) << "u16" << Words{150};
        // -1.9 is cut toward zero to -1, not floored to -2, so both words are 0xFFFF.
        QTest::newRow("i32 negative double truncates toward zero") << RawValue(-1.9) << "i32"
                                                                  << Words{0xFFFF, 0xFFFF};
        QTest::newRow("double one") << RawValue(1.0) << "double" << Words{0x3FF0, 0, 0, 0};
        QTest::newRow("double from an integer") << RawValue(qint64(2)) << "double" << Words{0x4000, 0, 0, 0};
        QTest::newRow("double 0.1") << RawValue(0.1) << "double" << Words{0x3FB9, 0x9999, 0x9999, 0x999A};
    }
    void encode() {
        QFETCH(RawValue, value);
        QFETCH(QString, dtype);
        QFETCH(Words, regs);
        QCOMPARE(value_to_regs(value, dtype), regs);
    }

    // NaN, infinity and a magnitude far beyond 32 bits have no integer image, so encoding them to
    // an integer type throws instead of masking.
    void encode_rejects_unwritable_doubles() {
        QVERIFY_EXCEPTION_THROWN(value_to_regs(NaN, "u32"), std::invalid_argument);
        QVERIFY_EXCEPTION_THROWN(value_to_regs(INF, "u16"), std::invalid_argument);
        QVERIFY_EXCEPTION_THROWN(value_to_regs(1e300, "i32"), std::invalid_argument);
        // A double type carries them as they are.
        QCOMPARE(value_to_regs(INF, "double"), (Words{0x7FF0, 0, 0, 0}));
    }

    // Each value lies where a sign or width slip would show. 40000 is above the signed 16-bit
    // range, 4000000000 is above the signed 32-bit range, and the double has a fraction that must
    // come back unchanged.
    void round_trip_data() {
        QTest::addColumn<RawValue>("value");
        QTest::addColumn<QString>("dtype");
        QTest::newRow("u16") << RawValue(qint64(40000)) << "u16";
        QTest::newRow("u32") << RawValue(qint64(4000000000LL)) << "u32";
        QTest::newRow("i32") << RawValue(qint64(-123456789)) << "i32";
        QTest::newRow("double") << RawValue(-1234.5678e-9) << "double";
    }
    void round_trip() {
        QFETCH(RawValue, value);
        QFETCH(QString, dtype);
        QVERIFY(regs_to_value(value_to_regs(value, dtype), dtype) == value);
    }

    // The rows show the rule: below 10, or absent, gives 0 decimals; from 10 up, one decimal per
    // power of ten; and at most 3. So 9.99 gives 0, 999 gives 2, and both 1000 and 1e6 give 3.
    void decimals_of_scale_data() {
        QTest::addColumn<std::optional<double>>("scale");
        QTest::addColumn<int>("decimals");
        QTest::newRow("absent") << std::optional<double>() << 0;
        QTest::newRow("1") << std::optional<double>(1) << 0;
        QTest::newRow("0.5") << std::optional<double>(0.5) << 0;
        QTest::newRow("9.99") << std::optional<double>(9.99) << 0;
        QTest::newRow("10") << std::optional<double>(10) << 1;
        QTest::newRow("100") << std::optional<double>(100) << 2;
        QTest::newRow("999") << std::optional<double>(999) << 2;
        QTest::newRow("1000") << std::optional<double>(1000) << 3;
        QTest::newRow("1e6") << std::optional<double>(1e6) << 3;
    }
    void decimals_of_scale() {
        QFETCH(std::optional<double>, scale);
        QFETCH(int, decimals);
        QCOMPARE(decimals_for_scale(scale), decimals);
    }

    // The value is shown as given, not divided by the scale. The scale only picks the decimals
    // when none are given: scale 1000 gives 3 decimals, so 100.5 prints as "100.500" and is
    // trimmed to "100.5". The unit follows after one space and is left out when empty.
    void display_text_data() {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<std::optional<int>>("decimals");
        QTest::addColumn<QString>("text");
        using OD = std::optional<double>;
        using OI = std::optional<int>;
        QTest::newRow("unit after one space") << OD(100.5) << 1000.0 << "%" << OI(1) << "100.5 %";
        QTest::newRow("trailing point removed") << OD(100.0) << 1000.0 << "%" << OI(1) << "100 %";
        QTest::newRow("scale decimals trimmed") << OD(100.5) << 1000.0 << "" << NO_DECIMALS << "100.5";
        QTest::newRow("large integer") << OD(7000000) << 1.0 << "" << NO_DECIMALS << "7000000";
        QTest::newRow("given decimals trimmed") << OD(1.0) << 1.0 << "" << OI(4) << "1";
        // 2.5, 3.5, 0.125 and 0.375 are exact in binary, so these rows test round-half-to-even
        // itself: 2.5 goes down to 2, 3.5 up to 4, 0.125 to 0.12 and 0.375 to 0.38.
        QTest::newRow("2.5 to even") << OD(2.5) << 1.0 << "" << OI(0) << "2";
        QTest::newRow("3.5 to even") << OD(3.5) << 1.0 << "" << OI(0) << "4";
        QTest::newRow("0.125 to even") << OD(0.125) << 1.0 << "" << OI(2) << "0.12";
        QTest::newRow("0.375 to even") << OD(0.375) << 1.0 << "" << OI(2) << "0.38";
        // -0.0001 at three decimals rounds to a negative zero, and the minus sign is kept.
        QTest::newRow("minus zero keeps its sign") << OD(-0.0001) << 1.0 << "" << OI(3) << "-0";
        QTest::newRow("1e9 three decimals") << OD(1000000000.0) << 1.0 << "" << OI(3) << "1000000000";
        // Large magnitudes stay in fixed notation with every integer digit and never switch to an
        // exponent.
        QTest::newRow("huge stays plain") << OD(1e22) << 1.0 << "" << OI(2) << "10000000000000000000000";
        QTest::newRow("tiny rounds to zero") << OD(1e-20) << 1.0 << "" << OI(3) << "0";
        QTest::newRow("scale 10 one decimal") << OD(12.345) << 10.0 << "" << NO_DECIMALS << "12.3";
        // Negative decimals count as zero, so 12.6 rounds to 13.
        QTest::newRow("negative decimals as none") << OD(12.6) << 1.0 << "" << OI(-2) << "13";
        // An absent value prints only the dash, without the unit.
        QTest::newRow("absent") << OD() << 1000.0 << "%" << OI(1) << "—";
        QTest::newRow("unit of luminance") << OD(12.25) << 1.0 << "cd/m²" << OI(2) << "12.25 cd/m²";
        // Non-finite values are spelled in lower case and still carry the unit.
        QTest::newRow("nan") << OD(NaN) << 1.0 << "W/m²" << NO_DECIMALS << "nan W/m²";
        QTest::newRow("inf") << OD(INF) << 1.0 << "" << OI(3) << "inf";
        QTest::newRow("-inf") << OD(-INF) << 1.0 << "" << OI(3) << "-inf";
    }
    void display_text() {
        QFETCH(std::optional<double>, value);
        QFETCH(double, scale);
        QFETCH(QString, unit);
        QFETCH(std::optional<int>, decimals);
        QFETCH(QString, text);
        QCOMPARE(fmt_display(value, scale, unit, decimals), text);
    }

    // The largest double written out in full has 309 integer digits. The three requested decimals
    // are all zero and are trimmed away, which leaves exactly 309 characters and no exponent.
    void display_text_of_the_largest_double() {
        const QString t = fmt_display(std::numeric_limits<double>::max(), 1, {}, 3);
        QCOMPARE(t.size(), 309);
        QVERIFY(t.startsWith(QStringLiteral("17976931348623157")));
        QVERIFY(!t.contains(QLatin1Char('e')));
        // The smallest double needs 1074 decimals; more are never asked for.
        const QString tiny = fmt_display(5e-324, 1, {}, 1 << 30);
        // 1076 is "0." plus 1074 digits: asking for 2^30 decimals still yields text that ends at
        // the last nonzero digit of the exact value.
        QCOMPARE(tiny.size(), 1076);
        QVERIFY(tiny.endsWith(QStringLiteral("3447265625")));
    }

    // raw_to_display divides by the scale: 100500 / 1000 = 100.5. A scale of 0 leaves the value as
    // it is.
    void raw_to_display_value() {
        QCOMPARE(raw_to_display(qint64(100500), 1000), 100.5);
        QCOMPARE(raw_to_display(qint64(-7), 0), -7.0);
        QCOMPARE(raw_to_display(2.5, 1), 2.5);
    }

    // For integer types the display value is multiplied by the scale and rounded half to even:
    // 100.5 * 1000 = 100500, 2.5 becomes 2, 3.5 becomes 4 and -2.5 becomes -2. A double type is
    // stored without rounding, and a scale of 0 writes the value unscaled.
    void display_to_raw_value_data() {
        QTest::addColumn<double>("display");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("dtype");
        QTest::addColumn<RawValue>("raw");
        QTest::newRow("u32 scaled") << 100.5 << 1000.0 << "u32" << RawValue(qint64(100500));
        QTest::newRow("u16 0.15 %") << 0.15 << 1000.0 << "u16" << RawValue(qint64(150));
        QTest::newRow("half to even down") << 2.5 << 1.0 << "u16" << RawValue(qint64(2));
        QTest::newRow("half to even up") << 3.5 << 1.0 << "u32" << RawValue(qint64(4));
        QTest::newRow("negative half to even") << -2.5 << 1.0 << "i32" << RawValue(qint64(-2));
        // The exact ends of the u32 and i32 ranges are accepted, and one step further is refused
        // in the next test.
        QTest::newRow("u32 largest") << 4294967295.0 << 1.0 << "u32" << RawValue(qint64(4294967295LL));
        QTest::newRow("i32 smallest") << -2147483648.0 << 1.0 << "i32" << RawValue(qint64(-2147483648LL));
        QTest::newRow("double not rounded") << 0.0015 << 1.0 << "double" << RawValue(0.0015);
        QTest::newRow("scale 0 writes as is") << 12.0 << 0.0 << "u16" << RawValue(qint64(12));
    }
    void display_to_raw_value() {
        QFETCH(double, display);
        QFETCH(double, scale);
        QFETCH(QString, dtype);
        QFETCH(RawValue, raw);
        const RawValue got = display_to_raw(display, scale, dtype);
        QCOMPARE(got.index(), raw.index());
        QVERIFY(got == raw);
    }

    // A value outside the target type is refused with std::out_of_range, unlike the
    // std::invalid_argument from value_to_regs. For example, 65.536 * 1000 = 65536 is one above
    // the u16 maximum, and -0.001 * 1000 = -1 is negative for u32.
    void display_to_raw_refuses_what_does_not_fit_data() {
        QTest::addColumn<double>("display");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("dtype");
        QTest::newRow("u16 over") << 65.536 << 1000.0 << "u16";
        QTest::newRow("u16 negative") << -1.0 << 1.0 << "u16";
        QTest::newRow("u32 negative") << -0.001 << 1000.0 << "u32";
        QTest::newRow("u32 over") << 4294967296.0 << 1.0 << "u32";
        QTest::newRow("i32 over") << 2147483648.0 << 1.0 << "i32";
        QTest::newRow("nan") << NaN << 1.0 << "u32";
        QTest::newRow("inf") << INF << 1.0 << "i32";
    }
    void display_to_raw_refuses_what_does_not_fit() {
        QFETCH(double, display);
        QFETCH(double, scale);
        QFETCH(QString, dtype);
        QVERIFY_EXCEPTION_THROWN(display_to_raw(display, scale, dtype), std::out_of_range);
    }

    // Integers print as plain decimals. Doubles use the shortest digits that read back exactly,
    // whole values keep a trailing ".0", and the exponent form is signed with at least two
    // exponent digits, as in "1e-05" and "1e+16".
    void raw_text_forms_data() {
        QTest::addColumn<RawValue>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << RawValue(qint64(-2147483648LL)) << "-2147483648";
        QTest::newRow("double whole") << RawValue(1.0) << "1.0";
        QTest::newRow("double serial number") << RawValue(26080002.0) << "26080002.0";
        QTest::newRow("double thousandth") << RawValue(0.001) << "0.001";
        QTest::newRow("double shortest") << RawValue(0.1) << "0.1";
        QTest::newRow("double fraction") << RawValue(-1234.5678) << "-1234.5678";
        QTest::newRow("double smallest plain") << RawValue(0.0001) << "0.0001";
        QTest::newRow("double largest plain") << RawValue(1234567890123456.0) << "1234567890123456.0";
        QTest::newRow("double small in exponent form") << RawValue(1e-05) << "1e-05";
        QTest::newRow("double small with digits") << RawValue(-1.5e-7) << "-1.5e-07";
        QTest::newRow("double large in exponent form") << RawValue(1e16) << "1e+16";
        QTest::newRow("double large with digits") << RawValue(1.25e20) << "1.25e+20";
        QTest::newRow("double huge in exponent form") << RawValue(1e300) << "1e+300";
        QTest::newRow("double tiny in exponent form") << RawValue(5e-324) << "5e-324";
        QTest::newRow("nan") << RawValue(NaN) << "nan";
        QTest::newRow("-inf") << RawValue(-INF) << "-inf";
    }
    void raw_text_forms() {
        QFETCH(RawValue, raw);
        QFETCH(QString, text);
        QCOMPARE(raw_text(raw), text);
        // Only finite doubles are checked further: their text must parse back to the same double
        // and match the bytes of json_number.
        if (!std::holds_alternative<double>(raw) || is_non_finite(raw)) return;
        const double d = std::get<double>(raw);
        QCOMPARE(text.toDouble(), d);
        // Log lines and the live snapshot spell a real the same way.
        QCOMPARE(json_number(d), text.toLatin1());
    }

    // Any finite double, from subnormal to huge: the text reads back to the
    // same value, in exponent form exactly when the decimal exponent is
    // below -4 or at least 16.
    void raw_text_round_trips() {
        // A fixed seed keeps the same 20000 bit patterns on every run. Random 64-bit patterns
        // taken as doubles spread over every exponent from subnormal to huge, and the infinities
        // and NaNs among them are skipped.
        std::mt19937_64 gen(20240607);
        for (int i = 0; i < 20000; ++i) {
            const uint64_t bits = gen();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d)) continue;
            const QString text = raw_text(d);
            QCOMPARE(text.toDouble(), d);
            char sci[64];
            // Shortest scientific form, leaving one byte for the terminator. The exponent is read
            // after the 'e', so "1.5e-07" gives -7.
            const auto res = std::to_chars(sci, sci + sizeof sci - 1, d, std::chars_format::scientific);
            *res.ptr = '\0';
            const int exp = std::atoi(std::find(sci, res.ptr, 'e') + 1);
            // The boundaries hold exactly: 0.0001 (exponent -4) stays plain, 1e-05 (exponent -5)
            // uses an exponent, 1234567890123456.0 (exponent 15) stays plain and 1e16 (exponent
            // 16) uses an exponent.
            QVERIFY2(text.contains(QLatin1Char('e')) == (exp < -4 || exp >= 16), qPrintable(text));
        }
    }
};

// These tests call pure functions only, so main runs them without creating an application object.
QTEST_APPLESS_MAIN(TestRegisterCodec)
#include "test_register_codec.moc"
