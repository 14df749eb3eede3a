// qwt-modbus: command-line Modbus RTU master on the program's own link.
//
//   qwt-modbus --port PATH [--baud 57600] [--timeout 0.3] [--retries 3] [--trace]
//              [--echo auto|on|off] [--instrument transmittance|irradiance|luminance]
//              COMMAND ARGS
//   qwt-modbus [--instrument ...] --set-password-file FILE
//
// Exit codes: 0 success, 2 usage error, 3 Modbus or port failure (and a
// table write whose read-back differs, or a group read that misses an asked
// address), 4 factory password refused.
#include "core/profile.h"
#include "core/port_advice.h"
#include "tools/table_commands.h"
#include "modbus/frames.h"
#include "modbus/modbus_client.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <charconv>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace qwt;

namespace {

// Printed after every usage error and for -h or --help; main chooses exit code 2 when there is an
// error message and 0 for help alone.
const char USAGE[] =
    "usage: qwt-modbus --port PATH [--baud 57600] [--timeout 0.3] [--retries 3] [--trace]\n"
    "                  [--echo auto|on|off] [--instrument transmittance|irradiance|luminance]\n"
    "                  COMMAND ARGS\n"
    "  --echo: whether the adapter echoes what is sent; auto (default) learns it\n"
    "          from one read of the same slave before a write\n"
    "commands:\n"
    "  ports\n"
    "  read-input SLAVE ADDR COUNT\n"
    "  read-holding SLAVE ADDR COUNT\n"
    "  read-coils SLAVE ADDR COUNT\n"
    "  write-register SLAVE ADDR VALUE\n"
    "  write-registers SLAVE ADDR V1 [V2 ...]\n"
    "  write-coil SLAVE ADDR VALUE\n"
    "  measure SLAVE [--peak]\n"
    "  group-read ADDR [ADDR ...] [--peak]\n"
    "  table\n"
    "  get SLAVE ROW\n"
    "  set SLAVE ROW [VALUE] [--password-file FILE]\n"
    "ROW: a row's name or address (0x hex allowed), optionally as SECTION:ROW\n"
    "     with SECTION input, coil, single or holding\n"
    "qwt-modbus [--instrument ...] --set-password-file FILE\n"
    "  stores the password in FILE as the instrument's write password of the\n"
    "  factory rows, for the current user (only its hash is kept)\n";

// The language of messages for the operator: Chinese when the locale asks
// for it, else English.
QString message_language() {
    // The variables are tried in this order and the first non-empty one decides: with
    // LANGUAGE=en:zh and LANG=zh_CN.UTF-8 the answer is en, and with only LANG=zh_CN.UTF-8 set it
    // is zh.
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray v = qgetenv(var);
        if (!v.isEmpty()) return v.startsWith("zh") ? QStringLiteral("zh") : QStringLiteral("en");
    }
    // No locale variable set, or all of them empty.
    return QStringLiteral("en");
}

// An empty msg means help was asked for, which main treats as success; any text is a real usage
// error.
struct UsageError {
    std::string msg;
};

// Filled by parse() in two stages: the raw option strings and words first, then the checked
// numbers, row and plan, so run() gets only values already in range.
struct Options {
    std::string port;
    int baud = 57600;
    double timeout = 0.3;
    int retries = 3;
    bool trace = false;
    bool peak = false;
    std::string echo = "auto";
    std::string instrument = "transmittance";
    std::string command;
    std::vector<std::string> args;
    // Checked numeric arguments.
    int slave = 0;
    int addr = 0;
    int count = 0;
    std::vector<long long> values;
    std::vector<int> addrs;
    // password_file goes only with set; set_password_file replaces the command entirely, and parse
    // rejects the two together.
    std::optional<std::string> password_file;
    std::optional<std::string> set_password_file;
    // row is set for get and set, plan only for set; run() dispatches on these before it looks at
    // the command name.
    std::optional<cli::TableRow> row;
    std::optional<cli::WritePlan> plan;
};

