// The registered descriptors of the session and its update download: their
// numbers, names, bases, comparison and serial form, and instances made
// through the registry.
#include <gtest/gtest.h>

#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "download.h"
#include "kvntest.h"
#include "session.h"
#include "textkit.h"

using namespace kvn;
using textkit::std8;

namespace {

struct sessrow_t {
    typeid_t value;
    typeid_t handle;
    std::uint32_t size;
};

sessrow_t const sessrows[] = {
    {tid_session, session_p::getdt(), std::uint32_t(sizeof(session_t))},
    {tid_download, download_p::getdt(), std::uint32_t(sizeof(download_t))},
};

}  // namespace

TEST(SessionTypes, NumbersOfTheValuesAndTheirHandles) {
    EXPECT_EQ(3028u, std::uint32_t(tid_session));
    EXPECT_EQ(3284u, std::uint32_t(session_p::getdt()));
    EXPECT_EQ(3031u, std::uint32_t(tid_download));
    EXPECT_EQ(3287u, std::uint32_t(download_p::getdt()));
}

TEST(SessionTypes, EveryDescriptorIsRegisteredAsST) {
    for (sessrow_t const & r : sessrows) {
        curator_t & value = curator_t::lookup(r.value);
        curator_t & handle = curator_t::lookup(r.handle);
        EXPECT_EQ("ST", std8(value.gettypename())) << r.value;
        EXPECT_EQ("ST", std8(handle.gettypename())) << r.value;
        EXPECT_EQ(tid_pump, value.getbt(0)) << r.value;
        EXPECT_EQ(tid_ref, handle.getbt(0)) << r.value;
        EXPECT_EQ(tid_none, value.getbt(1)) << r.value;
        EXPECT_EQ(tid_none, handle.getbt(1)) << r.value;
        EXPECT_EQ(r.size, value.geteltsz()) << r.value;
        for (curator_t * d : {&value, &handle}) {
            EXPECT_FALSE(d->memsetable()) << r.value;
            EXPECT_FALSE(d->comparable()) << r.value;
        }
        EXPECT_FALSE(value.serializable()) << r.value;
    }
}

TEST(SessionTypes, SessionsAndDownloadsCompareUndetermined) {
    session_t a, b;
    b.resultpage = 9;
    curator_t & sessions = curator_t::lookup(tid_session);
    EXPECT_EQ(bias_t().getcmp(), sessions.testelts(sod_increasing, &a, &b).getcmp());
    EXPECT_EQ(bias_t().getcmp(), sessions.testvalues(sod_increasing, rvalue_t(a), rvalue_t(b)).getcmp());
    download_t x, y;
    curator_t & downloads = curator_t::lookup(tid_download);
    EXPECT_EQ(bias_t().getcmp(), downloads.testelts(sod_increasing, &x, &y).getcmp());
    session_p const h(a, false), k(b, false);
    curator_t & handles = curator_t::lookup(session_p::getdt());
    EXPECT_EQ(bias_t().getcmp(), handles.testelts(sod_increasing, &h, &k).getcmp());
}

TEST(SessionTypes, AValueOfAnotherTypeIsRefused) {
    session_t s;
    download_t d;
    curator_t & sessions = curator_t::lookup(tid_session);
    EXPECT_RAISES(err_type, sessions.seteltval(&s, rvalue_t(d)));
    EXPECT_RAISES(err_type, sessions.testvalue(sod_increasing, &s, rvalue_t(d)));
}

TEST(SessionTypes, NothingIsWrittenToAPacket) {
    session_t const s;
    download_t const d;
    packetbuf_t pb;
    EXPECT_FALSE(curator_t::lookup(tid_session).serialize(pb, rvalue_t(s), true));
    EXPECT_FALSE(curator_t::lookup(tid_download).serialize(pb, rvalue_t(d), true));
    EXPECT_RAISES(err_type, curator_t::lookup(tid_session).serialize(pb, rvalue_t(d), true));
    // A handle writes its object's record, which a session has none of.
    session_p const h(s, false);
    EXPECT_RAISES(err_noserial, curator_t::lookup(session_p::getdt()).serialize(pb, rvalue_t(h), true));
    download_p const g(d, false);
    EXPECT_RAISES(err_noserial, curator_t::lookup(download_p::getdt()).serialize(pb, rvalue_t(g), true));
    EXPECT_EQ(0u, pb.getsize());
}

TEST(SessionTypes, InstancesAreCopiesOfTheSampleAndHandlesHaveNone) {
    ref_t const made = curator_t::lookup(tid_session).makeinstance(true);
    EXPECT_EQ(tid_session, made.getsupt());
    EXPECT_EQ(tid_session, made.getsubt());
    session_p const session(made);
    EXPECT_EQ(1u, session->resultpage);
    EXPECT_EQ("905", std8(session->dataset.npa));
    ref_t const fetch = curator_t::lookup(tid_download).makeinstance(false);
    EXPECT_EQ(tid_download, fetch.getsupt());
    EXPECT_RAISES(err_nilread, curator_t::lookup(session_p::getdt()).makeinstance(false));
    EXPECT_RAISES(err_nilread, curator_t::lookup(download_p::getdt()).makeinstance(false));
}
