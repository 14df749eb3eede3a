/*
 * Implements the command-line table commands for one instrument profile: listing its rows, finding
 * a row from user text, reading a row, and writing a value with an optional read-back. table_rows
 * flattens the profile's four sections into TableRow views that point into the profile, and
 * resolve_row picks one of them. A write first goes through plan_write, which checks and converts
 * the text into a WritePlan, and check_password for factory rows; run_set then sends the plan and
 * reads it back through read_row. Each run_* function turns failures into a message and an exit
 * code.
 */
#include "tools/table_commands.h"

#include "core/lang.h"
#include "core/password.h"
#include "modbus/frames.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

namespace qwt::cli {

namespace {

// The console's pauses: before a read-back, and before the second write of
// a synchronised pair.
constexpr auto READ_BACK_DELAY = std::chrono::milliseconds(350);
// 50 ms between the two writes of a pair, and 350 ms before a read-back; run_set sleeps on the
// calling thread for both.
constexpr auto SYNC_WRITE_DELAY = std::chrono::milliseconds(50);

// Converts with QString::toStdString, so the text reaches the output streams as UTF-8.
std::string s(const QString& q) { return q.toStdString(); }

// Keeps only the low 16 bits and pads to four upper-case hex digits, so 10 gives "0x000A" and -1
// gives "0xFFFF".
QString hex4(long long v) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// Shortest fixed-point text of a table number (scale, limits).
QString num(double v) {
    // std::to_chars in fixed format with no precision writes the shortest text that reads back as
    // the same double, so 0.1 gives "0.1" and 1e9 gives "1000000000". A finite double needs at
    // most about 310 characters in fixed form, which fits the buffer.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Linear scan of the TR() pairs; the second member of the first pair whose first member equals the
// text, or an empty string when none does.
QString english(const QString& zh) {
    for (const auto& [c, e] : TR())
        if (c == zh) return e;
    return {};
}

// Decimal, or hexadecimal after 0x; none for anything else.
std::optional<long long> parse_integer(const QString& text) {
    // "0x" alone is not taken as hex because the size must exceed 2; it then fails as decimal at
    // the 'x'. A leading '+' is refused, since from_chars does not accept it, while a leading '-'
    // is accepted.
    const std::string t = s(text);
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const char* first = t.data() + (hex ? 2 : 0);
    const char* last = t.data() + t.size();
    long long v = 0;
    const auto r = std::from_chars(first, last, v, hex ? 16 : 10);
    // Rejects empty text, "0x" with no digits, out-of-range numbers, and trailing characters, so
    // "12a" and "12 " both give none.
    if (t.empty() || first == last || r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return v;
}

// Same whole-text rule as parse_integer, plus NaN and infinities are refused so range checks and
// scaling always get a finite number.
std::optional<double> parse_real(const QString& text) {
    const std::string t = s(text);
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Levenshtein distance kept in one row: diag holds the previous row's value at j-1 before it is
// overwritten. For example "abc" and "abd" give 1, and "" and "xyz" give 3.
int edit_distance(const QString& a, const QString& b) {
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (int j = 0; j <= b.size(); ++j) row[std::size_t(j)] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diag = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int up = row[std::size_t(j)];
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[std::size_t(j)] = std::min({up + 1, row[std::size_t(j - 1)] + 1, diag + cost});
            diag = up;
        }
    }
    return row[std::size_t(b.size())];
}

// "section:address name", e.g. "holding:16 Speed"; this is the same form resolve_row accepts, so a
// suggestion can be pasted back.
QString ref_text(const TableRow& r) {
    return QStringLiteral("%1:%2 %3").arg(QString::fromLatin1(section_key(r.section))).arg(r.addr()).arg(r.name());
}

QString refs_text(const std::vector<TableRow>& rows) {
    QStringList parts;
    for (const auto& r : rows) parts << ref_text(r);
    return parts.join(QStringLiteral(", "));
}

// The option text of a value, else none.
std::optional<QString> option_text(const CommandEntry& e, long long v) {
    for (const auto& [text, value] : e.options)
        if (value == v) return text;
    return std::nullopt;
}

// The rows' values as the console shows them: a choice by its option text,
// otherwise a coil in hex and a single register in decimal, or in hex when
// it is the read-back of a write that matches no option.
QString word_text(const TableRow& row, long long v, bool after_write) {
    // A choice value that matches an option shows its text whether or not it follows a write.
    if (row.cmd->type == QLatin1String("choice"))
        if (auto t = option_text(*row.cmd, v)) return *t;
    // Example: a coil holding 1 shows "0x0001"; a single-register choice of 7 with no option 7
    // shows "7" on get but "0x0007" after a set.
    if (row.section == Section::Coil || (after_write && row.cmd->type == QLatin1String("choice")))
        return hex4(v);
    return QString::number(v);
}

// One read result: raw is compared with the written value in run_set, text is what gets printed.
struct Reading {
    RawValue raw;
    QString text;
};

// Transport and decode errors from the transaction propagate to the caller; run_get and run_set
// catch them.
Reading read_row(ModbusClient& client, int slave, const TableRow& row, int retries, bool after_write) {
    const int addr = row.addr();
    switch (row.section) {
    case Section::Input:
    case Section::Holding: {
        const RegisterEntry& r = *row.reg;
        // Register rows read r.count registers at once and combine them by the entry's dtype
        // before scaling for display.
        const Bytes req = row.section == Section::Input
                              ? build_read_input_registers(slave, addr, r.count)
                              : build_read_holding_registers(slave, addr, r.count);
        const RawValue raw = regs_to_value(decode_registers(client._transaction(req, retries)), r.dtype);
        // Input rows take their decimals from the scale alone.
        const std::optional<int> decimals = row.section == Section::Holding ? r.decimals : std::nullopt;
        return {raw, fmt_display(raw_to_display(raw, r.scale), r.scale, r.unit, decimals)};
    }
    case Section::Coil: {
        // Reads exactly one coil; an empty decode is turned into an error instead of indexing an
        // empty list.
        const auto bits = decode_coils(client._transaction(build_read_coils(slave, addr, 1), retries), 1);
        if (bits.empty()) throw ModbusError(0, "coil reply without data");
        return {qint64(bits[0]), word_text(row, bits[0], after_write)};
    }
    case Section::Single: {
        const Registers w =
            decode_registers(client._transaction(build_read_holding_registers(slave, addr, 1), retries));
        // A single-register command is always read as one unsigned 16-bit word, so its raw value
        // is the integer alternative.
        const RawValue raw = regs_to_value(w, QStringLiteral("u16"));
        return {raw, word_text(row, std::get<qint64>(raw), after_write)};
    }
    }
    // Reached only if section holds a value outside the four handled cases.
    throw std::logic_error("unknown section");
}

// Two integers compare exactly; any other mix is compared as doubles, so the integer 5 equals the
// real 5.0.
bool same_value(const RawValue& a, const RawValue& b) {
    const auto real = [](const RawValue& v) {
        return std::holds_alternative<qint64>(v) ? double(std::get<qint64>(v)) : std::get<double>(v);
    };
    if (std::holds_alternative<qint64>(a) && std::holds_alternative<qint64>(b))
        return std::get<qint64>(a) == std::get<qint64>(b);
    return real(a) == real(b);
}

void print_reading(const Reading& r, std::ostream& out) {
    // One line: the display text, a tab, then the raw value's text.
    out << s(r.text) << '\t' << s(raw_text(r.raw)) << '\n';
}

// The value of a choice row: an option's text (Chinese or English), or its
// position counted from 0 in the table's order written as "#N". A bare
// number is never a position: the baud options are numbers themselves, and
// "4" taken as position 4 would switch the device to 115200 baud.
long long choice_value(const TableRow& row, const QString& value, QString& shown) {
    // Exact option text or case-insensitive English is tried before the "#N" form, so an option
    // whose text starts with '#' still matches by text.
    const auto& options = row.cmd->options;
    for (const auto& [text, v] : options)
        if (text == value || (!english(text).isEmpty() && english(text).compare(value, Qt::CaseInsensitive) == 0)) {
            shown = text;
            return v;
        }
    if (value.startsWith(QLatin1Char('#')))
        if (auto pos = parse_integer(value.mid(1)); pos && *pos >= 0 && *pos < options.size()) {
            shown = options[int(*pos)].first;
            return options[int(*pos)].second;
        }
    QStringList list;
    // The error lists every option with its position, e.g. "Off (#0), On (#1)".
    for (int i = 0; i < options.size(); ++i) list << QStringLiteral("%1 (#%2)").arg(options[i].first).arg(i);
    throw ArgError("'" + s(value) + "' is no option of " + s(row.name()) + "; options (position): " +
                   s(list.join(QStringLiteral(", "))));
}

}  // namespace

// Returns an empty string for a value outside the four sections.
const char* section_key(Section sec) {
    switch (sec) {
    case Section::Input: return "input";
    case Section::Coil: return "coil";
    case Section::Single: return "single";
    case Section::Holding: return "holding";
    }
    return "";
}

// A command without an address reports -1, which no address lookup in resolve_row can match unless
// the user types -1.
int TableRow::addr() const { return cmd ? cmd->addr.value_or(-1) : reg->addr; }

QString TableRow::name() const { return cmd ? cmd->name : reg->name; }

// Coil and single-register commands always count as writable; holding registers only when their
// access is "rw"; input registers never.
bool TableRow::writable() const {
    if (section == Section::Input) return false;
    if (section == Section::Holding) return reg->access == QLatin1String("rw");
    return true;
}

bool TableRow::needs_password() const { return cmd ? cmd->write_password : reg->write_password; }

bool TableRow::write_once() const { return cmd ? cmd->write_once : reg->write_once(); }

// Rows are ordered input, coil, single, holding, and separator entries among the coil commands are
// skipped. Each row keeps a raw pointer into the profile's containers, so the profile must outlive
// the rows and those containers must not change.
std::vector<TableRow> table_rows(const Profile& p) {
    std::vector<TableRow> rows;
    for (const auto& r : *p.input_registers) rows.push_back({Section::Input, nullptr, &r});
    for (const auto& c : *p.coil_commands)
        if (!c.is_separator()) rows.push_back({Section::Coil, &c, nullptr});
    for (const auto& c : *p.single_reg_commands) rows.push_back({Section::Single, &c, nullptr});
    for (const auto& r : *p.holding_registers) rows.push_back({Section::Holding, nullptr, &r});
    return rows;
}

void print_table(const Profile& p, std::ostream& out) {
    // Tab-separated with a header line, so the output can be cut or loaded as a table.
    out << "section\taddress\thex\tname\ttype\tvalues\tscale\tunit\taccess\tenglish\n";
    for (const TableRow& row : table_rows(p)) {
        QString type, values = QStringLiteral("-"), scale = QStringLiteral("1"), unit = QStringLiteral("-");
        QString access = QStringLiteral("rw");
        if (row.reg) {
            const RegisterEntry& r = *row.reg;
            type = r.dtype;
            scale = num(r.scale);
            if (!r.unit.isEmpty()) unit = r.unit;
            if (row.writable()) {
                // Registers without both limits show the same -1e9..1e9 range that plan_write
                // enforces for them.
                values = r.min && r.max ? num(*r.min) + QStringLiteral("..") + num(*r.max)
                                        : QStringLiteral("-1000000000..1000000000");
            } else {
                // Read-only registers are marked "r"; write-only commands (noread) are marked "w";
                // a password requirement is appended as "+password".
                access = QStringLiteral("r");
            }
        } else {
            const CommandEntry& c = *row.cmd;
            type = c.type;
            if (c.type == QLatin1String("choice")) {
                QStringList opts;
                for (const auto& [text, v] : c.options) opts << text + QLatin1Char('=') + QString::number(v);
                values = opts.join(QStringLiteral(", "));
            } else if (c.type == QLatin1String("int")) {
                // An int command without limits shows 0 for the missing bound here, while
                // plan_write uses 0 and 65535.
                values = QString::number(c.min.value_or(0)) + QStringLiteral("..") + QString::number(c.max.value_or(0));
            } else if (c.value) {
                values = hex4(*c.value);
            }
            if (c.noread) access = QStringLiteral("w");
        }
        if (row.needs_password()) access += QStringLiteral("+password");
        const QString en = english(row.name());
        out << section_key(row.section) << '\t' << row.addr() << '\t' << s(hex4(row.addr())) << '\t'
            << s(row.name()) << '\t' << s(type) << '\t' << s(values) << '\t' << s(scale) << '\t'
            << s(unit) << '\t' << s(access) << '\t' << s(en.isEmpty() ? QStringLiteral("-") : en) << '\n';
    }
}

// Resolves "section:key" or a bare key to exactly one row, or throws ArgError.
TableRow resolve_row(const Profile& p, const QString& ref) {
    std::vector<TableRow> rows = table_rows(p);
    QString key = ref;
    const int colon = ref.indexOf(QLatin1Char(':'));
    // colon > 0 means a leading ':' is not a section separator and stays part of the key.
    if (colon > 0) {
        const QString sec = ref.left(colon);
        bool known = false;
        for (Section x : {Section::Input, Section::Coil, Section::Single, Section::Holding})
            if (sec == QLatin1String(section_key(x))) {
                known = true;
                // The four section names are distinct, so at most one pass of the loop filters the
                // rows.
                rows.erase(std::remove_if(rows.begin(), rows.end(),
                                          [x](const TableRow& r) { return r.section != x; }),
                           rows.end());
            }
        if (!known)
            throw ArgError("unknown section '" + s(sec) + "' (input, coil, single or holding)");
        key = ref.mid(colon + 1);
    }
    if (key.isEmpty()) throw ArgError("empty row name");

    std::vector<TableRow> found;
    // Any key that parses as an integer is looked up by address only, e.g. "holding:0x10" finds
    // the holding rows at 16; a row whose name is a number cannot be found by that name.
    if (auto a = parse_integer(key)) {
        for (const auto& r : rows)
            if (r.addr() == *a) found.push_back(r);
        if (found.empty()) throw ArgError("no row at address " + s(key) + "; see the table command");
    } else {
        for (const auto& r : rows)
            if (r.name() == key) found.push_back(r);
        // English names are tried only when no row has the key as its own name, case-sensitively.
        if (found.empty())
            for (const auto& r : rows)
                if (english(r.name()).compare(key, Qt::CaseInsensitive) == 0) found.push_back(r);
        if (found.empty()) {
            // The nearest names by edit distance, then those that contain the text.
            std::vector<std::pair<int, TableRow>> scored;
            for (const auto& r : rows) {
                int d = edit_distance(key, r.name());
                const QString en = english(r.name());
                if (!en.isEmpty()) d = std::min(d, edit_distance(key.toLower(), en.toLower()));
                // A name containing the key, or contained in it, scores at most 1, so partial
                // names rank among the best suggestions.
                if (r.name().contains(key) || key.contains(r.name())) d = std::min(d, 1);
                scored.emplace_back(d, r);
            }
            // stable_sort keeps table order among rows with equal scores.
            std::stable_sort(scored.begin(), scored.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            std::vector<TableRow> near;
            for (const auto& [d, r] : scored)
                if (near.size() < 3 && d <= std::max(2, int(key.size()) / 2)) near.push_back(r);
            throw ArgError("unknown row '" + s(key) + "'" +
                           (near.empty() ? std::string("; see the table command")
                                         : "; closest: " + s(refs_text(near))));
        }
    }
    // Duplicates are reported with their section-qualified refs, and the hint uses the first
    // match's section.
    if (found.size() > 1)
        throw ArgError("'" + s(ref) + "' is ambiguous: " + s(refs_text(found)) +
                       "; qualify it with its section, e.g. " + section_key(found[0].section) + ":" +
                       s(key));
    return found.front();
}

// Checks the row and the user's text and builds everything run_set needs, throwing ArgError before
// any device traffic.
WritePlan plan_write(const TableRow& row, const std::optional<QString>& value) {
    WritePlan plan;
    plan.row = row;
    plan.write_addr = row.addr();
    const std::string name = s(row.name());
    if (!row.writable()) throw ArgError(name + " is read-only");

    if (row.cmd) {
        const CommandEntry& c = *row.cmd;
        if (c.type == QLatin1String("trigger")) {
            // A trigger always writes its configured value (0 if none); a given value is allowed
            // only when it equals that value, in decimal or hex.
            const long long v = c.value.value_or(0);
            if (value) {
                const auto given = parse_integer(*value);
                if (!given || *given != v)
                    throw ArgError(name + " is a trigger that always writes " + s(hex4(v)) +
                                   "; give no value or that one");
            }
            plan.value = v;
            plan.shown = hex4(v);
            plan.read_back = !c.noread;
        } else {
            if (!value) throw ArgError(name + " needs a value");
            if (c.type == QLatin1String("choice")) {
                plan.value = choice_value(row, *value, plan.shown);
            } else {
                const auto v = parse_integer(*value);
                // Int commands without limits accept 0..65535.
                const long long lo = c.min.value_or(0), hi = c.max.value_or(65535);
                if (!v || *v < lo || *v > hi)
                    throw ArgError("invalid value for " + name + ": '" + s(*value) + "' (" +
                                   std::to_string(lo) + ".." + std::to_string(hi) + ")");
                plan.value = *v;
                plan.shown = QString::number(*v);
            }
            // Writes whose value is in noread_values skip the read-back, as do noread rows.
            plan.read_back = !c.noread && !c.noread_values.contains(int(plan.value));
        }
        if (row.section == Section::Single) {
            // Only int single-register commands take a synchronised second address; run_set writes
            // the same value there after SYNC_WRITE_DELAY.
            if (c.type == QLatin1String("int")) plan.sync_addr = c.sync_write_addr;
            // The device answers at its new address only.
            if (c.on_change == QLatin1String("addr")) plan.read_slave = int(plan.value);
        }
        // Every command value is also kept as an integer raw so same_value can compare it with the
        // read-back.
        plan.raw = qint64(plan.value);
        return plan;
    }

    const RegisterEntry& r = *row.reg;
    if (!value) throw ArgError(name + " needs a value");
    const auto d = parse_real(*value);
    // The profile limits apply only when both min and max are present; otherwise the range is
    // -1e9..1e9.
    const double lo = r.min && r.max ? *r.min : -1000000000.0;
    const double hi = r.min && r.max ? *r.max : 1000000000.0;
    if (!d || *d < lo || *d > hi)
        throw ArgError("invalid value for " + name + ": '" + s(*value) + "' (" + s(num(lo)) + ".." +
                       s(num(hi)) + ")");
    try {
        // A value outside the dtype's range is reported as an ArgError here, not as a later device
        // error.
        plan.raw = display_to_raw(*d, r.scale, r.dtype);
    } catch (const std::out_of_range&) {
        throw ArgError("invalid value for " + name + ": '" + s(*value) + "' does not fit " + s(r.dtype));
    }
    if (std::holds_alternative<qint64>(plan.raw)) {
        // Rounding to the register's step would write another number than asked.
        const double exact = r.scale == 0 ? *d : *d * r.scale;
        const double rounded = double(std::get<qint64>(plan.raw));
        if (std::fabs(exact - rounded) > 1e-9 * std::max(1.0, std::fabs(exact)))
            throw ArgError("invalid value for " + name + ": '" + s(*value) +
                           "' is finer than the register's step of " +
                           s(num(r.scale > 1 ? 1.0 / r.scale : 1.0)));
    }
    plan.shown = r.unit.isEmpty() ? *value : *value + QLatin1Char(' ') + r.unit;
    // Holding registers can be written at a different address than they are read from.
    plan.write_addr = r.write_addr.value_or(r.addr);
    // A u16 register flagged multi_write is sent as two words, 0 then the value: 300 becomes {0,
    // 300} starting at write_addr.
    if (r.dtype == QLatin1String("u16") && r.multi_write)
        plan.words = {0, uint16_t(std::get<qint64>(plan.raw) & 0xFFFF)};
    else
        plan.words = value_to_regs(plan.raw, r.dtype);
    return plan;
}

// The file is opened before the permission check, so a missing file fails with ArgError and no
// warning is printed.
QString read_password_file(const std::string& path, std::ostream& warn) {
    const QString name = QString::fromStdString(path);
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) throw ArgError("cannot read password file " + path);
#ifdef Q_OS_UNIX
    if (QFileInfo(name).permissions() & (QFile::ReadGroup | QFile::ReadOther))
        warn << "qwt-modbus: warning: password file " << path << " is readable by other users\n";
#endif
    QByteArray text = f.readAll();
    // Exactly one trailing line ending, CRLF or LF, is removed; "pw\n\n" keeps one newline as part
    // of the password.
    if (text.endsWith("\r\n")) text.chop(2);
    else if (text.endsWith('\n')) text.chop(1);
    return QString::fromUtf8(text);
}

// Returns normally only when the row needs no password or the file's password is accepted;
// otherwise it throws before anything is written.
void check_password(const Profile& p, const TableRow& row,
                    const std::optional<std::string>& password_file, std::ostream& warn) {
    if (!row.needs_password()) return;
    const std::string name = s(row.name());
    if (!password_file)
        throw ArgError(name + " is a factory row: give its password with --password-file FILE");
    const QString candidate = read_password_file(*password_file, warn);
    // A profile without a write password is handled like one whose password was never configured.
    const PasswordCheck c = p.has_write_password ? check_write_password(p.app_namespace, candidate)
                                                 : PasswordCheck::NotConfigured;
    if (c == PasswordCheck::NotConfigured)
        throw PasswordRefused("no write password is set: nothing written to " + name +
                              " (an administrator sets one with --set-password-file FILE)");
    if (c != PasswordCheck::Accepted) throw PasswordRefused("wrong password: nothing written to " + name);
}

// Stores a new write password from a file. Empty and published passwords throw PasswordRefused; a
// storage failure returns EXIT_FAILED.
int run_set_password(const Profile& p, const std::string& password_file, std::ostream& out,
                     std::ostream& err) {
    if (!p.has_write_password)
        throw ArgError("instrument '" + s(p.key) + "' has no factory rows and no write password");
    const QString password = read_password_file(password_file, err);
    switch (set_write_password(p.app_namespace, password)) {
    case SetPasswordResult::Stored:
        out << "write password of " << s(p.key) << " set (only its hash is stored)\n";
        return EXIT_OK;
    case SetPasswordResult::Empty:
        throw PasswordRefused("the password file " + password_file + " holds no password");
    case SetPasswordResult::Published:
        throw PasswordRefused("that is the example password of the published documents; choose another");
    case SetPasswordResult::Failed:
        // Failed falls out of the switch to the error message below, as does any result outside
        // these cases.
        break;
    }
    err << "qwt-modbus: the password could not be stored in the settings\n";
    return EXIT_FAILED;
}

// Reads one row and prints "text<TAB>raw"; any exception becomes a message on err and EXIT_FAILED.
int run_get(ModbusClient& client, int slave, const TableRow& row, int retries, std::ostream& out,
            std::ostream& err) {
    try {
        const Reading r = read_row(client, slave, row, retries, false);
        // A raw value that is_non_finite flags is reported as an error instead of being printed as
        // a reading.
        if (is_non_finite(r.raw)) {
            err << s(row.name()) << ": the device returned no number (" << s(raw_text(r.raw)) << ")\n";
            return EXIT_FAILED;
        }
        print_reading(r, out);
        return EXIT_OK;
    } catch (const std::exception& e) {
        err << s(row.name()) << " read failed: " << e.what() << '\n';
        return EXIT_FAILED;
    }
}

// Sends a plan from plan_write, then reads back unless the plan says not to. Write errors are held
// in write_error instead of being thrown, so a read-back can still show what the device holds.
int run_set(ModbusClient& client, int slave, const WritePlan& plan, int retries, std::ostream& out,
            std::ostream& err) {
    const TableRow& row = plan.row;
    const std::string name = s(row.name());
    std::optional<std::string> write_error;
    // Write-once rows get no retries, so a lost reply never causes the same write to be sent
    // again.
    const int write_retries = row.write_once() ? 0 : retries;
    try {
        switch (row.section) {
        case Section::Coil:
            client._transaction(build_write_coil(slave, plan.write_addr, plan.value), write_retries);
            break;
        case Section::Single:
            client._transaction(build_write_single_register(slave, plan.write_addr, plan.value),
                                write_retries);
            if (plan.sync_addr) {
                std::this_thread::sleep_for(SYNC_WRITE_DELAY);
                client._transaction(build_write_single_register(slave, *plan.sync_addr, plan.value),
                                    write_retries);
            }
            break;
        case Section::Holding:
            // Holding registers always use the write-multiple request, even for one word.
            client._transaction(build_write_multiple_registers(
                                    slave, plan.write_addr,
                                    std::vector<long long>(plan.words.begin(), plan.words.end())),
                                write_retries);
            break;
        case Section::Input:
            throw std::logic_error("input registers are read-only");
        }
    } catch (const std::exception& e) {
        write_error = e.what();
    }

    if (!plan.read_back) {
        if (write_error) {
            err << name << " write failed: " << *write_error << '\n';
            return EXIT_FAILED;
        }
        out << "sent\n";
        // After a baud change the device answers at the new rate, so the rate is named on err.
        if (row.cmd && row.cmd->on_change == QLatin1String("baud"))
            err << "qwt-modbus: " << name << ": the device now answers at " << s(plan.shown)
                << " baud\n";
        return EXIT_OK;
    }

    // As in the console, a failed write is still read back to show what the
    // device holds.
    std::this_thread::sleep_for(READ_BACK_DELAY);
    std::optional<Reading> back;
    try {
        // The read-back goes to read_slave when an address change was written, because the device
        // answers only there.
        back = read_row(client, plan.read_slave.value_or(slave), row, retries, true);
    } catch (const std::exception& e) {
        if (write_error) err << name << " write failed: " << *write_error << '\n';
        err << name << " read-back failed: " << e.what() << '\n';
        return EXIT_FAILED;
    }
    // The reading is printed before any error so the output shows the device's current value.
    print_reading(*back, out);
    if (write_error) {
        err << name << " write failed: " << *write_error << "; the device holds " << s(back->text) << '\n';
        return EXIT_FAILED;
    }
    // Raw values are compared, not display text: a real read-back must equal the planned raw
    // exactly.
    if (!same_value(back->raw, plan.raw)) {
        err << name << " read-back mismatch: wrote " << s(plan.shown) << " (raw " << s(raw_text(plan.raw))
            << "), the device holds " << s(back->text) << " (raw " << s(raw_text(back->raw)) << ")\n";
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace qwt::cli