// Decimal, or hexadecimal with 0x.
long long parse_int(const std::string& text, const char* what, long long lo, long long hi) {
    // The 0x prefix counts only when at least one digit follows it, so "0x" alone is read as
    // decimal and fails at the x; "0x1F" gives 31.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    long long v = 0;
    // from_chars takes no leading space or plus sign, and an overflow reports an error code, so
    // each of these ends in the usage error below.
    const auto r = std::from_chars(first, last, v, hex ? 16 : 10);
    // Both bounds are inclusive, and trailing characters such as "12ab" are rejected because r.ptr
    // stops short of the end.
    if (text.empty() || r.ec != std::errc() || r.ptr != last || v < lo || v > hi)
        throw UsageError{std::string("invalid ") + what + ": '" + text + "' (" +
                         std::to_string(lo) + ".." + std::to_string(hi) + ")"};
    return v;
}

double parse_seconds(const std::string& text, const char* what) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        // The whole text must be used, and the value must be finite and within (0, 3600]: "0.3"
        // passes, while "0", "nan" and "5s" fail.
        if (used == text.size() && std::isfinite(v) && v > 0 && v <= 3600) return v;
    } catch (...) {
    }
    // Reached both on a rejected value and on any exception from stod, which throws when no number
    // can be read.
    throw UsageError{std::string("invalid ") + what + ": '" + text + "'"};
}

std::optional<int> active_peak(const std::string& instrument) {
    // An empty result means the instrument has no peak register; parse() uses that to refuse
    // --peak.
    return profile_for(QString::fromStdString(instrument)).peak_addr;
}

