// What the tests of the line operations and the broadcast share: a phone
// line bound to the voice-modem simulator on port 0 with quick clocks, its
// protected state opened up, steps until a condition holds, the parameter
// lists of the operations, and a home folder whose media folder takes the
// recordings.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cti/ctimod.h"
#include "libledra/ledrakit.h"
#include "modemkit.h"
#include "net/netcgi.h"
#include "pholin.h"
#include "vocrakit.h"

namespace lineopkit {

using namespace kvn;

// The simulator's pace and the modem's wait for the next character of its
// data. A copy-in ends at the first gap of that wait, and a recording with
// it, so the slow builds give the simulator's thread more room.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t simspeedup = 2, charwaitms = 500;
#else
constexpr std::uint32_t simspeedup = 10, charwaitms = 100;
#endif

// A line whose modems run with the clocks of a test.
class opline_t : public pholin_t {
public:
    using pholin_t::basecmdno;
    using pholin_t::callid;
    using pholin_t::getflags;
    using pholin_t::getrelaymask;
    using pholin_t::holdrelay;
    using pholin_t::lastcmdno;
    using pholin_t::params;

    // Steps the line until done() holds; false when ms pass first. Between
    // steps that found nothing it waits a little for the next event, so
    // conditions on the simulator's side are looked at again.
    template <class Done>
    bool stepuntil(Done const & done, std::uint32_t ms = 30000) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            onestep(true);
            if (!getflags(plf_idle)) continue;
            if (linedev_t * device = getdevptr(true)) device->awaitevent(period_t(20, itv_millisec));
        }
        return true;
    }

    // Copy-ins the device reported failed: the modem had no data within
    // its wait for the next byte.
    std::uint32_t copyinfails = 0;
    bool oncopyin(lcmdstate_t state, lineevent_t & event) override {
        if (state == lcs_fail) ++copyinfails;
        return pholin_t::oncopyin(state, event);
    }

    // Underruns handled: the modem ran out of sound to play.
    std::uint32_t txuruns = 0;
    bool ontxurun(lineevent_t & event) override {
        bool const ok = pholin_t::ontxurun(event);
        ++txuruns;
        return ok;
    }

protected:
    void prepmodem(vmodem_t & modem) override {
        modem.setdtrpause(1);
        modem.setcharwait(charwaitms);
        modem.setreplytimeout(4000);
        modem.setperiodvalue(lpe_cmdpause, 0);
        modem.setperiodvalue(lpe_droppause, 0);
        modem.setackperiod(period_t(10, itv_second));
    }
};

inline string_t text(std::string const & s) {
    return s.empty() ? string_t() : string_t(strhdl_t(s.data(), 1, std::uint32_t(s.size())));
}

using vocrakit::plain;

// Bytes of sound that hold every byte value, the DLE among them, so that the
// shielding on the way is seen to come undone.
inline std::string sound(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 256) & 0xFF);
    return s;
}

inline variant_t & word(variant_t & list, std::uint32_t w) { return list.appendval(rvalue_t(xword_t(w))); }

// 8-bit linear sound at 8000 samples a second, voice-feature setting 1 off.
inline variant_t & codecargs(variant_t & list) {
    for (std::uint32_t w : {std::uint32_t(lco_linear8), 8000u, 0u, 0u, 0u, 0u}) word(list, w);
    return list;
}

// The list of a play, a hold or a broadcast: the audio and its codec, the
// loop count and, for a broadcast, the answer timer.
inline variant_t audiolist(std::string const & audio, std::uint32_t loops) {
    variant_t list;
    buffer_t b;
    if (!audio.empty()) b = buffer_t(audio.data(), std::uint32_t(audio.size()));
    list.appendval(rvalue_t(b));
    codecargs(list);
    return word(list, loops);
}

inline variant_t bcastlist(std::string const & audio, std::uint32_t loops, std::uint32_t timerms) {
    variant_t list = audiolist(audio, loops);
    return word(list, timerms);
}

// The list of a recording into the file named path.
inline variant_t recordlist(std::string const & path) {
    variant_t list;
    list.appendval(rvalue_t(text(path)));
    return codecargs(list);
}

inline variant_t boollist(bool b) {
    variant_t list;
    bool1_t const v = b;
    return list.appendval(rvalue_t(v));
}

inline variant_t textlist(std::string const & s) {
    variant_t list;
    return list.appendval(rvalue_t(text(s)));
}

inline std::size_t countof(std::vector<std::string> const & lines, std::string const & line) {
    std::size_t n = 0;
    for (std::string const & l : lines) n += l == line ? 1 : 0;
    return n;
}

// Whether the lines hold wanted in this order, other lines between.
inline bool inorder(std::vector<std::string> const & lines, std::vector<std::string> const & wanted) {
    std::size_t at = 0;
    for (std::string const & l : lines)
        if (at < wanted.size() && l == wanted[at]) ++at;
    return at == wanted.size();
}

// A line on the simulator of port 0, scanned and ready, whose dialling
// settings allow local and long-distance calls unless formtext says other;
// the home folder's media folder takes its recordings.
class linetest_t : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit.ok());
        sim().setspeedup(simspeedup);
        line.setdevinfo(1, vector_t());
        cgienv_t const form(cgitext_t(text(formtext()), true), text("="), text("&"));
        ASSERT_TRUE(line.setenv(lcadata_t(), form, true));
        ASSERT_TRUE(line.hassupdev());
        ASSERT_TRUE(line.isready());
    }
    void TearDown() override { line.powerdown(); }

    // The modem back in command state and the line ready: what a test
    // waits for before it ends, so that no voice mode outlives it.
    bool settled() {
        return line.stepuntil([&] { return sim().awaitcommandstate(0) && line.isready(); });
    }
    // The dialling settings, as form fields.
    virtual std::string formtext() const { return "dlongd=&dlocal="; }
    vmsim::simmodem_t & sim() { return kit.modem(); }
    std::string media() const { return home.folder() + "/qorvtel/media"; }
    // Lines the modem received since the mark.
    std::vector<std::string> linessince(std::size_t mark) {
        std::vector<std::string> all = sim().commandlines();
        return std::vector<std::string>(all.begin() + std::ptrdiff_t(mark < all.size() ? mark : all.size()), all.end());
    }

    ledrakit::home_t home;
    kvntest::modemkit_t kit{vmsim::profile_t::generic(), 0};
    opline_t line;
};

// A line whose settings refuse local and long-distance calls alike.
class refusingtest_t : public linetest_t {
protected:
    std::string formtext() const override { return std::string(); }
};

}  // namespace lineopkit
