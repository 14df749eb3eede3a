// What the real-time tab asks of the console. The console works on the
// real-time tab (port address, baud rate and decimals follow its writes), so
// the tab does not know the console's class: it reaches it through this
// interface, which the console implements.
#pragma once

namespace qwt {

class ConsoleLink {
public:
    // The console's address box and stored address follow `addr`, and with
    // them the window's slave address.
    virtual void set_comm_addr(int addr) = 0;
    // The console's inputs go back to the instrument's defaults.
    virtual void reset_to_defaults() = 0;

protected:
    ~ConsoleLink() = default;
};

}  // namespace qwt
