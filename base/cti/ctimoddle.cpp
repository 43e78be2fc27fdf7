// The voice modem's shielded event codes: each code of the data stream
// becomes its line event; rings and ringbacks are counted, a DTMF digit is
// reported once per tone, caller-identification packets are collected, and
// the ringback after a dial is timed.
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "cti/ctimod.h"

namespace kvn {

namespace {

variant_t one(rvalue_t const & v) {
    variant_t list;
    list.appendval(v);
    return list;
}

variant_t oneword(std::uint32_t w) {
    xword_t const x = w;
    return one(rvalue_t(x));
}

// A code that posts one device event, and whether it ends the ringback
// timing.
struct devcode_t {
    char code;
    std::uint32_t bit;
    bool clearsrb;
};
constexpr devcode_t devcodes[] = {
    {'a', lde_faxans, true},   {'m', lde_faxans, true},   {'b', lde_busy, true},     {'c', lde_faxin, false},
    {'d', lde_dialtone, true}, {'e', lde_datain, false},  {'f', lde_dataans, true},  {'h', lde_lponhk, false},
    {'o', lde_rxorun, false},  {'p', lde_xponhk, false},  {'q', lde_preeom, false},  {'s', lde_prehup, false},
    {'u', lde_txurun, false},  {'H', lde_lpoffhk, false}, {'I', lde_lcintr, false},  {'J', lde_sits, false},
    {'L', lde_lcpolr, false},  {'O', lde_rgba, true},     {'P', lde_xpoffhk, false},
};

// A code that posts one extension event, with a value for some.
struct extcode_t {
    char code;
    std::uint32_t event;
    bool hasvalue;
    std::uint32_t value;
};
constexpr extcode_t extcodes[] = {
    {'$', lxe_bong, false, 0},    {'g', lxe_cidcw, false, 0},   {'w', lxe_callw, false, 0},
    {'T', lxe_tmark, false, 0},   {'M', lxe_pktctl, true, 0},   {'W', lxe_pktctl, true, 1},
    {'F', lxe_pktctl, true, 2},   {'U', lxe_pktctl, true, 3},   {'G', lxe_pktctl, true, 4},
    {'Q', lxe_pktctl, true, 5},   {'S', lxe_pktctl, true, 6},   {'t', lxe_bautdd, false, 0},
    {'n', lxe_edttdd, false, 0},  {'E', lxe_bhlcvd, true, 0},   {'v', lxe_bhlcvd, true, 1},
    {'V', lxe_bhlcvd, true, 2},   {'i', lxe_stutdt, false, 0},  {'K', lxe_reorder, false, 0},
    {'N', lxe_v21ch2f, false, 0}, {'@', lxe_castone, false, 0}, {'Y', lxe_lostdata, false, 0},
};

bool isdtmfcode(std::uint32_t c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'D') || c == '*' || c == '#';
}

// Milliseconds from when to now; all ones for a time out of reach.
std::uint32_t msince(date_t const & when) { return date_t::getnow(false).subpastdate(when, itv_millisec); }

}  // namespace

bool vmodem_t::isringing() const { return msince(info_.lastring) <= info_.ringgap; }

void vmodem_t::acceptdle(std::uint32_t code, std::uint32_t position) {
    if (code < 3 || code > 126) {
        acceptdlex(code, position);
        return;
    }
    if (code == ETX) {
        // The first end-of-data code ends the voice data; a later one is
        // part of what follows and leaves the end where it was.
        if (getflags(vmf_etxseen)) return;
        setflags(vmf_etxseen, true);
        info_.etxpos = position;
        return;
    }
    if (isdtmfcode(code)) {
        bool report = true;
        if (!getflags(vmf_dtmfon)) {
            postdevevent(lde_dtmfb);
            setflags(vmf_dtmfon, true);
        } else if (code == info_.lastdtmf) {
            // A digit repeated within one tone is reported once.
            report = false;
        }
        if (report) {
            tone_t t;
            t.setdigit(code, charwidth(), 0);
            postdevevent(lde_dtmfr, one(rvalue_t(t)));
            info_.lastdtmf = code;
        }
        return;
    }
    switch (code) {
        case '/':
            postdevevent(lde_dtmfb);
            setflags(vmf_dtmfon, true);
            return;
        case '~':
            postdevevent(lde_dtmfe);
            setflags(vmf_dtmfon, false);
            info_.lastdtmf = 0;
            return;
        case 'X':
            info_.packet.empty();
            setflags(vmf_inpacket, true);
            postdevevent(lde_cedrb);
            return;
        case '.':
            postdevevent(lde_cedre, one(rvalue_t(info_.packet)));
            setflags(vmf_inpacket, false);
            return;
        case 'R':
        case 'r': {
            info_.ringcount = isringing() ? info_.ringcount + 1 : 1;
            postdevevent(code == 'R' ? lde_ring : lde_ringback, oneword(info_.ringcount));
            info_.lastring = date_t::getnow(false);
            if (code == 'r') dosorbga(info_.lastring);
            return;
        }
        default:
            break;
    }
    for (devcode_t const & d : devcodes) {
        if (std::uint32_t(static_cast<unsigned char>(d.code)) != code) continue;
        postdevevent(d.bit);
        if (d.clearsrb) doclrbxa();
        return;
    }
    acceptdlex(code, position);
}

