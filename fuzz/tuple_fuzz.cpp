// The tuple, pair and triple readers: a slot count checked against the bytes
// that remain, every slot type checked (a descriptor, a serialisable type)
// before anything is built, then the values; pairs and triples take records
// of their own slot count only.
//
// Choice modulo 3: a tuple, a pair or a triple.
#include "adt/containers/adttup.h"
#include "adt/containers/adtuni.h"
#include "adt/types/adtstr.h"
#include "readcheck.h"

using namespace kvn;
using namespace kvnread;

namespace {

std::int32_t const one = 1;

pair_t primedpair() { return pair_t(rvalue_t(one), rvalue_t(strhdl_t::init("tail", 1, 0))); }

triple_t primedtriple() {
    union_t const u{rvalue_t(one)};
    return triple_t(rvalue_t(one), rvalue_t(u), rvalue_t(xword_t(3)));
}

tuple_t primedtuple() {
    tuple_t t(4, tid_float8);
    t.seteltat(2, rvalue_t(2.5));
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    start();
    input_t const in(data, size);
    switch (in.choice % 3) {
        case 0: {
            tuple_t target = primedtuple();
            checkread(target, in.packet, in.order, [] { return primedtuple(); });
            break;
        }
        case 1: {
            pair_t target = primedpair();
            checkread(target, in.packet, in.order, [] { return primedpair(); });
            break;
        }
        default: {
            triple_t target = primedtriple();
            checkread(target, in.packet, in.order, [] { return primedtriple(); });
            break;
        }
    }
    return 0;
}

// Each kind's own records, a tuple without data, and tuples holding tuples.
std::vector<bytes_t> kvnfuzz::seeds() {
    start();
    std::vector<bytes_t> out;
    tuple_t nested(2, tid_tuple);
    nested.seteltat(1, rvalue_t(primedtuple()));
    for (byteorder_t order : {bo_native, bo_big, bo_little}) {
        out.push_back(input_t::make(order, 0, formof(primedtuple(), order)));
        out.push_back(input_t::make(order, 0, formof(nested, order)));
        out.push_back(input_t::make(order, 0, formof(tuple_t(), order)));
        out.push_back(input_t::make(order, 1, formof(primedpair(), order)));
        out.push_back(input_t::make(order, 2, formof(primedtriple(), order)));
    }
    return out;
}
