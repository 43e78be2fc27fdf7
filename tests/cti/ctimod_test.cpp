// The voice modem's tables and its probe: the command and token tables of
// the generic device and of both chip families, the relay table, the
// family test, and the probe of a modem of each family and of none.
#include <gtest/gtest.h>

#include "ctimodkit.h"

using namespace kvn;
using namespace ctitest;

namespace {

// A device on the simulator's port, started, initialised and stopped as the
// phone line does before it probes.
linedev_p probed(kvntest::modemkit_t & kit) {
    vmodem_t m(0, kit.port());
    quick(m);
    EXPECT_TRUE(m.control(ctl_start, false));
    EXPECT_TRUE(m.control(ctl_stop, false));
    EXPECT_TRUE(m.join(patience));
    linedev_p out;
    EXPECT_TRUE(m.probe(out));
    return out;
}

}  // namespace

TEST(ModemTable, GenericAndChipCommandsAndTokens) {
    vmodem_t const generic;
    md56xdev_t const cirrus;
    vm536ep_t const intel;
    EXPECT_EQ("AT+GMI?\r", plain(generic.getatcmd(atc_getvendor)));
    EXPECT_EQ("AT&F E0 L2 M2 Q0 V1 W3 X4 Y0\r", plain(generic.getatcmd(atc_factory)));
    EXPECT_EQ("; +FCLASS=8", plain(generic.getatcmd(atc_datatail)));
    EXPECT_EQ("", plain(generic.getatcmd(atcmd_t(49))));
    EXPECT_EQ("", plain(generic.getatcmd(atcmd_t(1000))));
    EXPECT_EQ("ATI22\r", plain(cirrus.getatcmd(atc_getvendor)));
    EXPECT_EQ("ATI2\r", plain(intel.getatcmd(atc_getvendor)));
    EXPECT_EQ("AT&F E0 L2 M2 N1 Q0 V1 W3 X4 Y0\r", plain(cirrus.getatcmd(atc_factory)));
    EXPECT_EQ("AT&F E0 L2 M2 Q0 V1 W3 X4 Y0\r", plain(intel.getatcmd(atc_factory)));
    for (vmodem_t const * chip : {static_cast<vmodem_t const *>(&cirrus), static_cast<vmodem_t const *>(&intel)}) {
        EXPECT_EQ("ATI3\r", plain(chip->getatcmd(atc_getmodel)));
        EXPECT_EQ("ATD", plain(chip->getatcmd(atc_dial)));
        EXPECT_EQ("AT+VLS=", plain(chip->getatcmd(atc_setvls)));
        EXPECT_EQ("", plain(chip->getatcmd(atcmd_t(49))));
    }
    EXPECT_EQ("Cirrus Logic, Inc.", plain(cirrus.getvendor()));
    EXPECT_EQ("CL-MD56xx", plain(cirrus.getchipset()));
    EXPECT_EQ("Intel Corporation", plain(intel.getvendor()));
    EXPECT_EQ("536EP", plain(intel.getchipset()));
    EXPECT_EQ("\r\n\t\v ", plain(vmodem_t::gettoken(atk_whitespace)));
    EXPECT_EQ("0123456789ABCD*#!", plain(vmodem_t::gettoken(atk_dtmf)));
    EXPECT_EQ("T!", plain(vmodem_t::gettoken(atk_flash)));
    EXPECT_EQ("", plain(vmodem_t::gettoken(attoken_t(19))));
}

TEST(ModemTable, RelayMasksAndVlsValuesMapBothWays) {
    std::uint32_t const masks[17] = {0x100,    0x400080, 0x8000,   0x400180, 0x40100,  0x400880,
                                     0x10100,  0x400A80, 0x80100,  0x401080, 0x401280, 0x20100,
                                     0x400C80, 0x401480, 0x100100, 0x402080, 0x602080};
    for (std::uint32_t v = 0; v < 17; ++v) {
        EXPECT_EQ(masks[v], vmodem_t::vls2rly(v));
        EXPECT_EQ(v, vmodem_t::rly2vls(masks[v]));
    }
    EXPECT_EQ(0u, vmodem_t::vls2rly(17));
    EXPECT_EQ(0u, vmodem_t::rly2vls(0x400000));
}

TEST(ModemFamily, AFamilyTextIsAPrefixWhoseXStandsForADigit) {
    struct {
        char const * reported;
        char const * family;
        bool model;
        bool matches;
    } const cases[] = {
        {"CL-MD56xx", "CL-MD56xx", true, true},
        {"CL-MD56xx rev 3", "CL-MD56xx", true, true},
        {"CL-MD5650", "CL-MD56xx", true, true},
        {"CL-MD5634 ", "CL-MD56xx", true, true},
        {"CL-MD56AB", "CL-MD56xx", true, false},
        {"CL-MD57xx", "CL-MD56xx", true, false},
        {"CL-MD56", "CL-MD56xx", true, false},
        {"cl-md5650", "CL-MD56xx", true, false},
        {"536EP", "536EP", true, true},
        {"536EPG", "536EP", true, true},
        {"Intel Corporation", "Intel Corporation", false, true},
        {"intel corporation", "Intel Corporation", false, false},
        {"Cirrus Logic, Inc.", "Cirrus Logic, Inc.", false, true},
        {"", "Intel Corporation", false, false},
        {"Intel", "", false, false},
        // The wildcard is for models alone.
        {"Cirrus Logic, Inc.", "Cirrus Logic, Inx.", false, false},
    };
    for (auto const & c : cases)
        EXPECT_EQ(c.matches, vmodem_t::isfamily(text(c.reported), text(c.family), c.model))
            << c.reported << " against " << c.family;
}

