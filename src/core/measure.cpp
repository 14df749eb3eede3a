// Measured values through the active profile. Kept apart from the profile
// tables so that code using only the profiles does not pull in the link.
#include "core/profile.h"

#include <algorithm>

namespace qwt {

double read_measure(ModbusClient& client, int slave, int retries, std::optional<int> addr) {
    const ActiveSnapshot a = active_snapshot();
    const int reg = addr.value_or(a.measure_addr);
    if (a.measure_dtype == QLatin1String("double"))
        return client.read_input_double(slave, reg, retries) / a.scale;
    return static_cast<double>(client.read_input_u32(slave, reg, retries)) / a.scale;
}

std::vector<std::pair<int, double>> read_measure_broadcast(ModbusClient& client, int slave,
                                                           const std::vector<int>& addrs,
                                                           std::optional<int> addr) {
    const ActiveSnapshot a = active_snapshot();
    const int reg = addr.value_or(a.measure_addr);
    std::vector<int> expected(addrs);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    const int n = static_cast<int>(expected.size());
    const double timeout = expected.empty() ? 0.5 : expected.back() * 0.005 + 0.3;

    std::vector<std::pair<int, double>> raw;
    if (a.measure_dtype == QLatin1String("double")) {
        for (const auto& [slave_addr, v] : client.broadcast_read_input_double(slave, reg, n, timeout))
            raw.emplace_back(slave_addr, v);
    } else {
        for (const auto& [slave_addr, v] : client.broadcast_read_input_u32(slave, reg, n, timeout))
            raw.emplace_back(slave_addr, static_cast<double>(v));
    }

    // Arrival order; a repeated address keeps its first place and its later value.
    std::vector<std::pair<int, double>> out;
    for (const auto& [slave_addr, v] : raw) {
        // A named copy: C++17 lambdas cannot capture a structured binding.
        const int addr = slave_addr;
        auto it = std::find_if(out.begin(), out.end(),
                               [addr](const auto& e) { return e.first == addr; });
        if (it != out.end())
            it->second = v / a.scale;
        else
            out.emplace_back(slave_addr, v / a.scale);
    }
    return out;
}

}  // namespace qwt
