// Table commands of qwt-modbus without a bus: which row a reference names,
// and what a write of a value sends and how it is checked.
#include "tools/table_commands.h"

#include <QtTest>

#include <sstream>

using namespace qwt;
using namespace qwt::cli;

namespace {

// A profile whose address 5 is both an input register and a coil, and whose
// coil and holding tables share a name.
const Profile& clash_profile() {
    // Built once on first call by an immediately invoked lambda, so every test row naming "clash"
    // gets the same Profile and the returned reference stays valid for the whole run.
    static const Profile p = [] {
        // Starts from the transmittance profile, so its coil table is kept unchanged; the rows
        // below show it holds 跳过校准 at address 5 and 告警功能 at 23.
        Profile x = profile_for(QStringLiteral("transmittance"));
        RegisterEntry in;
        in.name = QStringLiteral("温度");
        in.addr = 5;
        in.dtype = QStringLiteral("u16");
        // Replaces the whole input table with this one u16 row at address 5, which now collides
        // with the coil at address 5.
        x.input_registers = std::make_shared<const RegisterTable>(RegisterTable{in});
        // Copied from the input row, so the holding row keeps dtype u16 and only name, address and
        // access change; the holding table becomes this single rw row at 300, whose name matches
        // the coil at 23.
        RegisterEntry hold = in;
        hold.name = QStringLiteral("告警功能");
        hold.addr = 300;
        hold.access = QStringLiteral("rw");
        x.holding_registers = std::make_shared<const RegisterTable>(RegisterTable{hold});
        return x;
    }();
    return p;
}

// Maps the test key "clash" to the edited profile and passes any other key to profile_for
// unchanged.
const Profile& profile(const QString& key) {
    return key == QLatin1String("clash") ? clash_profile() : profile_for(key);
}

}  // namespace

class TestTableCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // For each profile, print_table must write one header line plus one line per table row, each
    // line with ten tab-separated fields (nine tabs). Empty lines are dropped before counting.
    void every_row_listed_once() {
        for (const auto& [key, p] : PROFILES()) {
            std::ostringstream out;
            print_table(p, out);
            const QStringList lines = QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), int(table_rows(p).size()) + 1);
            for (const QString& line : lines) QCOMPARE(line.count('\t'), 9);
        }
        // Ten coil entries less the separator, nine single registers, three
        // input and seven holding registers.
        QCOMPARE(table_rows(profile_for("transmittance")).size(), std::size_t(9 + 9 + 3 + 7));
    }

    // The writes whose repetition would act twice are never sent again:
    // the restart, calibration and factory-reset triggers and the counting
    // serial number, and no other row.
    void rows_written_once() {
        // Collected as instrument:section:name in profile order, then table order, so the
        // comparison below also fixes the order of rows within each profile.
        QStringList got;
        // Only these three profiles are checked, and each literal is turned into a QString key.
        for (const QString key : {"transmittance", "irradiance", "luminance"})
            for (const TableRow& r : table_rows(profile_for(key)))
                if (r.write_once()) got << key + ":" + section_key(r.section) + ":" + r.name();
        QCOMPARE(got, (QStringList{"transmittance:coil:重新校准", "transmittance:coil:设备重启",
                                   "transmittance:coil:恢复出厂设置", "transmittance:holding:序列号",
                                   "irradiance:coil:恢复出厂设置", "luminance:coil:恢复出厂设置"}));
    }

    // Each row pairs a reference as a user would type it with the section and address it must
    // resolve to. 0x2C is 44 and 0x50 is 80, so the hex rows land on the same addresses as their
    // decimal forms. A section: prefix picks the table when a name or address occurs in more than
    // one.
    void resolve_data() {
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("addr");
        QTest::newRow("Chinese name") << "transmittance" << "告警上限" << "holding" << 26;
        QTest::newRow("English name, any case") << "transmittance" << "alarm function" << "coil" << 23;
        QTest::newRow("decimal address") << "transmittance" << "44" << "single" << 44;
        QTest::newRow("hex address") << "transmittance" << "0x2C" << "single" << 44;
        QTest::newRow("qualified address") << "irradiance" << "input:0x50" << "input" << 80;
        QTest::newRow("qualified name") << "clash" << "coil:告警功能" << "coil" << 23;
        // Address 5 is in both the input and coil tables of the clash profile; the input: prefix
        // picks the input row.
        QTest::newRow("qualified clash address") << "clash" << "input:5" << "input" << 5;
        QTest::newRow("probe serial is a holding row") << "luminance" << "序列号" << "holding" << 76;
    }
    void resolve() {
        QFETCH(QString, instrument);
        QFETCH(QString, ref);
        QFETCH(QString, section);
        QFETCH(int, addr);
        // section_key gives the section's short name as Latin-1 text, which is compared with the
        // column.
        const TableRow row = resolve_row(profile(instrument), ref);
        QCOMPARE(QString::fromLatin1(section_key(row.section)), section);
        QCOMPARE(row.addr(), addr);
    }

    // Each expected message is a substring of what ArgError carries. Ambiguous references list
    // every match as section:address name, near misses name the closest row, and references that
    // match nothing say so.
    void resolve_errors_data() {
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("message");
        QTest::newRow("address in two tables") << "clash" << "5"
                                               << "ambiguous: input:5 温度, coil:5 跳过校准; qualify";
        QTest::newRow("name in two tables") << "clash" << "告警功能" << "coil:23 告警功能, holding:300 告警功能";
        // 告警上线 differs from the row name 告警上限 in one character, and 序列 is the start of 序列号. Both
        // are reported with the closest row rather than resolved.
        QTest::newRow("misspelt name") << "transmittance" << "告警上线" << "closest: holding:26 告警上限";
        QTest::newRow("part of a name") << "transmittance" << "序列" << "closest: holding:35 序列号";
        QTest::newRow("nothing near") << "irradiance" << "温度传感器校准系数" << "see the table command";
        QTest::newRow("no row there") << "irradiance" << "0x10" << "no row at address 0x10";
        // 44 resolves to a single row in transmittance, but the input: prefix restricts the search
        // to the input table, where there is none.
        QTest::newRow("row of another table") << "transmittance" << "input:44" << "no row at address 44";
        QTest::newRow("unknown section") << "transmittance" << "register:44" << "unknown section 'register'";
        // A known section followed by an empty name is refused with its own message.
        QTest::newRow("empty") << "transmittance" << "single:" << "empty row name";
    }
    void resolve_errors() {
        QFETCH(QString, instrument);
        QFETCH(QString, ref);
        QFETCH(QString, message);
        // resolve_row must throw ArgError; reaching QFAIL means it returned a row.
        try {
            resolve_row(profile(instrument), ref);
            QFAIL("no error");
        } catch (const ArgError& e) {
            // e.what() is passed as the failure text, so a mismatch shows the whole message.
            QVERIFY2(QString::fromStdString(e.what()).contains(message), e.what());
        }
    }

    // Worked numbers for the words. 99.5 goes as 1 33964, and 1×65536+33964 = 99500, so the u32
    // holds the value ×1000 with the high word first; 0.15 likewise becomes 150. 26080001 =
    // 397×65536+62209 is sent unscaled. The doubles are IEEE 754 with the highest word first: 1.0
    // is 0x3FF0 = 16368 and -2.0 is 0xC000 = 49152.
    void plans_data() {
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("value");  // "-": none
        QTest::addColumn<int>("write_addr");
        QTest::addColumn<QString>("sent");   // the word, or the register words
        QTest::addColumn<bool>("read_back");
        QTest::addColumn<int>("extra");      // sync address or read-back slave, else -1
        QTest::newRow("u32 scaled") << "transmittance" << "告警上限" << "99.5" << 26 << "1 33964" << true << -1;
        QTest::newRow("multi write u16") << "transmittance" << "自动修正范围" << "0.15" << 9 << "0 150" << true << -1;
        // The serial number row is written at address 39, the plan's write_addr, not at the row's
        // own address 35 seen in the error rows.
        QTest::newRow("serial to its write address") << "transmittance" << "序列号" << "26080001" << 39
                                                      << "397 62209" << true << -1;
        QTest::newRow("double") << "irradiance" << "修正值" << "1" << 87 << "16368 0 0 0" << true << -1;
        QTest::newRow("negative double") << "irradiance" << "归零值" << "-2" << 224 << "49152 0 0 0" << true << -1;
        QTest::newRow("choice by text") << "transmittance" << "光源模式" << "常亮" << 2 << "2" << true << -1;
        QTest::newRow("choice by English text") << "transmittance" << "光源模式" << "steady" << 2 << "2" << true << -1;
        // A leading # selects an option by its position, here option #3 of 小数位数, which is sent as
        // 3.
        QTest::newRow("choice by position") << "transmittance" << "小数位数" << "#3" << 10 << "3" << true << -1;
        // 57600 is matched as the text of a baud option and sent as that option's position 4; a
        // bare number is not taken as a position, as refused_values shows.
        QTest::newRow("baud by its text, no read-back") << "irradiance" << "波特率" << "57600" << 95 << "4"
                                                        << false << -1;
        QTest::newRow("coil on") << "transmittance" << "开关机" << "开" << 0 << "1" << true << -1;
        QTest::newRow("coil off skips the read-back") << "transmittance" << "开关机" << "关" << 0 << "0"
                                                      << false << -1;
        // "-" leaves the value out, and the trigger writes 1 on its own.
        QTest::newRow("trigger read back") << "transmittance" << "保存校准缺省值" << "-" << 18 << "1" << true << -1;
        QTest::newRow("probe trigger without read-back") << "luminance" << "清空峰值" << "0xFF00" << 96
                                                         << "65280" << false << -1;
        // The plan carries sync_addr 42 next to write address 41, and that sync address is the
        // extra compared.
        QTest::newRow("synchronised second register") << "transmittance" << "采样次数" << "20" << 41 << "20"
                                                      << true << 42;
        // After a new bus address is set, the plan's read_slave is 7, so the read-back addresses
        // the device at its new address.
        QTest::newRow("new bus address read back there") << "transmittance" << "485地址" << "7" << 21 << "7"
                                                         << true << 7;
    }
    void plans() {
        QFETCH(QString, instrument);
        QFETCH(QString, ref);
        QFETCH(QString, value);
        QFETCH(int, write_addr);
        QFETCH(QString, sent);
        QFETCH(bool, read_back);
        QFETCH(int, extra);
        const TableRow row = resolve_row(profile(instrument), ref);
        // A value of "-" becomes std::nullopt, the same as giving no value.
        const WritePlan plan =
            plan_write(row, value == "-" ? std::nullopt : std::optional<QString>(value));
        QCOMPARE(plan.write_addr, write_addr);
        QStringList words;
        // Holding rows carry the register words to send, while coil and single rows carry one
        // value, so only the field that applies is compared.
        if (row.section == Section::Holding)
            for (auto w : plan.words) words << QString::number(w);
        else
            words << QString::number(plan.value);
        QCOMPARE(words.join(' '), sent);
        QCOMPARE(plan.read_back, read_back);
        // sync_addr takes precedence over read_slave; a plan with neither gives -1, which is what
        // the rows expecting no extra use.
        QCOMPARE(plan.sync_addr.value_or(plan.read_slave.value_or(-1)), extra);
    }

    // Each row names a value that plan_write must refuse and a fragment of its ArgError message.
    // Read-only rows fail whatever the value.
    void refused_values_data() {
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("input register") << "transmittance" << "透光率" << "1" << "read-only";
        QTest::newRow("ro holding") << "transmittance" << "版本号" << "1" << "read-only";
        QTest::newRow("above the range") << "transmittance" << "告警上限" << "100.1" << "(0..100)";
        // 99.9995 lies inside 0..100 but needs a fourth decimal, finer than the thousandths that
        // the ×1000 scaling of this row can hold.
        QTest::newRow("finer than the step") << "transmittance" << "告警上限" << "99.9995" << "finer";
        QTest::newRow("not a number") << "irradiance" << "修正值" << "one" << "invalid value";
        QTest::newRow("not finite") << "irradiance" << "归零值" << "inf" << "invalid value";
        QTest::newRow("int out of range") << "transmittance" << "485地址" << "255" << "(1..254)";
        QTest::newRow("int not whole") << "transmittance" << "预热时间" << "2.5" << "invalid value";
        // Unmatched option text lists every option with its position, so the message shows both
        // the text and the #n form.
        QTest::newRow("no such option") << "transmittance" << "告警功能" << "半" << "开 (#0), 关 (#1)";
        // For 波特率 a bare 4 is read as option text, not as position 4, so it is refused with the
        // option list, whose first entry is 4800 (#0).
        QTest::newRow("bare number is no position") << "transmittance" << "波特率" << "4" << "4800 (#0)";
        QTest::newRow("position past the end") << "transmittance" << "光源模式" << "#2" << "no option";
        // A trigger accepts only its fixed value, and 0 is refused rather than sent.
        QTest::newRow("trigger with another value") << "transmittance" << "重新校准" << "0" << "always writes 0x0001";
        QTest::newRow("value missing") << "transmittance" << "告警功能" << "-" << "needs a value";
    }
    void refused_values() {
        QFETCH(QString, instrument);
        QFETCH(QString, ref);
        QFETCH(QString, value);
        QFETCH(QString, message);
        try {
            // Resolution must succeed here so that the error comes from plan_write.
            plan_write(resolve_row(profile(instrument), ref),
                       value == "-" ? std::nullopt : std::optional<QString>(value));
            QFAIL("no error");
        } catch (const ArgError& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(message), e.what());
        }
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object, since none of these
// tests needs an event loop.
QTEST_APPLESS_MAIN(TestTableCommands)
#include "test_table_commands.moc"
