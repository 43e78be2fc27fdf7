// The handle record: the actual type, the declared type, the flags and the
// object. Both numbers come from outside and are checked before anything is
// built: registered, serialisable, the actual type the declared one or
// derived from it and, for a typed handle, the declared type its class or
// derived from it. Records nest (a handle holding a handle, a union, ...)
// only so deep.
//
// Head: the handle read (ref_t, or one of the typed handles of a menu).
#include "adt/containers/adtoid.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/handles/adtcbk.h"
#include "adt/handles/adtref.h"
#include "adt/handles/adttpl.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtstr.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 3;

// ref_t itself, then the handles of these classes and plain types.
typeid_t const menu[] = {
    tid_ref,      tid_ref_p,     tid_bool1_p,  tid_int4_p,      tid_xfloat_p, tid_card_p,     tid_string_p,
    tid_buffer_p, tid_union_p,   tid_period_p, tid_oid_p,       tid_stdcbk_p, tid_callback_p, tid_pos_p,
    tid_bias_p,   tid_counter_p, tid_pospos_p, tid_packetbuf_p, tid_spoff_p,
};
constexpr std::uint32_t menusize = sizeof menu / sizeof menu[0];

std::uint32_t indexof(typeid_t t) {
    for (std::uint32_t i = 0; i < menusize; ++i)
        if (menu[i] == t) return i;
    return 0;
}

// One record, written by a handle of the given kind.
template <class P>
bytes_t recordof(byteorder_t order, P const & h) {
    return packed(order, [&h](packetbuf_t & pb) { return h.serialize(pb, true); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, headsize);
    // Through the descriptor: the handle's own deserialize, no packet
    // buffer step in between.
    checkreads(value(menu[in.choice(0) % menusize]), in.packet(), in.pos());
    return 0;
}

// Records of real handles for each kind of the menu (nil, holding a value
// of their class, holding a value of a derived class, a handle inside a
// handle), in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    auto add = [&out](byteorder_t order, typeid_t kind, bytes_t const & packet) {
        out.push_back(fuzzinput_t::make(order, 0, {static_cast<unsigned char>(indexof(kind))}, packet));
    };
    for (byteorder_t order : orders) {
        for (std::uint32_t i = 0; i < menusize; ++i) {
            add(order, menu[i], serialised(menu[i], order, true));
            add(order, menu[i], serialised(menu[i], order, false));
        }
        string_t const text = strhdl_t::init("held", 1, 0);
        ref_t const inner = string_p(text, false);
        stdcbk_t const cb;
        add(order, tid_ref, recordof(order, ref_p(inner, true)));
        add(order, tid_ref_p, recordof(order, ref_p(ref_p(inner, false), false)));
        add(order, tid_buffer_p, recordof(order, buffer_p(text, false)));
        add(order, tid_callback_p, recordof(order, callback_p(cb, true)));
        add(order, tid_union_p, recordof(order, union_p(union_t(static_cast<rvalue_t>(text)), false)));
        add(order, tid_bool1_p, recordof(order, bool1_p(true, false)));
    }
    return out;
}