// argv[0] is skipped, and options may stand before, between or after the command words.
Options parse(const std::vector<std::string>& argv) {
    Options o;
    bool have_port = false;
    std::vector<std::string> positional;
    const std::size_t argc = argv.size();
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next word as the option's value and moves i past it, even when that word
        // itself begins with "--"; an option at the very end is a usage error.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) throw UsageError{std::string(name) + " needs a value"};
            return argv[++i];
        };
        if (a == "--port") {
            o.port = value("--port");
            have_port = true;
        } else if (a == "--baud") {
            o.baud = static_cast<int>(parse_int(value("--baud"), "baud rate", 1, 4000000));
        } else if (a == "--timeout") {
            o.timeout = parse_seconds(value("--timeout"), "time-out");
        } else if (a == "--retries") {
            o.retries = static_cast<int>(parse_int(value("--retries"), "retries", 0, 100));
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--password-file") {
            o.password_file = value("--password-file");
        } else if (a == "--set-password-file") {
            o.set_password_file = value("--set-password-file");
        } else if (a == "--echo") {
            o.echo = value("--echo");
            if (o.echo != "auto" && o.echo != "on" && o.echo != "off")
                throw UsageError{"invalid echo mode: '" + o.echo + "' (auto, on or off)"};
        } else if (a == "--peak") {
            o.peak = true;
        } else if (a == "--instrument") {
            o.instrument = value("--instrument");
            if (!is_profile_key(QString::fromStdString(o.instrument)))
                throw UsageError{"unknown instrument: '" + o.instrument + "'"};
        } else if (a == "-h" || a == "--help") {
            throw UsageError{};
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            throw UsageError{"unknown option: " + a};
        } else {
            positional.push_back(a);
        }
    }
    // Storing a password needs neither a command nor a port, so parsing ends here.
    if (o.set_password_file) {
        if (!positional.empty()) throw UsageError{"--set-password-file takes no command"};
        if (o.password_file) throw UsageError{"--password-file and --set-password-file do not go together"};
        return o;
    }
    if (positional.empty()) throw UsageError{"no command given"};
    o.command = positional.front();
    o.args.assign(positional.begin() + 1, positional.end());

    // Both bounds are inclusive and count only the words after the command.
    auto need = [&](std::size_t lo, std::size_t hi) {
        if (o.args.size() < lo || o.args.size() > hi)
            throw UsageError{"wrong number of arguments for " + o.command};
    };
    static const std::vector<std::string> known = {
        "ports", "read-input", "read-holding", "read-coils", "write-register",
        "write-registers", "write-coil", "measure", "group-read", "table", "get", "set"};
    bool is_known = false;
    for (const auto& k : known) is_known = is_known || k == o.command;
    if (!is_known) throw UsageError{"unknown command: " + o.command};

    // write-registers takes the slave, the address and then 1 to 123 values; group-read takes 1 to
    // 254 addresses; every command not named here takes exactly three words.
    if (o.command == "ports" || o.command == "table") need(0, 0);
    else if (o.command == "get") need(2, 2);
    else if (o.command == "set") need(2, 3);
    else if (o.command == "measure") need(1, 1);
    else if (o.command == "group-read") need(1, 254);
    else if (o.command == "write-registers") need(3, 2 + 123);
    else need(3, 3);
    // The peak checks come after the count check, so a wrong argument count is reported before a
    // misplaced --peak.
    if (o.peak && o.command != "measure" && o.command != "group-read")
        throw UsageError{"--peak applies to measure and group-read only"};
    if (o.peak && !active_peak(o.instrument))
        throw UsageError{"instrument '" + o.instrument + "' has no peak register"};
    if (o.password_file && o.command != "set") throw UsageError{"--password-file applies to set only"};
    // ports and table never open the serial link, so only they may run without --port.
    const bool portless = o.command == "ports" || o.command == "table";
    if (!portless && !have_port) throw UsageError{"--port is required"};
    if (!portless && o.port.empty()) throw UsageError{"--port is empty"};

    const auto& a = o.args;
    // measure and the plain commands accept slave 255, get and set stop at 254, and group-read
    // addresses run from 1 to 254.
    if (o.command == "measure") {
        o.slave = static_cast<int>(parse_int(a[0], "slave", 1, 255));
    } else if (o.command == "group-read") {
        for (const auto& s : a) o.addrs.push_back(static_cast<int>(parse_int(s, "address", 1, 254)));
    } else if (o.command == "get" || o.command == "set") {
        o.slave = static_cast<int>(parse_int(a[0], "slave", 1, 254));
        const Profile& p = profile_for(QString::fromStdString(o.instrument));
        // ArgError from resolving the row, planning the write or checking the password becomes a
        // usage error with exit code 2; all of this happens before any port is opened.
        try {
            o.row = cli::resolve_row(p, QString::fromStdString(a[1]));
            if (o.command == "set") {
                const auto v = a.size() > 2 ? std::optional<QString>(QString::fromStdString(a[2])) : std::nullopt;
                o.plan = cli::plan_write(*o.row, v);
                cli::check_password(p, *o.row, o.password_file, std::cerr);
            }
        } catch (const cli::ArgError& e) {
            throw UsageError{e.what()};
        }
    } else if (o.command != "ports" && o.command != "table") {
        // The address covers the full 16-bit range; the count limits are 125 registers and 2000
        // coils.
        o.slave = static_cast<int>(parse_int(a[0], "slave", 1, 255));
        o.addr = static_cast<int>(parse_int(a[1], "address", 0, 65535));
        if (o.command == "read-input" || o.command == "read-holding")
            o.count = static_cast<int>(parse_int(a[2], "count", 1, 125));
        else if (o.command == "read-coils")
            o.count = static_cast<int>(parse_int(a[2], "count", 1, 2000));
        else
            for (std::size_t i = 2; i < a.size(); ++i)
                o.values.push_back(parse_int(a[i], "value", 0, 65535));
    }
    return o;
}

// Local time of day, milliseconds cut.
std::string clock_text(double ts) {
    // Splits the time stamp into whole seconds and a fraction: 12.3456 gives 345 ms.
    const double whole = std::floor(ts);
    const std::time_t secs = static_cast<std::time_t>(whole);
    int ms = static_cast<int>((ts - whole) * 1000.0);
    // The milliseconds are cut, never rounded, and this clamp keeps them below 1000.
    if (ms > 999) ms = 999;
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &secs);
#else
    localtime_r(&secs, &tm);
#endif
    // HH:MM:SS.mmm fits easily within 32 bytes.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

double wall_now() {
    using namespace std::chrono;
    // Seconds since the epoch as a double, the same form clock_text() takes.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Shortest text that reads back as the same double.
std::string shortest(double v) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back as the same value, so 0.1
    // prints as "0.1" and not 0.1000000000000000055.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

template <typename T>
std::string joined(const std::vector<T>& values) {
    std::ostringstream out;
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? " " : "") << values[i];
    return out.str();
}


