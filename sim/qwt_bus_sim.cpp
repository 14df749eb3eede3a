// qwt-bus-sim: a simulated instrument bus on a pseudo-terminal, for trying
// the host program and its tools without instruments.
#include "sim/pty_server.h"
#include "sim/sim_bus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qwt::sim;

namespace {

// The help text goes to stdout for --help, and to stderr after any usage error.
const char kHelp[] =
    "usage: qwt-bus-sim [options]\n"
    "Serves simulated instruments on a pseudo-terminal and prints its path.\n"
    "\n"
    "  --kind K            transmittance (default), irradiance or luminance\n"
    "  --addresses LIST    probe addresses, e.g. 1,2,5-8 (default 1)\n"
    "  --baud N            bus rate: 4800, 9600 (default), 19200, 57600, 115200\n"
    "  --value [A=]SCRIPT  measured value of probe A, or of all probes:\n"
    "                        12.5 | const:12.5     constant\n"
    "                        ramp:START,STEP[,END] +STEP per reading, wraps past END\n"
    "                        noise:MEAN,AMP[,SEED] uniform within MEAN+-AMP\n"
    "                        seq:V1,V2,...         the values in turn\n"
    "                      (transmittance in percent)\n"
    "  --turnaround MS     reply delay after a request (default 1)\n"
    "  --write-delay MS    further delay before the reply to a write (default 30)\n"
    "  --link PATH         also make PATH a symbolic link to the terminal\n"
    "  --log-requests      print every request frame heard to stderr (\"rx 01 04 ...\")\n"
    "faults (all probes unless stated):\n"
    "  --echo[=N]          adapter echoes the request (its first N bytes)\n"
    "  --echo-pause N,MS   adapter echoes the request in two pieces: after its\n"
    "                      first N bytes it holds the rest (and the reply) MS ms\n"
    "  --garbage[=N]       N zero bytes before each reply (default 3)\n"
    "  --glitch[=XX]       one noise byte (hex, default FF) before each reply\n"
    "  --swap-crc          CRC high byte first\n"
    "  --bad-crc           corrupted CRC\n"
    "  --truncate[=N]      reply short of its last N bytes (default 3)\n"
    "  --exception CODE    exception reply with CODE\n"
    "  --silent A          probe A never answers (repeatable, or a list)\n"
    "  --wrong-slave       replies carry the next address\n"
    "  --late MS           replies come MS later\n"
    "  --stuck ADDR        register and coil ADDR acknowledge writes but keep\n"
    "                      their value (repeatable)\n"
    "  --once              the faults above happen once only\n"
    "  --every N           the faults above happen on every N-th request\n"
    "Stops on SIGTERM or SIGINT.\n";

// Usage is its own type so main can tell an option error (help text, exit 2) from a runtime
// failure (exit 1).
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole string must be a number. "12" gives 12, but "12x" stops at used=2 and is rejected. An
// empty string or a value out of int range makes stoi throw, which also becomes a Usage error
// naming the option.
int to_int(const std::string& s, const std::string& opt) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(s, &used);
        if (used == s.size()) return v;
    } catch (const std::exception&) {
    }
    throw Usage("bad number for " + opt + ": " + s);
}

// Takes comma-separated items, each a single address or a lo-hi range: "1,2,5-8" gives
// 1,2,5,6,7,8. Duplicates are kept. An empty item such as the middle of "1,,2" fails as a bad
// number, and so does "-3", whose part before the dash is empty.
std::vector<int> address_list(const std::string& text) {
    std::vector<int> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        const auto dash = item.find('-');
        const int lo = to_int(item.substr(0, dash), "--addresses");
        const int hi = dash == std::string::npos ? lo : to_int(item.substr(dash + 1), "--addresses");
        if (lo < 1 || hi > 254 || lo > hi) throw Usage("addresses must lie within 1-254: " + item);
        for (int a = lo; a <= hi; ++a) out.push_back(a);
    }
    if (out.empty()) throw Usage("no addresses");
    return out;
}

// A self-pipe, kept global because the signal handler takes no context. Its read end is what
// serve() polls to stop.
int stop_pipe[2] = {-1, -1};

// The handler only calls write(), which may be called from a signal handler. Its result is
// ignored.
void on_signal(int) {
    const char c = 1;
    ssize_t n = ::write(stop_pipe[1], &c, 1);
    (void)n;
}

}  // namespace

