// The create, open and statistics records of tables taken from a tuple read
// from a packet. A record takes a tuple of exactly its slot types (and, for
// the create record, orders of 0, 1 or 2) and then gives back the same
// tuple; any other tuple leaves it exactly as it was.
#include <vector>

#include "adt/containers/adttup.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "pod/podtbn.h"

using namespace kvn;
using kvnfuzz::require;

namespace {

tablecinfo_t primedc() {
    tablecinfo_t c;
    c.rankadd = 1;
    c.cacheadd = 2;
    c.sharemode = 3;
    c.nodetid = tid_tblnodex;
    c.keyorder = 2;
    c.valueorder = 1;
    return c;
}

tableoinfo_t primedo() {
    tableoinfo_t o;
    o.location = 0x1234567890ull;
    o.cachereq = 9;
    o.sharemode = 4;
    o.writable = true;
    return o;
}

tableinfo_t primedi() {
    tableinfo_t i;
    for (std::uint32_t k = 0; k < tableinfo_t::nwords; ++k) i.setword(k, 50 + k);
    i.times.setcreatednow();
    return i;
}

// Each record kind: taken from the tuple, then written back.
template <class R>
void check(tuple_t const & t, R const & primed) {
    R r = primed;
    bool ok = false;
    try {
        ok = r.fromtuple(t);
    } catch (kvn::error_t const &) {
        kvnfuzz::finding("a record raised on a tuple");
    }
    tuple_t const back = r.totuple();
    if (!ok) {
        require(back == primed.totuple(), "a refused tuple changed the record");
        return;
    }
    require(back == t, "a record gives back another tuple than it took");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    kvnfuzz::fuzzinput_t const in(data, size, 2);
    tuple_t t;
    std::uint32_t pos = 0;
    try {
        if (!t.deserialize(in.packet(), pos)) return 0;
    } catch (kvn::error_t const &) {
        return 0;
    }
    check(t, primedc());
    check(t, primedo());
    check(t, primedi());
    tablecinfo_t c = primedc();
    if (c.fromtuple(t)) require(c.keyorder <= 2 && c.valueorder <= 2, "a create record took an order out of range");
    return 0;
}

// The tuple forms of each record, in each order.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : kvnfuzz::orders) {
        for (tuple_t const & t : {primedc().totuple(), primedo().totuple(), primedi().totuple()}) {
            bytes_t const form = packed(order, [&](packetbuf_t & pb) { return t.serialize(pb, true); });
            out.push_back(fuzzinput_t::make(order, 0, {}, form));
        }
    }
    return out;
}