void vmodem_t::acceptdlex(std::uint32_t code, std::uint32_t) {
    for (extcode_t const & e : extcodes) {
        if (std::uint32_t(static_cast<unsigned char>(e.code)) != code) continue;
        if (e.hasvalue)
            postextevent(e.event, oneword(e.value));
        else
            postextevent(e.event);
        return;
    }
    std::uint32_t const w = charwidth();
    postdevevent(lde_unknown, one(rvalue_t(string_t(w, 1, code & getwdmask(w)))));
}

// ---- the event-report mask ---------------------------------------------------------------

namespace {

// The device-event bits that one "+VEM" bit stands for.
struct vembit_t {
    std::uint32_t devbits;
    std::uint32_t vembit;
};
constexpr vembit_t vembits[] = {
    {lde_cedrb | lde_cedrr | lde_cedre, 0x80000000u},
    {lde_dring, 0x20000000u},
    {lde_ring, 0x10000000u},
    {lde_dtmfb | lde_dtmfr | lde_dtmfe, 0x8000000u},
    {lde_rxorun, 0x4000000u},
    {lde_faxin, 0x2000000u},
    {lde_datain, 0x1000000u},
    {lde_lponhk | lde_lpoffhk, 0x800000u},
    {lde_prehup, 0x400000u},
    {lde_preeom, 0x200000u},
    {lde_lcintr, 0x40000u},
    {lde_lcpolr, 0x20000u},
    {lde_ringback, 0x2000u},
    {lde_busy, 0x1000u},
    {lde_dialtone, 0x800u},
    {lde_txurun, 0x100u},
    {lde_xponhk | lde_xpoffhk, 0x80u},
    {lde_faxans, 0x40u},
    {lde_dataans, 0x20u},
};

}  // namespace

std::uint32_t vmodem_t::dev2vem(std::uint32_t devmask) noexcept {
    std::uint32_t vem = 0;
    for (vembit_t const & b : vembits)
        if ((devmask & b.devbits) != 0) vem |= b.vembit;
    return vem;
}

std::uint32_t vmodem_t::vem2dev(std::uint32_t vemmask) noexcept {
    std::uint32_t dev = 0;
    for (vembit_t const & b : vembits)
        if ((vemmask & b.vembit) != 0) dev |= b.devbits;
    return dev;
}

// ---- ringback timing ---------------------------------------------------------------------------

void vmodem_t::doclrbxa() noexcept { setflags(vmf_rbarmed | vmf_rbwaitfirst | vmf_rbwaitend, false); }

void vmodem_t::dosorbna(date_t const & now) noexcept {
    setflags(vmf_rbarmed | vmf_rbwaitfirst, true);
    info_.rbtime = now;
}

void vmodem_t::dosorbga(date_t const & when) noexcept {
    if (!getflags(vmf_rbarmed)) return;
    setflagsonoff(vmf_rbwaitend, vmf_rbwaitfirst);
    info_.rbtime = when;
}

std::uint32_t vmodem_t::rbwaitleft() const {
    std::uint32_t limit = 0;
    if (getflags(vmf_rbwaitfirst))
        limit = info_.rbfirst;
    else if (getflags(vmf_rbwaitend))
        limit = info_.rbend;
    else
        return 0xFFFFFFFFu;
    std::uint32_t const ms = msince(info_.rbtime);
    return ms >= limit ? 0 : limit - ms;
}

void vmodem_t::dosorbxa() {
    if (!getflags(vmf_rbarmed | vmf_rbwaitfirst | vmf_rbwaitend)) return;
    std::uint32_t const ms = msince(info_.rbtime);
    if (getflags(vmf_rbwaitfirst) && ms >= info_.rbfirst) {
        postdevevent(lde_sorbxa, oneword(6));
        setflags(vmf_rbwaitfirst, false);
    } else if (getflags(vmf_rbwaitend) && ms >= info_.rbend) {
        postdevevent(lde_sorbxa, oneword(7));
        doclrbxa();
    }
}

}  // namespace kvn
