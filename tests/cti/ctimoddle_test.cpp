// The voice modem's event codes against the simulator: rings counted in
// bursts, caller-identification packets, one report per DTMF tone, the
// extension and unknown codes, the ringback timing after a dial, and the
// event-report mask.
#include <gtest/gtest.h>

#include "ctimodkit.h"

using namespace kvn;
using namespace ctitest;

namespace {

class EventTest : public workertest_t {
protected:
    void setperiod(lineperiod_t p, std::uint32_t ms) {
        EXPECT_NE(nullptr, successof(run([&](lvalue_t const & r) { return modem.resetperiod(p, ms, r); })));
    }
    // The events that came while the worker paused ms on a sync command.
    std::vector<lineevent_t> during(std::uint32_t ms) {
        return run([&](lvalue_t const & r) { return modem.sync(1, ms, r); });
    }
    static std::vector<std::uint32_t> codesof(std::vector<lineevent_t> const & seen, lineevecl_t cls) {
        std::vector<std::uint32_t> out;
        for (lineevent_t const & e : seen)
            if (e.evclass == cls) out.push_back(e.code);
        return out;
    }
    static std::string textat(lineevent_t const & e) {
        string_t t;
        EXPECT_TRUE(e.data.getvalueat(0, lvalue_t(t), true));
        return plain(t);
    }
    static std::uint32_t digitof(lineevent_t const & e) {
        tone_t t;
        EXPECT_TRUE(e.data.getvalueat(0, lvalue_t(t), true));
        std::uint32_t c = 0, unused = 0;
        t.getparams(c, unused);
        return c;
    }
};

TEST_F(EventTest, RingsAreCountedInBursts) {
    setperiod(lpe_ringgap, 1000);
    kit.modem().ring(2, 300);
    std::vector<lineevent_t> seen = until(modem, lec_device, lde_ring);
    EXPECT_EQ(1u, checkedwordat(seen.back().data, 0));
    seen = until(modem, lec_device, lde_ring);
    EXPECT_EQ(2u, checkedwordat(seen.back().data, 0));
    // A ring after more than the gap starts a new burst.
    during(1600);
    kit.modem().ring(1, 0);
    seen = until(modem, lec_device, lde_ring);
    EXPECT_EQ(1u, checkedwordat(seen.back().data, 0));
}

TEST_F(EventTest, ACallerIdPacketIsCollectedAndReported) {
    kit.modem().ring(1, 0, "0115551234\x10Z");
    std::vector<lineevent_t> const seen = until(modem, lec_device, lde_cedre);
    std::vector<std::uint32_t> const codes = codesof(seen, lec_device);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(lde_ring, codes[0]);
    EXPECT_EQ(lde_cedrb, codes[1]);
    std::string chars;
    for (lineevent_t const & e : seen)
        if (e.evclass == lec_device && e.code == lde_cedrr) chars += textat(e);
    EXPECT_EQ("0115551234\x10Z", chars);
    EXPECT_EQ("0115551234\x10Z", textat(seen.back()));
}

TEST_F(EventTest, ADigitIsReportedOncePerTone) {
    struct row_t {
        char const * codes;
        std::vector<std::uint32_t> events;
        std::string digits;
    };
    row_t const rows[] = {
        {"/555~", {lde_dtmfb, lde_dtmfr, lde_dtmfe}, "5"},
        {"557~", {lde_dtmfb, lde_dtmfr, lde_dtmfr, lde_dtmfe}, "57"},
        // The same digit again after the tone ended is a new press.
        {"/5~/5~", {lde_dtmfb, lde_dtmfr, lde_dtmfe, lde_dtmfb, lde_dtmfr, lde_dtmfe}, "55"},
        {"*#AD~", {lde_dtmfb, lde_dtmfr, lde_dtmfr, lde_dtmfr, lde_dtmfr, lde_dtmfe}, "*#AD"},
    };
    for (row_t const & row : rows) {
        for (char const * c = row.codes; *c != 0; ++c) kit.modem().sendcode(*c);
        std::vector<lineevent_t> seen;
        std::uint32_t ends = 0;
        for (char const * c = row.codes; *c != 0; ++c) ends += *c == '~' ? 1 : 0;
        for (std::uint32_t i = 0; i < ends; ++i) {
            std::vector<lineevent_t> const part = until(modem, lec_device, lde_dtmfe);
            seen.insert(seen.end(), part.begin(), part.end());
        }
        EXPECT_EQ(row.events, codesof(seen, lec_device)) << row.codes;
        std::string digits;
        for (lineevent_t const & e : seen)
            if (e.evclass == lec_device && e.code == lde_dtmfr) digits += char(digitof(e));
        EXPECT_EQ(row.digits, digits) << row.codes;
    }
}

TEST_F(EventTest, ExtensionAndUnknownCodes) {
    kit.modem().sendcode('W');
    std::vector<lineevent_t> seen = until(modem, lec_extension, lxe_pktctl);
    EXPECT_EQ(1u, checkedwordat(seen.back().data, 0));
    kit.modem().sendcode('@');
    until(modem, lec_extension, lxe_castone);
    for (char const code : {'Z', '\x7F', '\x02'}) {
        kit.modem().sendcode(code);
        seen = until(modem, lec_device, lde_unknown);
        EXPECT_EQ(std::string(1, code), textat(seen.back()));
    }
    kit.modem().sendcode('b');
    until(modem, lec_device, lde_busy);
}

TEST_F(EventTest, FarEndDigitsComeOncePerDigit) {
    kit.modem().setscript("5550101", vmsim::script_t().answer(50).dtmf("42", 50));
    ASSERT_NE(
        nullptr,
        successof(run([&](lvalue_t const & r) { return modem.makecall(0x400080, 0x400080, 0, text("5550101"), r); })));
    std::vector<lineevent_t> seen = until(modem, lec_device, lde_dtmfe);
    std::vector<lineevent_t> const second = until(modem, lec_device, lde_dtmfe);
    seen.insert(seen.end(), second.begin(), second.end());
    std::string digits;
    for (lineevent_t const & e : seen)
        if (e.evclass == lec_device && e.code == lde_dtmfr) digits += char(digitof(e));
    EXPECT_EQ("42", digits);
}

// The ringback timing, with its limits shortened.
class RingbackTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        setperiod(lpe_rbfirst, 300);
        setperiod(lpe_rbend, 400);
    }
    void dial(char const * number) {
        ASSERT_NE(
            nullptr,
            successof(run([&](lvalue_t const & r) { return modem.makecall(0x400080, 0x400080, 0, text(number), r); })));
    }
    static std::uint32_t sorbxaof(std::vector<lineevent_t> const & seen) {
        return seen.back().code == lde_sorbxa ? checkedwordat(seen.back().data, 0) : 0;
    }
};

