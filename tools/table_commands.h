// Table commands of qwt-modbus: list, read and write the rows of an
// instrument's command tables by name or address, with the console's codec,
// 350 ms read-back and factory-password check.
#pragma once
#include "core/profile.h"
#include "core/register_codec.h"
#include "modbus/modbus_client.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qwt::cli {

// A wrong argument: nothing has been sent (exit 2).
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The factory password was not accepted: nothing has been sent (exit 4).
struct PasswordRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Exit codes of get and set.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 3;  // link failure, failed write, failed or mismatching read-back
constexpr int EXIT_PASSWORD = 4;

enum class Section { Input, Coil, Single, Holding };

// "input", "coil", "single", "holding": the qualifier of a row reference.
const char* section_key(Section s);

// One row of a profile's tables; points into the profile's table.
struct TableRow {
    Section section = Section::Input;
    const CommandEntry* cmd = nullptr;   // coil and single-register rows
    const RegisterEntry* reg = nullptr;  // input and holding rows

    int addr() const;
    QString name() const;
    bool writable() const;
    bool needs_password() const;
    // A write that would act twice if sent twice: never sent again.
    bool write_once() const;
};

// Every row in the console's order (input, coil, single, holding), without
// the coil tables' separators.
std::vector<TableRow> table_rows(const Profile& p);

// Prints one tab-separated line per row under a header line.
void print_table(const Profile& p, std::ostream& out);

// Finds a row by its Chinese name, its English name, or its address (decimal
// or 0x hex), optionally qualified by a section: "holding:35", "coil:告警功能".
// Throws ArgError for an unknown row (naming the closest ones) and for an
// address or name found in more than one table.
TableRow resolve_row(const Profile& p, const QString& ref);

// Everything a write sends and how it is checked, fixed before the port is
// opened.
struct WritePlan {
    TableRow row;
    QString shown;                 // the value as the operator meant it
    long long value = 0;           // the word (05, 06) ...
    RawValue raw = qint64(0);      // ... or the raw value (16) that is written
    int write_addr = 0;
    std::vector<uint16_t> words;   // function 16 only
    std::optional<int> sync_addr;  // second 06 write 50 ms after the first
    bool read_back = true;
    std::optional<int> read_slave;  // the read-back goes to another address (new bus address)
};

// Checks the value against the row (range, options, the register's step)
// and builds the write. `value` is absent only for trigger rows. Throws
// ArgError.
WritePlan plan_write(const TableRow& row, const std::optional<QString>& value);

// The text of a password file without one final line break. Throws
// ArgError when it cannot be read; warns when others may read it.
QString read_password_file(const std::string& path, std::ostream& warn);

// The factory-row password from a file, checked against the instrument's
// stored hash. Throws ArgError when no file is given or it cannot be read,
// PasswordRefused when it is wrong or the installation has no password.
void check_password(const Profile& p, const TableRow& row,
                    const std::optional<std::string>& password_file, std::ostream& warn);

// Stores the password of a file as the instrument's write password (its
// hash only). Throws ArgError when the file cannot be read or the
// instrument has no factory rows, PasswordRefused for an empty file or the
// documents' example password. Returns an exit code.
int run_set_password(const Profile& p, const std::string& password_file, std::ostream& out,
                     std::ostream& err);

// Reads one row and prints "<display text>\t<raw value>". Returns an exit code.
int run_get(ModbusClient& client, int slave, const TableRow& row, int retries,
            std::ostream& out, std::ostream& err);

// Writes, waits 350 ms, reads back and compares; prints the read-back like
// get, or "sent" for a row without read-back. Returns an exit code.
int run_set(ModbusClient& client, int slave, const WritePlan& plan, int retries,
            std::ostream& out, std::ostream& err);

}  // namespace qwt::cli
