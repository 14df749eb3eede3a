/*
 * Builds ModbusError's what() text while the object keeps code and message as given. Code 0 yields
 * the message alone; any other code yields a prefix, its hex value, and then the table text or,
 * when the table has no entry, the message.
 */
#include "modbus/modbus_error.h"

#include <cstdio>

namespace qwt {

const std::map<int, std::string> EXCEPTION_TEXT = {
    {1, "非法功能码"},
    {2, "非法数据地址"},
    {3, "非法数据值"},
    {4, "从机故障"},
    {5, "确认（长操作）"},
    {6, "从机忙"},
};

namespace {

std::string message_for(int code, const std::string& msg) {
    if (code == 0) return msg;
    char hex[16];
    // Always at least two uppercase digits: code 17 gives "0x11", followed by the caller's message
    // because the table has no such code.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(code));
    const auto it = EXCEPTION_TEXT.find(code);
    return std::string("ModBus 异常 0x") + hex + ": " +
           (it != EXCEPTION_TEXT.end() ? it->second : msg);
}

}  // namespace

ModbusError::ModbusError(int code, std::string msg)
    : std::runtime_error(message_for(code, msg)), code_(code), msg_(std::move(msg)) {}

}  // namespace qwt
