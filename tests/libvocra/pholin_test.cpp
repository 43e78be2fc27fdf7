// The phone line on the voice-modem simulator: the port scan and the
// line's name, the port claims of the process, identification, stepping,
// stale events, volumes, the worker controls and the settings form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "pholin.h"
#include "registry/adtgen.h"
#include "vocrakit.h"

namespace {

using namespace vocrakit;
using kvn::lineevent_t;
using kvn::string_t;
using kvn::variant_t;

variant_t words(std::initializer_list<std::uint32_t> values) {
    variant_t list;
    for (std::uint32_t v : values) list.appendval(kvn::rvalue_t(kvn::xword_t(v)));
    return list;
}

lineevent_t event(kvn::lineevecl_t cls, std::uint32_t code, kvn::ucard_t cmdno, kvn::lineop_t op,
                  variant_t const & data = variant_t()) {
    return lineevent_t(cls, code, kvn::linecmdi_t(cmdno, 0, op), data);
}

// What a modem of the generic family is sent when a worker starts on it.
std::vector<std::string> const initlines = {
    "AT+FCLASS=0; Z", "AT&F E0 L2 M2 Q0 V1 W3 X4 Y0", "AT&C1 &D3 &K3 &S0", "AT+GMI?", "AT+GMM?",
    "AT+GMR?",        "AT+FCLASS=8; +FLO=2; +VIT=0",  "AT+VLS=0"};
std::string const closeline = "AT+FCLASS=0; Z";

std::vector<std::string> operator+(std::vector<std::string> a, std::vector<std::string> const & b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- the scan ---------------------------------------------------------------------------

TEST(LineScan, BindsTheModemOfTheFirstPortThatAnswers) {
    deadport_t const none(0);
    kvntest::modemkit_t kit(vmsim::profile_t::generic(), 1);
    ASSERT_TRUE(kit.ok());
    testline_t line;
    scan(line);

    EXPECT_TRUE(line.hassupdev());
    EXPECT_TRUE(line.getflagsand(pholin_t::plf_scanned | pholin_t::plf_identified | pholin_t::plf_ready));
    EXPECT_TRUE(line.isready());
    EXPECT_EQ(1u, line.getstate().ttydevno);
    EXPECT_EQ(7u, line.getstate().hoverelay);
    EXPECT_EQ("LINE #1 | QV-56 VOICE | 1.0 | Quorvia", plain(line.getdevname()));
    // The four gains were set to 100 and reported back.
    telvol_t const v = line.getvolume();
    EXPECT_EQ(100u, v.micgain);
    EXPECT_EQ(100u, v.spkgain);
    EXPECT_EQ(100u, v.txgain);
    EXPECT_EQ(100u, v.rxgain);
    EXPECT_FALSE(v.held);

    // The probing modem opened, initialised and closed the port; then the
    // bound device initialised it again and set the gains.
    std::vector<std::string> const gains = {"AT+VGM=131", "AT+VGS=131", "AT+VGT=131", "AT+VGR=131"};
    EXPECT_EQ(initlines + std::vector<std::string>{closeline} + initlines + gains, kit.modem().commandlines());
    EXPECT_TRUE(line.powerdown());
    EXPECT_EQ(pholin_t::noport, line.getstate().ttydevno);
    EXPECT_EQ("NO LINE", plain(line.getdevname()));
    EXPECT_EQ(closeline, kit.modem().commandlines().back());
}

TEST(LineScan, NamesTheChipFamilyTheProbeFinds) {
    kvntest::modemkit_t kit(vmsim::profile_t::cirrus(), 0);
    deadport_t const none(1);
    ASSERT_TRUE(kit.ok());
    testline_t line;
    scan(line);
    ASSERT_TRUE(line.hassupdev());
    EXPECT_EQ(0u, line.getstate().ttydevno);
    EXPECT_EQ("Cirrus Logic, Inc.", plain(line.getvendor()));
    EXPECT_EQ("LINE #0 | " + plain(line.getchipset()) + " | " + plain(line.getfirmware()) + " | Cirrus Logic, Inc.",
              plain(line.getdevname()));
    line.powerdown();
}

TEST(LineScan, WithoutAModemTheLineHasNoName) {
    deadport_t const a(0), b(1);
    testline_t line;
    scan(line);
    EXPECT_FALSE(line.hassupdev());
    EXPECT_TRUE(line.getflags(pholin_t::plf_scanned));
    EXPECT_FALSE(line.hasdevice());
    EXPECT_EQ(pholin_t::noport, line.getstate().ttydevno);
    EXPECT_EQ("NO LINE", plain(line.getdevname()));
    // Both ports were given back.
    EXPECT_TRUE(line.devicectl(pholin_t::pco_claim, 0));
    EXPECT_TRUE(line.devicectl(pholin_t::pco_claim, 1));
    EXPECT_TRUE(line.devicectl(pholin_t::pco_release, 0));
    EXPECT_TRUE(line.devicectl(pholin_t::pco_release, 1));
}

TEST(LineScan, AModemThatRefusesItsInitialisationIsPassedOver) {
    kvntest::modemkit_t bad(vmsim::profile_t::generic(), 0);
    kvntest::modemkit_t good(vmsim::profile_t::generic(), 1);
    ASSERT_TRUE(bad.ok() && good.ok());
    bad.modem().addfault(vmsim::faultrule_t{"", vmsim::fault_t::error, 0, 0});
    testline_t line;
    scan(line);
    EXPECT_FALSE(bad.modem().commandlines().empty());
    EXPECT_EQ(1u, line.getstate().ttydevno);
    EXPECT_TRUE(line.hassupdev());
    // The refused port went back to the process.
    testline_t other;
    EXPECT_TRUE(other.devicectl(pholin_t::pco_claim, 0));
    EXPECT_TRUE(other.devicectl(pholin_t::pco_release, 0));
    line.powerdown();
}

TEST(LineScan, SettingsWithoutAScanForgetThePortAndKeepTheDevice) {
    kvntest::modemkit_t kit(vmsim::profile_t::generic(), 0);
    ASSERT_TRUE(kit.ok());
    testline_t line;
    scan(line);
    ASSERT_TRUE(line.hassupdev());
    EXPECT_TRUE(line.setenv(area({}), form({}), false));
    EXPECT_FALSE(line.hassupdev());
    EXPECT_TRUE(line.hasdevice());
    EXPECT_EQ(pholin_t::noport, line.getstate().ttydevno);
    // The claim stays with the line: another line skips that port.
    testline_t other;
    EXPECT_FALSE(other.devicectl(pholin_t::pco_claim, 0));
    EXPECT_TRUE(line.stopphone());
    EXPECT_TRUE(line.devicectl(pholin_t::pco_release, 0));
}

// ---- the port claims ------------------------------------------------------------------

TEST(PortClaims, TwoLinesTakeDifferentPortsAndAReleasedPortIsTakenAgain) {
    kvntest::modemkit_t kit0(vmsim::profile_t::generic(), 0);
    kvntest::modemkit_t kit1(vmsim::profile_t::intel(), 1);
    ASSERT_TRUE(kit0.ok() && kit1.ok());
    testline_t first, second;
    scan(first);
    scan(second);
    EXPECT_EQ(0u, first.getstate().ttydevno);
    EXPECT_EQ(1u, second.getstate().ttydevno);
    EXPECT_EQ("LINE #1 | ", plain(second.getdevname()).substr(0, 10));
    EXPECT_TRUE(second.hassupdev());

    EXPECT_TRUE(first.powerdown());
    testline_t third;
    scan(third);
    EXPECT_EQ(0u, third.getstate().ttydevno);
    EXPECT_TRUE(third.hassupdev());
    second.powerdown();
    third.powerdown();
}

TEST(PortClaims, AnUnknownOperationFailsAndLeavesTheLockFree) {
    testline_t line;
    line.devcount = scanports;
    EXPECT_FALSE(line.devicectl(2, 0));
    EXPECT_TRUE(line.devicectl(pholin_t::pco_claim, 0));
    EXPECT_FALSE(line.devicectl(pholin_t::pco_claim, 0));
    EXPECT_FALSE(line.devicectl(7, 0));
    EXPECT_TRUE(line.devicectl(pholin_t::pco_release, 0));
    EXPECT_FALSE(line.devicectl(pholin_t::pco_release, 0));
    // The set keeps the size it was built with.
    testline_t wide;
    wide.devcount = 64;
    EXPECT_FALSE(wide.devicectl(pholin_t::pco_claim, 40));
}

TEST(PortClaims, ClaimsFromManyThreadsGiveEachPortOnce) {
    std::uint32_t const rounds = kvntest::scaled(2000);
    std::atomic<std::uint32_t> holders{0}, won{0};
    std::vector<std::unique_ptr<kvntest::threadrun_t>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<kvntest::threadrun_t>([&] {
            testline_t line;
            line.devcount = scanports;
            for (std::uint32_t i = 0; i < rounds; ++i) {
                if (!line.devicectl(pholin_t::pco_claim, 1)) continue;
                // Only the thread that claimed the port holds it.
                EXPECT_EQ(0u, holders.fetch_add(1));
                won.fetch_add(1);
                holders.fetch_sub(1);
                EXPECT_TRUE(line.devicectl(pholin_t::pco_release, 1));
            }
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    threads.clear();
    EXPECT_LT(0u, won.load());
    testline_t line;
    EXPECT_TRUE(line.devicectl(pholin_t::pco_claim, 1));
    EXPECT_TRUE(line.devicectl(pholin_t::pco_release, 1));
}

TEST(PortClaims, AThreadWithoutALibraryThreadObjectClaimsNothing) {
    // The lock is a library wait object: a plain thread cannot take it, and
    // the claim fails rather than go unguarded.
    bool claimed = true;
    std::thread plainthread([&] {
        testline_t line;
        line.devcount = scanports;
        claimed = line.devicectl(pholin_t::pco_claim, 0);
    });
    plainthread.join();
    EXPECT_FALSE(claimed);
    testline_t line;
    EXPECT_TRUE(line.devicectl(pholin_t::pco_claim, 0));
    EXPECT_TRUE(line.devicectl(pholin_t::pco_release, 0));
}

// ---- demonstration phones -------------------------------------------------------------

kvn::vector_t phones(std::initializer_list<char const *> numbers) {
    kvn::vector_t v;
    v.create(0, std::uint32_t(numbers.size() - 1), kvn::tid_string);
    std::uint32_t i = 0;
    for (char const * n : numbers) v.seteltat(i++, kvn::rvalue_t(s8(n)));
    return v;
}

TEST(DemoPhones, RotationStartsAtTheSecondNumberInAFreshProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto const rotation = [] {
        testline_t line;
        line.setdevinfo(scanports, phones({"a", "b", "c"}));
        if (!line.getrundemo()) return 1;
        std::string got;
        for (int i = 0; i < 4; ++i) got += plain(line.getdemophone());
        if (got != "bcab") return 2;
        testline_t single;
        single.setdevinfo(scanports, phones({"x"}));
        for (int i = 0; i < 3; ++i)
            if (plain(single.getdemophone()) != "x") return 3;
        return 0;
    };
    EXPECT_EXIT(std::_Exit(rotation()), ::testing::ExitedWithCode(0), "");
}

TEST(DemoPhones, LinesOnManyThreadsShareOneRotation) {
    std::uint32_t const draws = kvntest::scaled(1500) / 3 * 3;
    std::uint32_t const threads = 4;
    std::vector<std::map<std::string, std::uint32_t>> counts(threads);
    std::vector<std::thread> running;
    for (std::uint32_t t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            testline_t line;
            line.setdevinfo(scanports, phones({"a", "b", "c"}));
            for (std::uint32_t i = 0; i < draws; ++i) ++counts[t][plain(line.getdemophone())];
        });
    for (std::thread & t : running) t.join();
    std::map<std::string, std::uint32_t> total;
    for (auto const & c : counts)
        for (auto const & [number, n] : c) total[number] += n;
    // Every step of the rotation was taken whole: each number equally often.
    std::uint32_t const each = draws * threads / 3;
    EXPECT_EQ((std::map<std::string, std::uint32_t>{{"a", each}, {"b", each}, {"c", each}}), total);
}

TEST(DemoPhones, NoListNoDemo) {
    testline_t line;
    EXPECT_FALSE(line.getrundemo());
    EXPECT_TRUE(line.getdemophone().isempty());
    line.setdevinfo(3, phones({"5551234"}));
    EXPECT_TRUE(line.getrundemo());
    EXPECT_EQ(3u, line.devcount);
}

// ---- stepping and events ----------------------------------------------------------------

TEST(LineEvents, EventsOfEarlierCommandsReachNoHandler) {
    testline_t line;
    line.basecmdno = 5;
    for (kvn::ucard_t n : {4, 5}) {
        lineevent_t ring = event(kvn::lec_device, kvn::lde_ring, n, kvn::lop_none, words({1}));
        EXPECT_TRUE(line.dispatch(ring));
    }
    EXPECT_EQ(0u, line.rings);
    lineevent_t ring = event(kvn::lec_device, kvn::lde_ring, 6, kvn::lop_none, words({1}));
    EXPECT_TRUE(line.dispatch(ring));
    EXPECT_EQ(1u, line.rings);

    // The command states are tested again on their own way in.
    lineevent_t stale = event(kvn::lec_message, kvn::lme_cmdsucc, 5, kvn::lop_resetgain, words({2, 77}));
    EXPECT_TRUE(line.onmsgcmd(kvn::lcs_success, stale));
    EXPECT_TRUE(line.dispatch(stale));
    EXPECT_EQ(0u, line.getvolume().txgain);
    lineevent_t fresh = event(kvn::lec_message, kvn::lme_cmdsucc, 6, kvn::lop_resetgain, words({2, 77}));
    EXPECT_TRUE(line.dispatch(fresh));
    EXPECT_EQ(77u, line.getvolume().txgain);
}

TEST(LineEvents, GainChangesStoreTheValueBySelector) {
    struct gaincase_t {
        kvn::lcmdstate_t state;
        std::uint32_t selector;
        std::uint32_t mic, spk, tx, rx;
    };
    gaincase_t const cases[] = {
        {kvn::lcs_success, 0, 40, 0, 0, 0}, {kvn::lcs_success, 1, 0, 40, 0, 0}, {kvn::lcs_success, 2, 0, 0, 40, 0},
        {kvn::lcs_success, 3, 0, 0, 0, 40}, {kvn::lcs_success, 4, 0, 0, 0, 0},  {kvn::lcs_fail, 0, 0, 0, 0, 0},
        {kvn::lcs_begin, 1, 0, 0, 0, 0},
    };
    for (gaincase_t const & c : cases) {
        SCOPED_TRACE(c.selector);
        testline_t line;
        lineevent_t e = event(kvn::lec_message, kvn::lme_cmdsucc, 1, kvn::lop_resetgain, words({c.selector, 40}));
        EXPECT_TRUE(line.onrstgain(c.state, e));
        telvol_t const v = line.getvolume();
        EXPECT_EQ(c.mic, v.micgain);
        EXPECT_EQ(c.spk, v.spkgain);
        EXPECT_EQ(c.tx, v.txgain);
        EXPECT_EQ(c.rx, v.rxgain);
    }
}

TEST(LineEvents, VolumeIsHeldOnlyOnANonZeroHoldRelay) {
    testline_t line;
    // With no relay reported and no hold relay both are 0: not held.
    EXPECT_FALSE(line.getvolume().held);
    lineevent_t relay = event(kvn::lec_message, kvn::lme_rlymodf, 1, kvn::lop_resetrelay, words({0x1234}));
    EXPECT_TRUE(line.dispatch(relay));
    EXPECT_FALSE(line.getvolume().held);
    line.holdrelay = 0x1234;
    EXPECT_TRUE(line.getvolume().held);
    line.holdrelay = 0x99;
    EXPECT_FALSE(line.getvolume().held);
}

TEST(LineEvents, WithoutADeviceStepsAndRequestsDoNothing) {
    testline_t line;
    line.onestep(true);
    line.onestep(false);
    line.polldev(5);
    EXPECT_FALSE(line.isready());
    lineevent_t ready = event(kvn::lec_message, kvn::lme_ready, 1, kvn::lop_none);
    EXPECT_TRUE(line.dispatch(ready));
    EXPECT_FALSE(line.getflags(pholin_t::plf_ready | pholin_t::plf_identified));
    lineevent_t ask = event(kvn::lec_request, kvn::lre_yesno, 1, kvn::lop_makecall);
    EXPECT_TRUE(line.dispatch(ask));
}

TEST(LineEvents, AStepThatWaitsGetsTheNextEvent) {
    kvntest::modemkit_t kit(vmsim::profile_t::generic(), 0);
    ASSERT_TRUE(kit.ok());
    testline_t line;
    scan(line);
    ASSERT_TRUE(line.hassupdev());
    line.onestep(true);
    EXPECT_TRUE(line.getflags(pholin_t::plf_idle));
    kit.modem().ring(1, 100);
    // Each step without nowait blocks until the device posts something.
    for (int i = 0; i < 50 && line.rings == 0; ++i) line.onestep(false);
    EXPECT_EQ(1u, line.rings);
    EXPECT_FALSE(line.getflags(pholin_t::plf_idle));
    line.powerdown();
}

TEST(LineEvents, ReadyAfterIdentificationEndsThePoll) {
    kvntest::modemkit_t kit(vmsim::profile_t::generic(), 0);
    ASSERT_TRUE(kit.ok());
    testline_t line;
    scan(line);
    ASSERT_TRUE(line.hassupdev());
    // The first ready sent the queries; the one after their answers only
    // set ready.
    EXPECT_LE(2u, line.readies);
    EXPECT_FALSE(plain(line.getvendor()).empty());
    // A further ready message neither queries nor polls again.
    std::uint32_t const before = line.readies;
    lineevent_t ready = event(kvn::lec_message, kvn::lme_ready, line.lastcmdno + 1, kvn::lop_none);
    kit.modem().cleartranscript();
    EXPECT_TRUE(line.dispatch(ready));
    EXPECT_EQ(before + 1, line.readies);
    line.polldev(1);
    EXPECT_TRUE(line.isready());
    line.powerdown();
}

TEST(LineEvents, TheLineSaysYesToDiallingAndTheModemDials) {
    kvntest::modemkit_t kit(vmsim::profile_t::generic(), 0);
    ASSERT_TRUE(kit.ok());
    testline_t line;
    scan(line);
    ASSERT_TRUE(line.hassupdev());
    kvn::linedev_t * device = line.getdevptr(false);
    std::uint32_t const relay = testline_t::getrelaymask(7);
    // Dial mode 1 asks the line first; lineapp_t alone would say no.
    for (kvn::lineop_t op : {kvn::lop_makecall, kvn::lop_dialcall}) {
        SCOPED_TRACE(op);
        kit.modem().cleartranscript();
        std::string const number = op == kvn::lop_makecall ? "5551234" : "5554321";
        bool const posted = op == kvn::lop_makecall
                                ? device->makecall(relay, relay, 1, s8(number), kvn::lvalue_t(line.lastcmdno))
                                : device->dialcall(relay, relay, 1, s8(number), kvn::lvalue_t(line.lastcmdno));
        ASSERT_TRUE(posted);
        // The question, the answer and the dial arrive as events of the
        // device; the number shows once the modem has taken its line.
        for (int i = 0; i < 400 && kit.modem().wholenumbers().empty(); ++i) {
            device->awaitevent(kvn::period_t(50, kvn::itv_millisec));
            line.onestep(true);
        }
        EXPECT_EQ(std::vector<std::string>{number}, kit.modem().wholenumbers());
        kit.modem().cleartranscript();
        EXPECT_TRUE(device->dropcall(kvn::lvalue_t(line.lastcmdno)));
        line.polldev(10);
    }
    line.powerdown();
}

TEST(LineEvents, APollEndsAtItsTimeWhenTheLineNeverGetsReady) {
    kvntest::modemkit_t kit(vmsim::profile_t::generic(), 0);
    ASSERT_TRUE(kit.ok());
    testline_t line;
    scan(line);
    ASSERT_TRUE(line.hassupdev());
    ASSERT_TRUE(line.stopphone());
    // The worker is gone: no event comes, and the poll waits out its second.
    line.setflags(pholin_t::plf_ready, false);
    line.polldev(1);
    EXPECT_FALSE(line.isready());
    EXPECT_TRUE(line.getflags(pholin_t::plf_idle));
    line.powerdown();
}

// ---- the worker ---------------------------------------------------------------------------

TEST(LineWorker, WithoutADeviceTheControlsFail) {
    testline_t line;
    EXPECT_FALSE(line.startphone());
    EXPECT_FALSE(line.stopphone());
    EXPECT_FALSE(line.pausephone());
    EXPECT_FALSE(line.restartphone());
    EXPECT_TRUE(line.resumephone());
    EXPECT_TRUE(line.powerdown());
    EXPECT_FALSE(line.getflags(pholin_t::plf_paused));
}

TEST(LineWorker, PauseHangsUpAndTheOtherControlsResume) {
    kvntest::modemkit_t kit(vmsim::profile_t::generic(), 0);
    ASSERT_TRUE(kit.ok());
    testline_t line;
    scan(line);
    ASSERT_TRUE(line.hassupdev());
    kit.modem().cleartranscript();
    EXPECT_TRUE(line.pausephone());
    EXPECT_TRUE(line.getflags(pholin_t::plf_paused));
    EXPECT_TRUE(kit.modem().awaitreceived("AT+VLS=0\r", 10000));
    EXPECT_TRUE(line.resumephone());
    EXPECT_FALSE(line.getflags(pholin_t::plf_paused));

    EXPECT_TRUE(line.pausephone());
    EXPECT_TRUE(line.stopphone());
    EXPECT_FALSE(line.getflags(pholin_t::plf_paused));
    EXPECT_TRUE(line.getdevptr(false)->hasstopped());
    EXPECT_TRUE(line.pausephone());
    EXPECT_TRUE(line.startphone());
    EXPECT_FALSE(line.getflags(pholin_t::plf_paused));
    EXPECT_TRUE(line.pausephone());
    EXPECT_TRUE(line.restartphone());
    EXPECT_FALSE(line.getflags(pholin_t::plf_paused));
    EXPECT_TRUE(line.powerdown());
    EXPECT_EQ(pholin_t::noport, line.getstate().ttydevno);
}

// ---- settings and records -----------------------------------------------------------------

TEST(LineSettings, TheFormGivesEveryDiallingSetting) {
    testline_t line;
    lcadata_t const lca = area({{"555", "123"}, {"555", "124"}});
    ASSERT_TRUE(line.setenv(lca,
                            form({{"glprefix", "9,"},
                                  {"glpostfix", "#"},
                                  {"ldprefix", "1"},
                                  {"ldpostfix", "*"},
                                  {"usearea", "no"},
                                  {"usebuddy", ""},
                                  {"pincode", "4321"},
                                  {"accessno", "18005550000"}}),
                            false));
    litelca_t const & s = line.getstate();
    EXPECT_EQ("9,", plain(s.glprefix));
    EXPECT_EQ("#", plain(s.glpostfix));
    EXPECT_EQ("1", plain(s.ldprefix));
    EXPECT_EQ("*", plain(s.ldpostfix));
    // Presence counts, whatever the value.
    EXPECT_TRUE(s.usearea);
    EXPECT_TRUE(line.usebuddy);
    // Absent fields refuse both kinds of calls.
    EXPECT_TRUE(s.nolongd);
    EXPECT_TRUE(s.nolocal);
    EXPECT_EQ("4321", plain(line.pincode));
    EXPECT_EQ("18005550000", plain(line.accessno));
    EXPECT_EQ(pholin_t::noport, s.ttydevno);
    EXPECT_EQ(7u, s.hoverelay);
    EXPECT_TRUE(s.lcadata.lcamap.findkey(kvn::rvalue_t(kvn::strstr_t(s8("555"), s8("124")))));
    EXPECT_EQ("Springfield", plain(s.lcadata.city));
    EXPECT_FALSE(line.getflags(pholin_t::plf_supdev));
    EXPECT_TRUE(line.getflags(pholin_t::plf_scanned));

    // Present and empty, the two switches allow both kinds of calls.
    ASSERT_TRUE(line.setenv(lca, form({{"dlongd", ""}, {"dlocal", ""}}), false));
    EXPECT_FALSE(line.getstate().nolongd);
    EXPECT_FALSE(line.getstate().nolocal);
    EXPECT_FALSE(line.getstate().usearea);
    EXPECT_FALSE(line.usebuddy);
    EXPECT_TRUE(line.pincode.isempty());
}

TEST(LineSettings, RecordsStartAsTheirOwnersSetThemUp) {
    litelca_t const plainrecord;
    EXPECT_EQ(0u, plainrecord.ttydevno);
    EXPECT_EQ(0u, plainrecord.hoverelay);
    EXPECT_FALSE(plainrecord.usearea);

    testline_t line;
    litelca_t const & s = line.getstate();
    EXPECT_EQ(pholin_t::noport, s.ttydevno);
    EXPECT_EQ(7u, s.hoverelay);
    EXPECT_TRUE(s.usearea);
    EXPECT_FALSE(s.nolongd || s.nolocal);
    EXPECT_FALSE(line.getflags(0xffffffffu));
    telvol_t const v = line.getvolume();
    EXPECT_FALSE(v.held);
    EXPECT_EQ(0u, v.micgain + v.spkgain + v.txgain + v.rxgain);

    litelca_t copy;
    copy.glprefix = s8("9");
    copy.lcadata = area({{"555", "123"}});
    copy.lcadata.xchg = kvn::strstr_t(s8("file"), s8("key"));
    litelca_t assigned;
    assigned = copy;
    EXPECT_EQ("9", plain(assigned.glprefix));
    EXPECT_TRUE(assigned.lcadata.lcamap.findkey(kvn::rvalue_t(kvn::strstr_t(s8("555"), s8("123")))));
    EXPECT_EQ("file", plain(assigned.lcadata.xchg.getname()));
    EXPECT_EQ("555", plain(assigned.lcadata.npanxx.getname()));
    EXPECT_EQ("Springfield", plain(assigned.lcadata.city));
}

// ---- type-system members ------------------------------------------------------------------

TEST(LineType, DescriptorsOfTheLineAndItsHandle) {
    kvn::curator_t & value = kvn::curator_t::lookup(kvn::typeid_t(3035));
    EXPECT_EQ("ST", plain(value.gettypename()));
    EXPECT_EQ(kvn::tid_lineapp, value.getbt(0));
    EXPECT_FALSE(value.memsetable());
    EXPECT_TRUE(value.comparable());
    EXPECT_FALSE(value.serializable());
    EXPECT_EQ(std::uint32_t(sizeof(pholin_t)), value.geteltsz());
    kvn::ref_t made = value.makeinstance(false);
    EXPECT_EQ(3035, made.getsubt());
    EXPECT_TRUE(pholin_p(made)->getstate().ttydevno == pholin_t::noport);
    kvn::packetbuf_t pb;
    pholin_t const line;
    EXPECT_FALSE(value.serialize(pb, kvn::rvalue_t(line), true));

    kvn::curator_t & handle = kvn::curator_t::lookup(kvn::typeid_t(3291));
    EXPECT_EQ("ST", plain(handle.gettypename()));
    EXPECT_EQ(kvn::tid_ref, handle.getbt(0));
    EXPECT_EQ(std::uint32_t(sizeof(pholin_p)), handle.geteltsz());
    // The handle's sample is nil: there is no object to make one of.
    EXPECT_RAISES(kvn::err_nilread, handle.makeinstance(false));
}

TEST(LineType, LinesCompareByTheirDevice) {
    kvntest::modemkit_t kit(vmsim::profile_t::generic(), 0);
    ASSERT_TRUE(kit.ok());
    testline_t bare, other;
    EXPECT_TRUE(bare == other);
    EXPECT_TRUE(pholin_t::compare(bare, pholin_t::sample()).eq());
    testline_t line;
    scan(line);
    ASSERT_TRUE(line.hasdevice());
    EXPECT_TRUE(line != bare);
    pholin_t copy(line);
    EXPECT_TRUE(copy == line);
    EXPECT_EQ(line.getstate().ttydevno, copy.getstate().ttydevno);
    EXPECT_TRUE(copy.powerup());
    line.powerdown();
}

}  // namespace