// These are the commands for which the automatic echo mode sends a probe read first.
bool is_write(const std::string& command) {
    return command == "write-register" || command == "write-registers" || command == "write-coil";
}

// A fresh connection does not know whether the adapter echoes, and a prompt
// reply to a single write is a copy of the request, just like an echo. One
// read of the same slave shows the adapter (an echo in front of the answer
// or not) before the write goes out; its failure is no reason to stop.
void learn_echo(ModbusClient& client, const Options& o) {
    // A table write reads its own row's place; the plain writes their address.
    const bool coil = o.plan ? o.plan->row.section == cli::Section::Coil : o.command == "write-coil";
    // A table write probes its own row's section and address; the plain writes probe the address
    // they are about to write.
    const int addr = o.plan ? o.plan->row.addr() : o.addr;
    const Bytes probe = coil ? build_read_coils(o.slave, addr, 1)
                             : build_read_holding_registers(o.slave, addr, 1);
    try {
        // Zero retries means a single attempt; only ModbusError is swallowed, and any other
        // exception still ends the run.
        client._transaction(probe, 0);
    } catch (const ModbusError&) {
    }
}

// Prints "ADDR=VALUE ..." for the asked addresses that answered, in the
// order of their answers, and names the others on standard error: a script
// learns from the exit code (3) that some are missing. An answer from an
// address not asked for is no answer to the question.
int group_read(ModbusClient& client, const std::vector<int>& asked, std::optional<int> reg) {
    std::vector<std::pair<int, double>> got;
    std::string failure;
    try {
        // The addresses are asked as a group through slave 255; if that throws, got stays empty
        // and every asked address is reported missing.
        got = read_measure_broadcast(client, 255, asked, reg);
    } catch (const ModbusError& e) {
        failure = e.what();
    }
    std::set<int> missing(asked.begin(), asked.end());
    std::vector<std::string> pairs;
    for (const auto& [addr, v] : got) {
        // erase() returns 0 both for an address that was not asked and for one that already
        // answered, so a duplicate answer is dropped and only the first is printed.
        if (missing.erase(addr) == 0) continue;
        pairs.push_back(std::to_string(addr) + "=" + shortest(v));
    }
    if (!pairs.empty()) std::cout << joined(pairs) << '\n';
    if (!failure.empty()) std::cerr << failure << '\n';
    // parse() never allows an empty address list, so success always means that each asked address
    // answered.
    if (missing.empty()) return 0;
    // The missing addresses come out in ascending order because std::set keeps them sorted.
    std::cerr << "missing: " << joined(std::vector<int>(missing.begin(), missing.end())) << '\n';
    return 3;
}

