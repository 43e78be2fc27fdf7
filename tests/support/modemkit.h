// The voice-modem simulator behind a serial port number, for the tests of
// the telephony devices and of the simulator itself: the port's setting
// QORVTEL_COM<port+1> names the simulator's pseudo-terminal for the kit's
// life. The test binaries that include it link the simulator's library.
#pragma once

#include <string>

#include "posix/osbody.h"
#include "vmsim.h"

namespace kvntest {

class modemkit_t {
public:
    explicit modemkit_t(vmsim::profile_t const & profile = vmsim::profile_t::generic(), std::uint32_t port = 9)
        : modem_(profile), port_(port), setting_("QORVTEL_COM" + std::to_string(port + 1)) {
        ok_ = modem_.start() && kvn::os::envset(setting_, modem_.portpath());
    }
    ~modemkit_t() {
        kvn::os::envunset(setting_);
        modem_.stop();
    }
    modemkit_t(modemkit_t const &) = delete;
    modemkit_t & operator=(modemkit_t const &) = delete;

    bool ok() const noexcept { return ok_; }
    vmsim::simmodem_t & modem() noexcept { return modem_; }
    std::uint32_t port() const noexcept { return port_; }

private:
    vmsim::simmodem_t modem_;
    std::uint32_t port_;
    std::string setting_;
    bool ok_ = false;
};

}  // namespace kvntest
