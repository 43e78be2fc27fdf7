// The descriptors of the network and web classes beyond their rows: the
// type checks before anything is read or written, the serialisability of
// each, the classes without an order, instances made through the registry
// and the handles' packed form.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "adt/handles/adttpl.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "net/netcgi.h"
#include "net/nethtm.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

std::vector<typeid_t> const netclasses = {tid_cgitext, tid_cgienv,   tid_htmlprop, tid_htmlelem,
                                          tid_htmldoc, tid_htmlinfo, tid_cgiweb,   tid_cgihdr};

// A class without an order: every test of its descriptor is undetermined,
// also of a value with itself and in decreasing order; its handles still
// order by nil and by number, and only two non-nil handles of the class are
// undetermined.
template <class X>
void hasnoorder(X const & a) {
    SCOPED_TRACE(X::getdt());
    curator_t const & d = curator_t::lookup(X::getdt());
    X const b(a);
    for (srtorder_t o : {sod_none, sod_increasing, sod_decreasing}) {
        EXPECT_EQ(cmp_nd, d.testelts(o, &a, &a).getcmp());
        EXPECT_EQ(cmp_nd, d.testelts(o, &a, &b).getcmp());
    }
    EXPECT_FALSE(d.comparable());
    curator_t const & h = curator_t::lookup(handle_t<X>::getdt());
    handle_t<X> const nil, one(a, false), two(b, false);
    EXPECT_EQ(cmp_eq, h.testelts(sod_increasing, &nil, &nil).getcmp());
    EXPECT_EQ(cmp_lt, h.testelts(sod_increasing, &nil, &one).getcmp());
    EXPECT_EQ(cmp_gt, h.testelts(sod_decreasing, &nil, &one).getcmp());
    EXPECT_EQ(cmp_gt, h.testelts(sod_increasing, &one, &nil).getcmp());
    EXPECT_EQ(cmp_nd, h.testelts(sod_increasing, &one, &two).getcmp());
    EXPECT_FALSE(h.comparable());
}

}  // namespace

// Every operation that takes a typed operand checks its number first: a
// reference of another type, the class's own handle type included, is
// refused before anything is read or written.
TEST(NetRows, RefuseOperandsOfAnotherTypeFirst) {
    cgitext_t text;
    cgitext_p handle;
    packetbuf_t pb(bo_big, true);
    for (typeid_t t : netclasses) {
        for (typeid_t n : {t, typeid_t(t + tid_handle_offset)}) {
            SCOPED_TRACE(n);
            curator_t & d = curator_t::lookup(n);
            rvalue_t const wrong = n == tid_cgitext ? rvalue_t(handle) : rvalue_t(text);
            lvalue_t const wrongw = n == tid_cgitext ? lvalue_t(handle) : lvalue_t(text);
            alignas(std::max_align_t) unsigned char room[1024];
            ASSERT_LE(d.geteltsz(), sizeof room);
            d.ctorelt(room);
            std::uint32_t pos = 0;
            EXPECT_RAISES(err_type, d.seteltval(room, wrong));
            EXPECT_RAISES(err_type, d.initelt(nullptr, wrong));
            EXPECT_RAISES(err_type, d.testvalue(sod_increasing, room, wrong));
            EXPECT_RAISES(err_type, d.testvalues(sod_increasing, d.geteltval(room), wrong));
            EXPECT_RAISES(err_type, d.serialize(pb, wrong, true));
            EXPECT_RAISES(err_type, d.deserialize(pb, wrongw, pos));
            EXPECT_EQ(0u, pb.getsize());
            EXPECT_EQ(0u, pos);
            // A null target is left alone, after the check.
            d.clonelt(nullptr, room);
            d.initelt(nullptr, d.geteltval(room));
            d.dtorelt(room);
        }
    }
}

