// The phone-line functions' readers on whatever value a peer sends, read as
// the RPC layer reads an argument or a result: the server's decoding of each
// function's argument into its own line, and the client's unpacking of the
// line records. Nothing raises; an unpacking that succeeds saw the whole
// shape; every answer the server gives to a record query unpacks again.
//
// Head: byte 0 the function (an index into the codes). The rest is one
// serialised union.
#include <memory>
#include <string>

#include "adt/services/adtrpc.h"
#include "adt/types/adterr.h"
#include "dbautl.h"
#include "fuzzkit.h"
#include "net/netcgi.h"
#include "rdbrpc.h"
#include "rphcli.h"
#include "rphsvr.h"

using namespace kvn;
using kvnfuzz::require;

namespace {

constexpr std::size_t headsize = 1;

std::uint32_t const codes[] = {
    rph_isready,    rph_isbcasting,    rph_islocalno, rph_hassupdev, rph_getrundemo, rph_getvolume,   rph_getstate,
    rph_getdevname, rph_setdevinfo,    rph_setenv,    rph_stopphone, rph_pausephone, rph_resumephone, rph_sendbcast,
    rph_perform,    rph_performparams, rph_onestep,   rph_polldev,   rph_doxform,    rph_startphone,  40};

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// A home of the harness's own, so that the line's media folder lies below it.
void home() {
    static bool const made = [] {
        std::string const dir = kvnfuzz::scratchfolder("rphrpc");
        kvnfuzz::putfile(dir + "/qorvtel.cfg",
                         "section main\r\n{\r\n   entry path\r\n   {\r\n      base=\r\n   }\r\n"
                         "   entry http\r\n   {\r\n      host=qa.example.net\r\n   }\r\n}\r\n");
        sethomepath(path_t(s8(dir.c_str()), false));
        return true;
    }();
    (void)made;
}

rphserver_t & server() {
    static rphserver_t * const s = new rphserver_t();
    return *s;
}

void unwrapall(union_t const & u) {
    telvol_t vol{};
    litelca_t state;
    lcadata_t lca;
    variant_t list;
    bool const islist = rdbrpc::aslist(u, list);
    if (rphclient_t::unwrap(u, vol)) require(islist && list.getcount() >= 5, "a volume unpacked from a short list");
    if (rphclient_t::unwrap(u, state)) require(islist && list.getcount() >= 10, "a state unpacked from a short list");
    if (rphclient_t::unwrap(u, lca)) require(islist && list.getcount() >= 4, "an area unpacked from a short list");
}

// A scan looks for modems on the serial ports: the harness never asks for one.
bool asksascan(std::uint32_t code, union_t const & u) {
    if (code != rph_setenv) return false;
    variant_t list;
    bool1_t scan = false;
    return rdbrpc::aslist(u, list) && rdbrpc::getitem(list, 2, lvalue_t(scan)) && scan;
}

void answerasserver(std::uint32_t code, union_t const & u) {
    if (asksascan(code, u)) return;
    union_t result;
    bool ok = false;
    try {
        ok = server().execute(code, u, result);
    } catch (kvn::error_t const &) {
        kvnfuzz::broken("the server's decoding raised");
    }
    if (!ok) {
        require(!result.hasdata(), "a failed request left an answer");
        return;
    }
    if (code == rph_getvolume) {
        telvol_t vol{};
        require(rphclient_t::unwrap(result, vol), "the volume answer does not unpack");
    }
    if (code == rph_getstate) {
        litelca_t state;
        require(rphclient_t::unwrap(result, state), "the state answer does not unpack");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize) return 0;
    home();
    std::uint32_t const code = codes[data[0] % (sizeof codes / sizeof codes[0])];
    packetbuf_t body(bo_big, true);
    if (size > headsize) body.loadfrom(data + headsize, std::uint32_t(size - headsize));
    std::uint32_t pos = 0;
    union_t u;
    if (!rpcwire_t::readunion(body, pos, rpcwire_t::defaultmaxnesting, u)) return 0;
    unwrapall(u);
    answerasserver(code, u);
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    auto seed = [](std::uint32_t index, union_t const & u) {
        bytes_t out = {std::uint8_t(index)};
        bytes_t const body = packed(bo_big, [&](packetbuf_t & pb) { return u.serialize(pb, true); });
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto listof = [](variant_t const & v) { return union_t(rvalue_t(v)); };
    std::vector<bytes_t> all;
    all.push_back(seed(0, union_t(rvalue_t(xword_t(0u)))));
    all.push_back(seed(2, union_t(rvalue_t(s8("5551234")))));
    variant_t env;
    lcadata_t lca;
    lca.city = s8("Springfield");
    env += rvalue_t(rphclient_t::wrap(lca));
    env += rvalue_t(cgienv_t());
    env += rvalue_t(bool1_t(false));
    all.push_back(seed(9, listof(env)));
    variant_t bcast;
    bcast += rvalue_t(bool1_t(true));
    bcast += rvalue_t(s8("5551234"));
    bcast += rvalue_t(variant_t());
    all.push_back(seed(13, listof(bcast)));
    variant_t xform;
    xform += rvalue_t(s8("5551234"));
    xform += rvalue_t(bool1_t(true));
    all.push_back(seed(18, listof(xform)));
    all.push_back(seed(6, rphclient_t::wrap(litelca_t())));
    all.push_back(seed(5, rphclient_t::wrap(telvol_t{true, 1, 2, 3, 4})));
    return all;
}
