// Helpers of the phone-line library's tests: texts both ways, a calling
// area, a dialling-settings form, and a line whose protected members the
// tests reach and whose modems run on quick clocks.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "cti/ctimod.h"
#include "modemkit.h"
#include "net/netcgi.h"
#include "pholin.h"
#include "posix/osbody.h"

namespace vocrakit {

inline kvn::string_t s8(std::string const & s) {
    return s.empty() ? kvn::string_t() : kvn::string_t(kvn::strhdl_t(s.data(), 1, std::uint32_t(s.size())));
}
inline std::string plain(kvn::string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}

// Calling-area data whose exchanges are the (area, exchange) pairs given.
inline lcadata_t area(std::initializer_list<std::pair<char const *, char const *>> exchanges) {
    lcadata_t lca;
    EXPECT_TRUE(lca.lcamap.recreatemap(kvn::sod_increasing, kvn::seq_newestlast, 0));
    for (auto const & [npa, nxx] : exchanges)
        EXPECT_TRUE(lca.lcamap.insert(kvn::strstr_t(s8(npa), s8(nxx)), kvn::strstr_t(s8("f"), s8("k")), false));
    lca.npanxx = kvn::strstr_t(s8("555"), s8("123"));
    lca.city = s8("Springfield");
    return lca;
}

// A form of name and value pairs, as a settings page posts them.
inline kvn::cgienv_t form(std::initializer_list<std::pair<char const *, char const *>> fields) {
    kvn::cgienv_t env;
    for (auto const & [name, value] : fields) EXPECT_TRUE(env.includepair(s8(name), s8(value)));
    return env;
}

// A line with its protected members in reach. Every modem it builds or
// binds runs on quick clocks.
class testline_t : public pholin_t {
public:
    using pholin_t::accessno;
    using pholin_t::basecmdno;
    using pholin_t::devcount;
    using pholin_t::devicectl;
    using pholin_t::dostep;
    using pholin_t::flags;
    using pholin_t::getdemophone;
    using pholin_t::getflags;
    using pholin_t::getflagsand;
    using pholin_t::getrelaymask;
    using pholin_t::holdrelay;
    using pholin_t::lastcmdno;
    using pholin_t::pincode;
    using pholin_t::setflags;
    using pholin_t::usebuddy;
    using pholin_t::volume;

    // Events that reached the handlers of this class, by kind.
    std::uint32_t readies = 0;
    std::uint32_t rings = 0;

    bool onmsgready(kvn::lineevent_t & event) override {
        ++readies;
        return pholin_t::onmsgready(event);
    }
    bool onring(kvn::lineevent_t & event) override {
        ++rings;
        return pholin_t::onring(event);
    }

protected:
    void prepmodem(kvn::vmodem_t & modem) override {
        modem.setdtrpause(1);
        modem.setreplytimeout(3000);
        modem.setperiodvalue(kvn::lpe_cmdpause, 0);
        modem.setperiodvalue(kvn::lpe_droppause, 0);
        modem.setackperiod(kvn::period_t(10, kvn::itv_second));
    }
};

// A serial port that opens nothing for the kit's life: its setting names a
// path that does not exist, so a scan never reaches a real port.
class deadport_t {
public:
    explicit deadport_t(std::uint32_t port) : setting_("QORVTEL_COM" + std::to_string(port + 1)) {
        EXPECT_TRUE(kvn::os::envset(setting_, "/nonexistent/qorvtel-tty" + std::to_string(port)));
    }
    ~deadport_t() { kvn::os::envunset(setting_); }
    deadport_t(deadport_t const &) = delete;
    deadport_t & operator=(deadport_t const &) = delete;

private:
    std::string setting_;
};

// The number of ports every scan of these tests tries: the first line that
// claims a port sizes the process's port set with it.
constexpr std::uint32_t scanports = 2;

// Scans the ports for line with the usual settings.
inline void scan(testline_t & line) {
    line.setdevinfo(scanports, kvn::vector_t());
    EXPECT_TRUE(line.setenv(area({{"555", "123"}}), form({{"dlongd", ""}, {"dlocal", ""}}), true));
}

}  // namespace vocrakit