TEST(NetRows, OnlyTheTextAndTheListsAreSerialisable) {
    for (typeid_t t : {tid_cgitext, tid_cgienv})
        EXPECT_EQ(0u, kvntest::raisedcode([&] { curator_t::lookup(t).chkserializable(); })) << t;
    for (typeid_t t : {tid_htmlprop, tid_htmlelem, tid_htmldoc, tid_htmlinfo, tid_cgiweb, tid_cgihdr})
        EXPECT_RAISES(err_noserial, curator_t::lookup(t).chkserializable());
    for (typeid_t t : netclasses)
        EXPECT_EQ(0u,
                  kvntest::raisedcode([&] { curator_t::lookup(typeid_t(t + tid_handle_offset)).chkserializable(); }));

    // The others answer false and touch neither packet nor position.
    cgihdr_t header;
    packetbuf_t pb(bo_big, true);
    std::uint32_t pos = 0;
    curator_t & d = curator_t::lookup(tid_cgihdr);
    EXPECT_FALSE(d.serialize(pb, rvalue_t(header), true));
    EXPECT_EQ(0u, pb.getsize());
    EXPECT_FALSE(d.deserialize(pb, lvalue_t(header), pos));
    EXPECT_EQ(0u, pos);
    // The two that are travel through the packet buffer whole.
    cgitext_t const text(strhdl_t::init("a%20b", 1, 0), true);
    packetbuf_t packed(bo_big, true);
    ASSERT_TRUE(packed.packfrom(rvalue_t(text), true));
    cgitext_t back;
    std::uint32_t at = 0;
    ASSERT_TRUE(packed.unpackinto(lvalue_t(back), at));
    EXPECT_EQ(packed.getsize(), at);
    EXPECT_TRUE(back.isencoded());
    EXPECT_TRUE(back == text);
}

// The program environment and the documents have no order.
TEST(NetRows, TheProgramEnvironmentAndDocumentsHaveNoOrder) {
    hasnoorder(cgiweb_t::sample());
    hasnoorder(htmldoc_t::sample());
    htmldoc_t const tree(1, 4, htmlelem_p(htmlelem_t(strhdl_t::init("r", 1, 0), 1), false), 0);
    hasnoorder(tree);
}

TEST(NetRows, MakeFreshCopiesOfTheSampleByNumber) {
    for (typeid_t t : netclasses) {
        SCOPED_TRACE(t);
        curator_t & d = curator_t::lookup(t);
        ref_t const a = d.makeinstance(true);
        ref_t const b = d.makeinstance(false);
        ASSERT_TRUE(a.isnotnil());
        ASSERT_TRUE(b.isnotnil());
        EXPECT_EQ(t, a.getsubt());
        EXPECT_RAISES(err_nilread, curator_t::lookup(typeid_t(t + tid_handle_offset)).makeinstance(true));
    }
    // Each instance holds a copy of its own.
    cgienv_p const one(curator_t::lookup(tid_cgienv).makeinstance(true));
    cgienv_p const two(curator_t::lookup(tid_cgienv).makeinstance(true));
    EXPECT_NE(one.getobjhdl(), two.getobjhdl());
    EXPECT_NE(&cgienv_t::sample(), one.getobjhdl());
    // A second descriptor for a taken number is refused.
    using cgitext_tt = valuedesc_t<cgitext_t, string_t>;
    EXPECT_RAISES(err_inuse, cgitext_tt second);
}

// A handle of a class that does not serialise writes a nil handle as its
// number 0 alone and refuses a held value.
TEST(NetRows, HandlesOfUnserialisableClassesWriteOnlyNil) {
    packetbuf_t pb(bo_big, true);
    cgihdr_p const nil;
    EXPECT_FALSE(nil.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(nil.serialize(pb, true));
    packetbuf_t zero(bo_big, true);
    std::uint32_t const none = 0;
    ASSERT_TRUE(zero.packfrom(rvalue_t(none), true));
    EXPECT_TRUE(pb == zero);
    cgihdr_p const held(cgihdr_t::sample(), false);
    packetbuf_t other(bo_big, true);
    EXPECT_RAISES(err_noserial, held.serialize(other, true));
}