TEST_F(RingbackTest, NoRingbackAfterTheDial) {
    dial("5550000");
    std::vector<lineevent_t> const seen = until(modem, lec_device, lde_sorbxa);
    EXPECT_EQ(6u, sorbxaof(seen));
}

TEST_F(RingbackTest, TheRingbackStoppedSoTheCallWasAnswered) {
    kit.modem().setscript("5550001", vmsim::script_t().ringback(2, 150).answer(0));
    dial("5550001");
    std::vector<lineevent_t> const seen = until(modem, lec_device, lde_sorbxa);
    EXPECT_EQ(7u, sorbxaof(seen));
    std::vector<std::uint32_t> rings;
    for (lineevent_t const & e : seen)
        if (e.evclass == lec_device && e.code == lde_ringback) rings.push_back(checkedwordat(e.data, 0));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), rings);
}

TEST_F(RingbackTest, ABusyLineEndsTheTiming) {
    for (auto const & script : {vmsim::script_t().busy(50), vmsim::script_t().ringback(1, 50).busy(50)}) {
        kit.modem().setscript("5550002", script);
        dial("5550002");
        until(modem, lec_device, lde_busy);
        EXPECT_FALSE(has(during(900), lec_device, lde_sorbxa));
        run([&](lvalue_t const & r) { return modem.dropcall(r); });
    }
}

TEST_F(RingbackTest, TheFarEndsSpecialToneAndHangUpAreHeard) {
    kit.modem().setscript("5550003", vmsim::script_t().ringback(1, 50).answer(100).hangup(100));
    dial("5550003");
    std::vector<lineevent_t> seen = until(modem, lec_device, lde_prehup);
    EXPECT_TRUE(has(seen, lec_device, lde_ringback));
    run([&](lvalue_t const & r) { return modem.dropcall(r); });
    kit.modem().setscript("5550004", vmsim::script_t().sits(50));
    dial("5550004");
    until(modem, lec_device, lde_sits);
    // A call put down hears no more of its far end.
    kit.modem().setscript("5550005", vmsim::script_t().busy(600));
    dial("5550005");
    run([&](lvalue_t const & r) { return modem.dropcall(r); });
    EXPECT_FALSE(has(during(900), lec_device, lde_busy));
}

TEST(EventMask, MapsDeviceBitsOntoTheModemsMask) {
    struct row_t {
        std::uint32_t dev;
        std::uint32_t vem;
        std::uint32_t back;
    };
    row_t const rows[] = {
        {0x40, 0x80000000u, 0xE0},
        {0x8, 0x10000000u, 0x8},
        {0x200, 0x8000000u, 0x700},
        {0x2000000, 0x800000u, 0x2400000},
        {0x1 | 0x2 | 0x4 | 0x4000 | 0x8000000, 0, 0},
        {0x20000000 | 0x10, 0x2000u | 0x1000u, 0x20000010},
    };
    for (row_t const & row : rows) {
        EXPECT_EQ(row.vem, vmodem_t::dev2vem(row.dev)) << std::hex << row.dev;
        EXPECT_EQ(row.back, vmodem_t::vem2dev(row.vem)) << std::hex << row.dev;
    }
    EXPECT_EQ(0u, vmodem_t::vem2dev(0x1u | 0x4000u));
}

}  // namespace
