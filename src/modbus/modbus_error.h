// The one error of the Modbus link.
#pragma once
#include <map>
#include <stdexcept>
#include <string>

namespace qwt {

// Chinese texts of the standard exception codes; messages are always built
// from these, never from a translation.
extern const std::map<int, std::string> EXCEPTION_TEXT;

class ModbusError : public std::runtime_error {
public:
    // code 0: link or framing failure, message is `msg` alone.
    // code 1..255: the slave's exception code.
    explicit ModbusError(int code, std::string msg = std::string());

    int code() const noexcept { return code_; }
    const std::string& msg() const noexcept { return msg_; }

private:
    int code_;
    std::string msg_;
};

}  // namespace qwt