// ports and table are answered without a client; every other command opens the port first.
int run(const Options& o) {
    if (o.command == "ports") {
        for (const auto& name : list_serial_ports()) std::cout << name << '\n';
        return 0;
    }
    if (o.command == "table") {
        cli::print_table(profile_for(QString::fromStdString(o.instrument)), std::cout);
        return 0;
    }

    ModbusClient client;
    if (o.trace) {
        // Trace lines go to standard error, so standard output keeps only results; a request is
        // stamped with its own time when the client supplies one.
        client.set_frame_debug_callback([](const std::string& req, const std::string& resp,
                                           const std::string& err, std::optional<double> ts) {
            const std::string now = clock_text(wall_now());
            if (!req.empty()) std::cerr << "[" << clock_text(ts ? *ts : wall_now()) << "]发→ " << req << '\n';
            if (!resp.empty()) std::cerr << "[" << now << "]收← " << resp << '\n';
            if (!err.empty()) std::cerr << "[" << now << "]!! " << err << '\n';
        });
    }
    // Eight data bits, no parity and one stop bit are fixed; only the port, baud rate and time-out
    // come from the options.
    client.connect(o.port, o.baud, 8, 'N', 1, o.timeout);
    // An explicit --echo setting wins; in auto mode only plain writes and table writes pay for the
    // probe read, and reads learn nothing beforehand.
    if (o.echo != "auto") client.set_adapter_echo(o.echo == "on");
    else if (is_write(o.command) || o.plan) learn_echo(client, o);
    // A set carries both a plan and a row, so the plan is checked first or a set would run as a
    // get.
    if (o.plan) return cli::run_set(client, o.slave, *o.plan, o.retries, std::cout, std::cerr);
    if (o.row) return cli::run_get(client, o.slave, *o.row, o.retries, std::cout, std::cerr);

    if (o.command == "measure" || o.command == "group-read") {
        // The instrument must be made active before active_snapshot() is read, so the peak
        // register belongs to the chosen instrument.
        set_active(QString::fromStdString(o.instrument));
        std::optional<int> reg;
        if (o.peak) {
            reg = active_snapshot().peak_addr;
        }
        if (o.command == "measure") {
            std::cout << shortest(read_measure(client, o.slave, o.retries, reg)) << '\n';
            return 0;
        }
        return group_read(client, o.addrs, reg);
    }

    if (o.command == "read-input" || o.command == "read-holding") {
        const Bytes req = o.command == "read-input"
                              ? build_read_input_registers(o.slave, o.addr, o.count)
                              : build_read_holding_registers(o.slave, o.addr, o.count);
        // Any ModbusError from a transaction goes up to main, which prints it and exits with code
        // 3.
        std::cout << joined(decode_registers(client._transaction(req, o.retries))) << '\n';
    } else if (o.command == "read-coils") {
        const Bytes resp = client._transaction(build_read_coils(o.slave, o.addr, o.count), o.retries);
        std::cout << joined(decode_coils(resp, o.count)) << '\n';
    } else if (o.command == "write-register") {
        client._transaction(build_write_single_register(o.slave, o.addr, o.values[0]), o.retries);
        std::cout << "ok\n";
    } else if (o.command == "write-coil") {
        client._transaction(build_write_coil(o.slave, o.addr, o.values[0]), o.retries);
        std::cout << "ok\n";
    } else if (o.command == "write-registers") {
        client._transaction(build_write_multiple_registers(o.slave, o.addr, o.values), o.retries);
        std::cout << "ok\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
#ifdef Q_OS_WIN
    // Row names and values are UTF-8; a console shows them only in that code page.
    SetConsoleOutputCP(CP_UTF8);
#endif
    // Qt's arguments are Unicode on every system: on Windows argv is in the
    // ANSI code page, where a row name such as 透光率 arrives as "???".
    std::vector<std::string> args;
    {
        // The application object lives only for this block: it is needed to read the Unicode
        // arguments, and nothing after it depends on it.
        QCoreApplication app(argc, argv);
        for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
    }
    try {
        // A UsageError from parsing skips the inner handlers, because they catch only
        // PortAccessDenied and std::exception, and it reaches the outer catch.
        const Options o = parse(args);
        if (o.set_password_file) {
            try {
                // Storing the password bypasses run(), so it never opens a port.
                return cli::run_set_password(profile_for(QString::fromStdString(o.instrument)),
                                             *o.set_password_file, std::cout, std::cerr);
            } catch (const cli::ArgError& e) {
                throw UsageError{e.what()};
            }
        }
        // Argument values are checked before the port is touched.
        try {
            return run(o);
        } catch (const PortAccessDenied& e) {
            // A refused port also gets advice on port permissions, written in the operator's
            // locale language.
            const QString port = QString::fromStdString(e.port());
            std::cerr << e.what() << '\n'
                      << port_permission_text(port, message_language()).toStdString() << '\n';
            return 3;
        } catch (const std::exception& e) {
            // Any other failure from run(), whether from Modbus or the port, is reported with exit
            // code 3.
            std::cerr << e.what() << '\n';
            return 3;
        }
    } catch (const cli::PasswordRefused& e) {
        std::cerr << "qwt-modbus: " << e.what() << '\n';
        // A refused factory password has its own exit code, which differs from both usage errors
        // and link failures.
        return cli::EXIT_PASSWORD;
    } catch (const UsageError& u) {
        if (!u.msg.empty()) std::cerr << "qwt-modbus: " << u.msg << '\n';
        std::cerr << USAGE;
        // Help alone exits 0; a real usage error exits 2.
        return u.msg.empty() ? 0 : 2;
    }
}
