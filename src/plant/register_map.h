// The Modbus TCP view's registers: one block answered alike by function 03
// (holding registers) and 04 (input registers), addresses from 0. 32-bit
// values are big-endian with the high word first (float: IEEE 754, word
// order ABCD); README.md holds the table.
#pragma once
#include "records/live_snapshot.h"

#include <array>
#include <cstdint>

namespace qwt::plant_regs {

constexpr int SEQ = 0;          // 2 words: batch sequence number (low 32 bits)
constexpr int TIME = 2;         // 2 words: batch time, Unix seconds
constexpr int MAX = 4;          // float: running maximum (NaN: none)
constexpr int MIN = 6;          // float: running minimum
constexpr int AVG = 8;          // float: running average
constexpr int UNIFORMITY = 10;  // float: uniformity
constexpr int ALARM_COUNT = 12; // probes in alarm
constexpr int PROBE_COUNT = 13; // configured probes
constexpr int VALUE = 100;      // + 2(k-1): float value of probe k (NaN: no value)
constexpr int STATUS = 300;     // + (k-1): 0 no value, 1 normal, 2 below, 3 above
constexpr int ADDR = 400;       // + (k-1): probe k's bus address
constexpr int MAX_PROBES = 100;
constexpr int COUNT = 500;

enum Status : std::uint16_t { NO_VALUE = 0, NORMAL = 1, BELOW = 2, ABOVE = 3 };

using Block = std::array<std::uint16_t, COUNT>;

Block encode(std::uint64_t seq, const LiveSnapshot& s);

void put_u32(std::uint16_t* r, std::uint32_t v);
void put_float(std::uint16_t* r, double v);  // NaN for none
float get_float(const std::uint16_t* r);
std::uint32_t get_u32(const std::uint16_t* r);

}  // namespace qwt::plant_regs
