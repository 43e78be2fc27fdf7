// The listing service of the tests: a service of the library's RPC on the
// loopback address that answers the database functions (rdbanswer.h) from a
// listing engine, keyed by a pass phrase. No deliverable serves these
// functions; the tests of the client's remote mode talk to this one.
#pragma once

#include <cstdint>
#include <string>

#include "adt/files/adtskt.h"
#include "adt/services/adtrpc.h"
#include "kvnensure.h"
#include "probesvc.h"
#include "rdbanswer.h"
#include "registry/adtgen.h"
#include "rpckit.h"

namespace rdbkit {

// The server of one client connection.
class listingsvr_t : public kvn::rpcsvr_t {
    KVN_IDENTITY(kvn::typeid_t(3090))

public:
    static listingsvr_t const & sample() {
        static listingsvr_t const s;
        return s;
    }
    listingsvr_t() { declare(); }
    explicit listingsvr_t(kvn::serverinfo_t const & info) : kvn::rpcsvr_t(info) { declare(); }
    listingsvr_t(listingsvr_t const &) = default;
    listingsvr_t & operator=(listingsvr_t const &) = default;
    ~listingsvr_t() noexcept(false) override { probekit::endnow(*this); }

    kvn::server_p createinstance(kvn::serverinfo_t const & info) override {
        return kvn::server_p(listingsvr_t(info), true);
    }

protected:
    bool onexecute(std::uint32_t code, kvn::union_t const & arg, kvn::union_t & result) override {
        bool const ok = answer(code, arg, result);
        ++directory().calls;
        return ok;
    }

private:
    void declare() {
        for (std::uint32_t code : {rdf_listingdate, rdf_nlistings, rdf_keycount, rdf_keymin, rdf_keysucc, rdf_dnldata,
                                   rdf_findindex, rdf_searchmin, rdf_synch, rdf_status, rdf_enquiry})
            addfunction(kvn::rpv_execute, code, kvn::tid_variant);
        addfunction(kvn::rpv_execute, rdf_version, kvn::tid_strstr);
        addfunction(kvn::rpv_execute, rdf_filesize, kvn::tid_strid);
        addfunction(kvn::rpv_execute, rdf_fileblock, kvn::tid_triple);
    }
};

// The listening service on the loopback address, a port the system
// chooses, serving the listing functions.
class listingsvc_t : public rpckit::testsvc_t {
public:
    explicit listingsvc_t(std::string const & phrase) : rpckit::testsvc_t(phrase.c_str(), listingsvr_t::getdt()) {}
    // The service's thread ends before the base's destructor runs, since
    // that thread calls the service's virtual members.
    ~listingsvc_t() noexcept(false) override { finish(); }
};

// The server class registered for the test's life.
using serverdesc_t = kvntest::ensured_t<kvn::valuedesc_t<listingsvr_t, kvn::rpcsvr_t>>;

}  // namespace rdbkit
