// One simulated instrument on the bus: its register and coil map, its
// measured value and the faults it is told to produce.
#pragma once
#include "modbus/bytes.h"
#include "sim/sim_fault.h"
#include "sim/value_script.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qwt::sim {

enum class ProbeKind { Transmittance, Irradiance, Luminance };

std::string kind_name(ProbeKind k);
// "transmittance", "irradiance", "luminance"; none for anything else.
std::optional<ProbeKind> parse_kind(const std::string& name);

// Baud codes of the address/baud registers: 1..5 = 4800 .. 115200; 0 when unknown.
int baud_for_code(int code);
int code_for_baud(int baud);

class SimProbe {
public:
    SimProbe(ProbeKind kind, int address, int baud);

    ProbeKind kind() const { return kind_; }
    int address() const;
    int baud() const;
    // Moves the probe to another rate (its baud register follows when the rate has a code).
    void set_baud(int baud);

    void set_value(ValueScript script);
    void add_fault(const Fault& f);
    void clear_faults();
    // A register and coil number whose writes are acknowledged but never
    // take effect, as on a device with a write-protected or worn cell.
    void set_stuck(int addr);
    // Every request of function `fn` gets the exception reply `code`
    // (0: serve it again).
    void refuse_function(int fn, int code = 4);

    // Register and coil state as the device holds it (none: not mapped).
    std::optional<std::uint16_t> holding(int addr) const;
    void set_holding(int addr, std::uint16_t value);
    std::optional<std::uint16_t> input(int addr) const;  // the fixed input registers
    void set_input(int addr, std::uint16_t value);
    std::optional<bool> coil(int addr) const;
    std::optional<double> peak() const;  // none until the first measurement after a clear
    std::optional<double> last_value() const;
    std::uint64_t measurements() const;
    std::uint64_t requests() const;  // frames this probe answered or was asked

    // Answers one request frame with a verified CRC that is addressed to this
    // probe, or to the group address. Empty: the device sends nothing.
    Bytes handle(const Bytes& request);
    // The faults that fire on the next answer of this probe.
    std::vector<Fault> fire_faults();

    // Register numbers of the measured value for the kind (first register).
    int measure_register() const;

private:
    struct Word { std::uint16_t value = 0; std::uint16_t def = 0; bool keep = false; };

    void build_map(int address, int baud);
    void def_u16(int addr, std::uint16_t v, bool keep = false);
    void def_u32(int addr, std::uint32_t v, bool keep = false);
    void def_double(int addr, double v);
    void def_coil(int addr, bool v);
    void put_locked(int addr, std::uint16_t v);

    double measure_locked();
    Bytes read_bits_locked(const Bytes& req, std::uint8_t& exc);
    Bytes read_regs_locked(const Bytes& req, bool input, std::uint8_t& exc);
    std::uint8_t check_write_locked(int start, const std::vector<std::uint16_t>& values) const;
    void store_locked(int start, const std::vector<std::uint16_t>& values, bool multi);
    void after_write_locked(int start, int count);
    void coil_written_locked(int addr, bool on);
    void factory_reset_locked();

    const ProbeKind kind_;
    mutable std::mutex m_;
    std::map<int, Word> holding_;
    std::map<int, std::uint16_t> input_;
    std::map<int, std::pair<bool, bool>> coils_;  // value, default
    ValueScript script_;
    std::optional<double> peak_;
    std::optional<double> last_;
    int baud_;
    std::uint64_t requests_ = 0;
    FaultSet faults_;
    std::set<int> stuck_;
    std::map<int, int> refused_;
    int addr_reg_ = 0;
    int baud_reg_ = 0;
};

}  // namespace qwt::sim