int main(int argc, char** argv) {
    std::string kind_text = "transmittance", link_path;
    std::vector<int> addresses{1}, silent, stuck;
    int baud = 9600, every = 0;
    bool once = false, log_requests = false;
    double turnaround_ms = 1.0, write_delay_ms = 30.0;
    // Address 0 stands for every probe.
    std::vector<std::pair<int, std::string>> values;  // address 0: all
    std::vector<Fault> faults;
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        for (std::size_t i = 0; i < args.size(); ++i) {
            // An option's value may come inline, as in "--baud=19200", or as the next argument.
            std::string opt = args[i], inline_val;
            bool has_inline = false;
            const auto eq = opt.find('=');
            // Only arguments that start with "--" are split at their first '='.
            if (opt.rfind("--", 0) == 0 && eq != std::string::npos) {
                inline_val = opt.substr(eq + 1);
                opt = opt.substr(0, eq);
                has_inline = true;
            }
            // value() consumes the next argument when there is no inline value, so "--baud 19200"
            // moves i past "19200".
            auto value = [&]() -> std::string {
                if (has_inline) return inline_val;
                if (i + 1 >= args.size()) throw Usage(opt + " needs a value");
                return args[++i];
            };
            // For options whose number is optional, only the inline form counts. "--garbage 5"
            // therefore leaves "5" to be read as an unknown option.
            auto optional_int = [&](int def) { return has_inline ? to_int(inline_val, opt) : def; };
            if (opt == "--help" || opt == "-h") {
                std::cout << kHelp;
                return 0;
            } else if (opt == "--kind") {
                kind_text = value();
                // Checked here so a bad kind is reported as a usage error before the bus is built.
                if (!parse_kind(kind_text)) throw Usage("unknown kind: " + kind_text);
            } else if (opt == "--addresses") {
                addresses = address_list(value());
            } else if (opt == "--baud") {
                baud = to_int(value(), opt);
                if (!code_for_baud(baud)) throw Usage("unsupported baud rate: " + std::to_string(baud));
            } else if (opt == "--value") {
                const std::string v = value();
                const auto at = v.find('=');
                // The option's own '=' was split off earlier, so "--value=2=ramp:0,1" arrives here
                // as "2=ramp:0,1" and gives a=2. Without an '=' the script applies to all probes.
                const int a = at == std::string::npos ? 0 : to_int(v.substr(0, at), opt);
                const std::string script = at == std::string::npos ? v : v.substr(at + 1);
                // The parsed result is discarded; this call only checks the text. The script is
                // kept as text and parsed again for each matching probe below.
                ValueScript::parse(script);  // checked now, applied below
                values.emplace_back(a, script);
            } else if (opt == "--turnaround") {
                // to_int accepts only whole milliseconds, although the delay is stored as a
                // double.
                turnaround_ms = to_int(value(), opt);
            } else if (opt == "--write-delay") {
                write_delay_ms = to_int(value(), opt);
            } else if (opt == "--log-requests") {
                log_requests = true;
            } else if (opt == "--link") {
                link_path = value();
            } else if (opt == "--echo") {
                // With no inline value the parameter is 0, which echo_plan treats as echoing the
                // whole request.
                faults.push_back(Fault::partial_echo(optional_int(0)));
            } else if (opt == "--echo-pause") {
                const std::string v = value();
                const auto comma = v.find(',');
                if (comma == std::string::npos) throw Usage("--echo-pause needs N,MS");
                const int first = to_int(v.substr(0, comma), opt);
                const int pause = to_int(v.substr(comma + 1), opt);
                if (first < 1 || pause < 1) throw Usage("--echo-pause needs positive N and MS");
                faults.push_back(Fault::echo_in_two(first, pause));
            } else if (opt == "--glitch") {
                // The byte is read as hex: "7f" gives 127, while "100" gives 256, which is out of
                // range and rejected.
                int b = 0xFF;
                if (has_inline) {
                    try {
                        std::size_t used = 0;
                        b = std::stoi(inline_val, &used, 16);
                        if (used != inline_val.size()) b = -1;
                    } catch (const std::exception&) {
                        b = -1;
                    }
                    if (b < 0 || b > 255) throw Usage("bad byte for --glitch: " + inline_val);
                }
                faults.push_back(Fault::glitch(static_cast<std::uint8_t>(b)));
            } else if (opt == "--garbage") {
                faults.push_back(Fault::garbage(optional_int(3)));
            } else if (opt == "--swap-crc") {
                faults.push_back(Fault::swap_crc());
            } else if (opt == "--bad-crc") {
                faults.push_back(Fault::bad_crc());
            } else if (opt == "--truncate") {
                faults.push_back(Fault::truncate(optional_int(3)));
            } else if (opt == "--exception") {
                faults.push_back(Fault::exception(to_int(value(), opt)));
            } else if (opt == "--silent") {
                for (int a : address_list(value())) silent.push_back(a);
            } else if (opt == "--wrong-slave") {
                faults.push_back(Fault::wrong_slave());
            } else if (opt == "--late") {
                faults.push_back(Fault::late(to_int(value(), opt)));
            } else if (opt == "--stuck") {
                stuck.push_back(to_int(value(), opt));
                // The address must fit 0-65535.
                if (stuck.back() < 0 || stuck.back() > 65535) throw Usage("--stuck needs an address 0-65535");
            } else if (opt == "--once") {
                once = true;
            } else if (opt == "--every") {
                every = to_int(value(), opt);
                if (every < 1) throw Usage("--every needs a positive number");
            } else {
                throw Usage("unknown option: " + args[i]);
            }
        }
    } catch (const std::invalid_argument& e) {
        std::cerr << "qwt-bus-sim: " << e.what() << "\n" << kHelp;
        return 2;
    } catch (const Usage& e) {
        std::cerr << "qwt-bus-sim: " << e.what() << "\n" << kHelp;
        return 2;
    }

    // The bus is built only after every option is read, so the order of options on the command
    // line does not matter here.
    auto bus = std::make_shared<SimBus>(baud);
    bus->set_turnaround(turnaround_ms / 1000.0);
    bus->set_write_turnaround(write_delay_ms / 1000.0);
    bus->add_probes(*parse_kind(kind_text), addresses);
    // Value scripts are applied in command-line order, so a later one overrides an earlier one.
    // With "--value 5 --value 2=seq:1,2", probe 2 runs the sequence and the others read 5; in the
    // reverse order every probe reads 5.
    for (const auto& [a, script] : values) {
        for (const auto& p : bus->probes())
            if (a == 0 || p->address() == a) p->set_value(ValueScript::parse(script));
    }
    // --once and --every modify every line fault, wherever they appear among the options. Each
    // fault is a loop copy, changed before it is added to the bus.
    for (Fault f : faults) {
        if (once) f = f.once();
        if (every) f = f.every_nth(every);
        bus->add_fault(f);
    }
    // Stuck addresses are set on every probe.
    for (const auto& p : bus->probes())
        for (int a : stuck) p->set_stuck(a);
    // A silent address with no probe on the bus is skipped without any message.
    for (int a : silent)
        if (auto p = bus->probe(a)) p->add_fault(Fault::silent());

    try {
        // The pipe exists before the handlers are installed, so a signal always has a descriptor
        // to write to.
        if (pipe(stop_pipe) != 0) throw std::runtime_error("pipe failed");
        struct sigaction sa{};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        // sa_flags stays 0, so a signal can interrupt poll() with EINTR. serve() tolerates that
        // and then finds the byte in the pipe.
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);

        // If the pseudo-terminal cannot be opened, the constructor throws, and the catch below
        // exits with status 1.
        PtyServer server(bus);
        if (log_requests)
            server.set_request_log([](const qwt::Bytes& f) {
                std::cerr << "rx " << qwt::hex_spaced(f) << std::endl;
            });
        if (!link_path.empty()) {
            // Only a stale link of an earlier run is replaced, never a file.
            struct stat st{};
            // lstat examines the link itself rather than its target, so a dangling link left by an
            // earlier run is still found.
            if (::lstat(link_path.c_str(), &st) == 0) {
                if (!S_ISLNK(st.st_mode)) {
                    // link_path is cleared before throwing, so the catch below does not unlink a
                    // file that this run did not create.
                    const std::string taken = link_path;
                    link_path.clear();
                    throw std::runtime_error(taken + " exists and is not a symbolic link");
                }
                ::unlink(link_path.c_str());
            }
            if (::symlink(server.slave_path().c_str(), link_path.c_str()) != 0)
                throw std::runtime_error("cannot create link " + link_path);
        }
        // endl flushes, so a program reading this output through a pipe gets the path at once.
        std::cout << server.slave_path() << std::endl;
        // serve() blocks until SIGTERM or SIGINT writes to the pipe.
        server.serve(stop_pipe[0]);
        if (!link_path.empty()) ::unlink(link_path.c_str());
    } catch (const std::exception& e) {
        std::cerr << "qwt-bus-sim: " << e.what() << "\n";
        if (!link_path.empty()) ::unlink(link_path.c_str());
        return 1;
    }
    return 0;
}
