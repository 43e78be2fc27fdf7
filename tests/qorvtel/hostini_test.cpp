// The web service's and the connection server's types in the registry: the
// names, bases and comparisons of their value and handle descriptors, the
// instances they make, and the refusals of the operations they do not have.
#include <gtest/gtest.h>

#include "adt/handles/adttpl.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "hostsvc.h"
#include "hostsvr.h"
#include "net/netkit.h"

namespace {

using kvn::curator_t;
using kvn::typeid_t;

// One expected line of the registry: the id of a type's value descriptor, the id of its handle
// descriptor, and the base that the value descriptor must report.
struct row_t {
    typeid_t value;
    typeid_t handle;
    typeid_t base;
};

// The handle ids are written as plain numbers here. The end of the first test ties them to
// handle_t<...>::getdt(), so a renumbering has to change both places.
row_t const rows[] = {
    {tid_hostsvc, typeid_t(3285), kvn::tid_websvc},
    {tid_hostsvr, typeid_t(3286), kvn::tid_websvr},
};

TEST(HostTypes, EveryDescriptorIsNamedSTAndNamesItsBase) {
    for (row_t const & r : rows) {
        // Both rows run through the same checks, so the trace tells which type failed.
        SCOPED_TRACE(r.value);
        curator_t & value = curator_t::lookup(r.value);
        curator_t & handle = curator_t::lookup(r.handle);
        EXPECT_EQ("ST", netkit::text(value.gettypename()));
        EXPECT_EQ("ST", netkit::text(handle.gettypename()));
        EXPECT_EQ(r.base, value.getbt(0));
        EXPECT_EQ(kvn::tid_ref, handle.getbt(0));
        // Index 1 must give tid_none: each descriptor has exactly one base, at index 0.
        EXPECT_EQ(kvn::tid_none, value.getbt(1));
        EXPECT_EQ(kvn::tid_none, handle.getbt(1));
        EXPECT_FALSE(value.memsetable());
        EXPECT_FALSE(value.serializable());
        EXPECT_FALSE(handle.memsetable());
    }
    // Comparison is where the two types differ, so it is checked outside the loop.
    EXPECT_TRUE(curator_t::lookup(tid_hostsvc).comparable());
    EXPECT_FALSE(curator_t::lookup(tid_hostsvr).comparable());
    EXPECT_EQ(typeid_t(3285), kvn::handle_t<hostsvc_t>::getdt());
    EXPECT_EQ(typeid_t(3286), kvn::handle_t<hostsvr_t>::getdt());
}

TEST(HostTypes, ServicesCompareAsTheLibrarysServicesServersNever) {
    curator_t & svc = curator_t::lookup(tid_hostsvc);
    hostsvc_t const a, b;
    // The expected value is computed by the base class's compare, so the test holds whatever order
    // two separate services get.
    EXPECT_EQ(kvn::service_t::compare(a, b), svc.testelts(kvn::sod_increasing, &a, &b));
    EXPECT_EQ(kvn::service_t::compare(a, a), svc.testelts(kvn::sod_increasing, &a, &a));
    curator_t & svr = curator_t::lookup(tid_hostsvr);
    hostsvr_t const x;
    // Even a server compared with itself gives nd, so the result comes from the type having no
    // comparison and not from the values.
    EXPECT_TRUE(svr.testelts(kvn::sod_increasing, &x, &x).nd());
}

TEST(HostTypes, MakeInstanceCopiesTheSampleHandlesRefuse) {
    curator_t & svr = curator_t::lookup(tid_hostsvr);
    kvn::ref_t const made = svr.makeinstance(true);
    ASSERT_TRUE(made.isnotnil());
    EXPECT_EQ(tid_hostsvr, made.getsupt());
    EXPECT_EQ(tid_hostsvr, made.getsubt());
    kvn::ref_t const svc = curator_t::lookup(tid_hostsvc).makeinstance(false);
    EXPECT_EQ(tid_hostsvc, svc.getsupt());
    // 3286 is the handle descriptor of the server, whose value descriptor made an instance above.
    EXPECT_THROW(curator_t::lookup(typeid_t(3286)).makeinstance(true), kvn::error_t);
}

TEST(HostTypes, AServerNeedsTheConfigurationAsItsFirstValue) {
    kvn::serverinfo_t info;
    EXPECT_THROW(hostsvr_t{info}, kvn::error_t);
    // The list was empty until now, so this number becomes the first value: a list that isn't
    // empty is still refused when its first value is no configuration.
    info.extra += kvn::rvalue_t(kvn::xword_t(1u));
    EXPECT_THROW(hostsvr_t{info}, kvn::error_t);
    kvn::serverinfo_t good;
    kvn::config_t cfg;
    ASSERT_TRUE(cfg.addsection(netkit::s8("main"), false));
    // The server takes its limits from this entry: sessions=3 is read back below as 3u, and proxy
    // as the text 10.0.0.9.
    ASSERT_TRUE(cfg.addentry(netkit::s8("main"), netkit::s8("http"), netkit::s8("sessions=3&proxy=10.0.0.9"), true));
    good.extra += kvn::rvalue_t(cfg);
    hostsvr_t const server(good);
    EXPECT_EQ(3u, server.getmaxsessions());
    EXPECT_EQ("10.0.0.9", netkit::text(server.gettrustedproxy()));
    EXPECT_TRUE(server.getconfig() == cfg);
    // The sample is built without this configuration and so shows the default bound.
    EXPECT_EQ(hostsvr_t::defaultmaxsessions, hostsvr_t::sample().getmaxsessions());
}

TEST(HostTypes, NothingOfThemGoesIntoAPacket) {
    curator_t & svc = curator_t::lookup(tid_hostsvc);
    hostsvc_t const s;
    kvn::packetbuf_t pb;
    // For a value of its own type the refusal is a false return, not an exception.
    EXPECT_FALSE(svc.serialize(pb, kvn::rvalue_t(s), true));
    // A value of another type is refused before anything is done.
    EXPECT_THROW(svc.serialize(pb, kvn::rvalue_t(kvn::xword_t(1u)), true), kvn::error_t);
}

}  // namespace
