// The phone-line client: the packing orders of the line records, both
// ways and strictly, and the client's routes: local calls that send
// nothing, and a remote mode that gives the failure values when no service
// answers.
#include <gtest/gtest.h>

#include "adt/files/adtcfg.h"
#include "libledra/ledrakit.h"
#include "rdbrpc.h"
#include "rphcli.h"
#include "vocrakit.h"

namespace {

using kvn::bool1_t;
using kvn::lvalue_t;
using kvn::rvalue_t;
using kvn::string_t;
using kvn::typeid_t;
using kvn::union_t;
using kvn::variant_t;
using kvn::xword_t;
using vocrakit::plain;
using vocrakit::s8;

variant_t listof(union_t const & u) {
    variant_t list;
    EXPECT_TRUE(rdbrpc::aslist(u, list));
    return list;
}

std::uint32_t wordat(variant_t const & list, std::uint32_t i) {
    xword_t w = 0u;
    EXPECT_TRUE(rdbrpc::getitem(list, i, lvalue_t(w))) << "item " << i;
    return w;
}

bool flagat(variant_t const & list, std::uint32_t i) {
    bool1_t b = false;
    EXPECT_TRUE(rdbrpc::getitem(list, i, lvalue_t(b))) << "item " << i;
    return b;
}

std::string textat(variant_t const & list, std::uint32_t i) {
    string_t s;
    EXPECT_TRUE(rdbrpc::getitem(list, i, lvalue_t(s))) << "item " << i;
    return plain(s);
}

// held, receive, transmit, microphone, speaker
telvol_t volume() { return telvol_t{true, 11, 22, 33, 44}; }

litelca_t state() {
    litelca_t s;
    s.glprefix = s8("*70,");
    s.glpostfix = s8("#");
    s.ldprefix = s8("1");
    s.ldpostfix = s8(";");
    s.usearea = true;
    s.ttydevno = 3;
    s.hoverelay = 7;
    s.nolongd = true;
    s.nolocal = false;
    s.lcadata = vocrakit::area({{"555", "123"}, {"555", "124"}});
    return s;
}

TEST(LinePacking, TheVolumeGoesMicrophoneHeldReceiveSpeakerTransmit) {
    variant_t const list = listof(rphclient_t::wrap(volume()));
    ASSERT_EQ(5u, list.getcount());
    EXPECT_EQ(33u, wordat(list, 0));
    EXPECT_TRUE(flagat(list, 1));
    EXPECT_EQ(11u, wordat(list, 2));
    EXPECT_EQ(44u, wordat(list, 3));
    EXPECT_EQ(22u, wordat(list, 4));
    telvol_t back{};
    ASSERT_TRUE(rphclient_t::unwrap(rphclient_t::wrap(volume()), back));
    EXPECT_TRUE(back.held);
    EXPECT_EQ(11u, back.rxgain);
    EXPECT_EQ(22u, back.txgain);
    EXPECT_EQ(33u, back.micgain);
    EXPECT_EQ(44u, back.spkgain);
}

TEST(LinePacking, TheCallingAreaHasItsMapSecond) {
    lcadata_t const lca = vocrakit::area({{"555", "123"}});
    variant_t const list = listof(rphclient_t::wrap(lca));
    ASSERT_EQ(4u, list.getcount());
    EXPECT_EQ("Springfield", textat(list, 0));
    EXPECT_EQ(typeid_t(kvn::tid_map), list.gettypeof(1));
    EXPECT_EQ(typeid_t(kvn::tid_strstr), list.gettypeof(2));
    EXPECT_EQ(typeid_t(kvn::tid_strstr), list.gettypeof(3));
    lcadata_t back;
    ASSERT_TRUE(rphclient_t::unwrap(rphclient_t::wrap(lca), back));
    EXPECT_EQ("Springfield", plain(back.city));
    EXPECT_EQ(lca.npanxx, back.npanxx);
    EXPECT_EQ(lca.lcamap.getcount(), back.lcamap.getcount());
}

TEST(LinePacking, TheStateGoesInItsFixedOrderWithTheAreaNested) {
    variant_t const list = listof(rphclient_t::wrap(state()));
    ASSERT_EQ(10u, list.getcount());
    EXPECT_EQ("#", textat(list, 0));
    EXPECT_EQ("*70,", textat(list, 1));
    EXPECT_EQ(7u, wordat(list, 2));
    EXPECT_EQ(typeid_t(kvn::tid_union), list.gettypeof(3));
    EXPECT_EQ(";", textat(list, 4));
    EXPECT_EQ("1", textat(list, 5));
    EXPECT_TRUE(flagat(list, 6));
    EXPECT_FALSE(flagat(list, 7));
    EXPECT_EQ(3u, wordat(list, 8));
    EXPECT_TRUE(flagat(list, 9));

    litelca_t back;
    ASSERT_TRUE(rphclient_t::unwrap(rphclient_t::wrap(state()), back));
    EXPECT_EQ("*70,", plain(back.glprefix));
    EXPECT_EQ("#", plain(back.glpostfix));
    EXPECT_EQ(";", plain(back.ldpostfix));
    EXPECT_EQ(3u, back.ttydevno);
    EXPECT_EQ(7u, back.hoverelay);
    EXPECT_TRUE(back.usearea);
    EXPECT_TRUE(back.nolongd);
    EXPECT_EQ("Springfield", plain(back.lcadata.city));
    EXPECT_EQ(state().lcadata.lcamap.getcount(), back.lcadata.lcamap.getcount());
}

TEST(LinePacking, UnpackingStopsAtTheFirstItemOfAnotherType) {
    variant_t list;
    list += rvalue_t(xword_t(5u));
    list += rvalue_t(bool1_t(true));
    list += rvalue_t(s8("loud"));  // the receive gain as text
    list += rvalue_t(xword_t(6u));
    list += rvalue_t(xword_t(7u));
    telvol_t vol{};
    EXPECT_FALSE(rphclient_t::unwrap(union_t(rvalue_t(list)), vol));
    // What was read before the bad item keeps its new value.
    EXPECT_EQ(5u, vol.micgain);
    EXPECT_TRUE(vol.held);
    EXPECT_EQ(0u, vol.rxgain);
    EXPECT_EQ(0u, vol.spkgain);

    // A short list, a single value and nothing at all do not unpack.
    variant_t shortlist;
    shortlist += rvalue_t(xword_t(5u));
    telvol_t other{};
    EXPECT_FALSE(rphclient_t::unwrap(union_t(rvalue_t(shortlist)), other));
    EXPECT_FALSE(rphclient_t::unwrap(union_t(rvalue_t(xword_t(1u))), other));
    EXPECT_FALSE(rphclient_t::unwrap(union_t(), other));
    litelca_t s;
    EXPECT_FALSE(rphclient_t::unwrap(union_t(rvalue_t(shortlist)), s));
    lcadata_t lca;
    EXPECT_FALSE(rphclient_t::unwrap(union_t(rvalue_t(shortlist)), lca));
}

// The client with its lock and flags in reach.
class probeclient_t : public rphclient_t {
public:
    using rphclient_t::getphone;
    using rphclient_t::getrtimeo;
};

TEST(LineClient, IsBuiltLocalWithTheLongReadTimeOut) {
    probeclient_t client;
    EXPECT_TRUE(client.islocal());
    EXPECT_TRUE(kvn::period_t(300.0, kvn::itv_second) == client.getrtimeo());
    EXPECT_TRUE(client.istalking());
    // Asked for local while local: that is what it is.
    EXPECT_TRUE(client.setlocal(true));
    EXPECT_TRUE(client.islocal());
}

class ClientHome : public ::testing::Test {
protected:
    kvn::config_t settings(std::string const & entry) {
        home.write(ledrakit::entry("path", "base=") + entry);
        kvn::config_t cfg;
        EXPECT_TRUE(cfg.loadfrom(kvn::file_t(kvn::path_t(s8(home.folder()), false), s8("qorvtel.cfg"))));
        return cfg;
    }
    ledrakit::home_t home;
};

TEST_F(ClientHome, PowerUpWithoutTheEntryFailsAndStaysLocal) {
    probeclient_t client;
    EXPECT_FALSE(client.powerup(settings("")));
    EXPECT_TRUE(client.islocal());
}

TEST_F(ClientHome, PoweredUpStaysLocalAndAsksItsOwnLine) {
    probeclient_t client;
    ASSERT_TRUE(client.powerup(settings(ledrakit::entry("rphcli", "host=127.0.0.1&port=1"))));
    EXPECT_TRUE(client.islocal());
    EXPECT_TRUE(kvn::period_t(120.0, kvn::itv_second) == client.getrtimeo());
    EXPECT_EQ(client.getphone().isready(), client.isready());
    EXPECT_EQ(plain(client.getphone().getdevname()), plain(client.getdevname()));
}

TEST_F(ClientHome, NoServiceLeavesTheClientLocal) {
    probeclient_t client;
    ASSERT_TRUE(client.powerup(settings(ledrakit::entry("rphcli", "host=127.0.0.1&port=1"))));
    EXPECT_FALSE(client.setlocal(false));
    EXPECT_TRUE(client.islocal());
}

TEST_F(ClientHome, ACopyHasAFreshLine) {
    probeclient_t client;
    ASSERT_TRUE(client.powerup(settings(ledrakit::entry("rphcli", "host=127.0.0.1&port=1"))));
    ASSERT_TRUE(client.setenv(vocrakit::area({{"555", "123"}}), vocrakit::form({}), false));
    rphclient_t const copy(client);
    EXPECT_TRUE(copy.islocal());
    EXPECT_TRUE(static_cast<probeclient_t const &>(copy).getphone().getstate().lcadata.city.isempty());
}

}  // namespace

TEST(LineClient, TheClientServiceAndServerTypesAreRegistered) {
    for (std::uint32_t const t : {3036u, 3037u, 3038u, 3036u + 256u, 3037u + 256u, 3038u + 256u}) {
        SCOPED_TRACE(t);
        EXPECT_EQ("ST", plain(kvn::curator_t::lookup(kvn::typeid_t(t)).gettypename()));
    }
}