TEST(ModemProbe, EachFamilyAndTheGenericModem) {
    struct {
        vmsim::profile_t profile;
        typeid_t kind;
    } cases[] = {
        {vmsim::profile_t::generic(), tid_vmodem},
        {vmsim::profile_t::cirrus(), tid_md56xdev},
        {vmsim::profile_t::intel(), tid_vm536ep},
    };
    // A member of the Cirrus family by its digits, and a model text that
    // names the family with more after it.
    vmsim::profile_t suffixed = vmsim::profile_t::cirrus();
    suffixed.model = suffixed.itexts[3] = "CL-MD56xx-TEST";
    vmsim::profile_t casefold = vmsim::profile_t::intel();
    casefold.vendor = casefold.itexts[2] = "intel corporation";
    vmsim::profile_t other = vmsim::profile_t::intel();
    other.model = other.itexts[3] = "537EP";
    for (auto & c : cases) {
        SCOPED_TRACE(c.profile.model);
        kvntest::modemkit_t kit(c.profile);
        ASSERT_TRUE(kit.ok());
        linedev_p const out = probed(kit);
        ASSERT_TRUE(out.isnotnil());
        EXPECT_EQ(c.kind, out->getvt());
    }
    struct {
        vmsim::profile_t const & profile;
        typeid_t kind;
    } const more[] = {{suffixed, tid_md56xdev}, {casefold, tid_vmodem}, {other, tid_vmodem}};
    for (auto const & c : more) {
        SCOPED_TRACE(c.profile.vendor + " " + c.profile.model);
        kvntest::modemkit_t kit(c.profile);
        ASSERT_TRUE(kit.ok());
        EXPECT_EQ(c.kind, probed(kit)->getvt());
    }
    // A device whose initialisation never ran knows no family.
    linedev_p out;
    vmodem_t const unread(0, 9);
    EXPECT_TRUE(unread.probe(out));
    EXPECT_EQ(tid_vmodem, out->getvt());
}

TEST(ModemProbe, TheChipDeviceConfirmsItsChipWithItsOwnQueries) {
    kvntest::modemkit_t kit(vmsim::profile_t::cirrus());
    ASSERT_TRUE(kit.ok());
    linedev_p device = probed(kit);
    ASSERT_EQ(tid_md56xdev, device->getvt());
    vmodem_t & chip = *static_cast<vmodem_t *>(device.getobjptr());
    quick(chip);
    kit.modem().cleartranscript();
    ASSERT_TRUE(chip.control(ctl_start, false));
    ucard_t n = 0;
    ASSERT_TRUE(chip.ping(lid_chipset, lvalue_t(n)));
    std::vector<lineevent_t> const seen = until(chip, lec_message, lme_pingok);
    ASSERT_FALSE(seen.empty());
    string_t model;
    ASSERT_TRUE(seen.back().data.getvalueat(1, lvalue_t(model), true));
    EXPECT_EQ("CL-MD5650", plain(model));
    ASSERT_TRUE(chip.control(ctl_stop, false));
    ASSERT_TRUE(chip.join(patience));
    std::string const got = kit.modem().received();
    EXPECT_NE(std::string::npos, got.find("AT&F E0 L2 M2 N1 Q0 V1 W3 X4 Y0\rAT&C1 &D3 &K3 &S0\rATI22\rATI3\rATI1\r"))
        << got;
}

TEST(ModemCalls, ACallIsItsRecordsPositionInTheList) {
    direct_t<> modem(9);
    EXPECT_FALSE(modem.isvalid(0));
    EXPECT_FALSE(modem.isrelayowner(~ucard_t(0)));
    EXPECT_TRUE(modem.getcallinfo(0).isempty());
    dlist_t & calls = modem.info().calls;
    calls.create(tid_variant, 1, 4, false);
    variant_t record;
    xword_t const made = 2;
    record.appendval(rvalue_t(made)).appendval(rvalue_t(~ucard_t(0)));
    ucard_t const id = calls.addtail(rvalue_t(record), 0).getascard();
    EXPECT_TRUE(modem.isvalid(id));
    EXPECT_FALSE(modem.isvalid(id + 1));
    EXPECT_TRUE(modem.getcallinfo(id) == record);
    EXPECT_FALSE(modem.isrelayowner(id));
    modem.info().selcall = id;
    EXPECT_TRUE(modem.isrelayowner(id));
    EXPECT_FALSE(modem.isrelayowner(id + 1));
}
