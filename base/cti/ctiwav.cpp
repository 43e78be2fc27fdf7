// The wave device: the list formats of commands, events, devices, formats,
// capabilities and positions, the public operations that build and post
// numbered commands, the queues and the worker loop.
#include "cti/ctiwav.h"

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

// The value is read when the list takes it: pass a temporary that lives to
// the end of the caller's expression.
rvalue_t xw(xword_t const & v) { return rvalue_t(v); }

std::uint32_t getword(variant_t const & list, std::uint32_t i) {
    xword_t w = 0;
    list.getvalueat(i, lvalue_t(w), false);
    return w;
}

bool isword(variant_t const & list, std::uint32_t i) { return list.gettypeof(i) == tid_xword; }

// The arguments of a command, one value after the other.
struct args_t {
    variant_t list;
    args_t & word(std::uint32_t v) {
        list.appendval(xw(v));
        return *this;
    }
    args_t & value(rvalue_t const & v) {
        list.appendval(v);
        return *this;
    }
};

waveid_t typeonly(wavetype_t type) {
    waveid_t id;
    id.type = type;
    return id;
}

}  // namespace

// ---- the list formats ------------------------------------------------------------

bool wavedev_t::dev2vnt(waveid_t const & device, variant_t & list) {
    variant_t out;
    hdl_t const h = reinterpret_cast<hdl_t>(device.handle);
    out.appendval(rvalue_t(h)).appendval(xw(device.devno)).appendval(xw(std::uint32_t(device.type)));
    list = out;
    return true;
}

bool wavedev_t::vnt2dev(variant_t const & list, waveid_t & device) {
    hdl_t h = nullptr;
    list.getvalueat(0, lvalue_t(h), false);
    std::uint32_t const number = getword(list, 1);
    std::uint32_t const type = getword(list, 2);
    device.handle = reinterpret_cast<std::uintptr_t>(h);
    device.devno = number;
    device.type = wavetype_t(type);
    return true;
}

bool wavedev_t::fmt2vnt(waveformat_t const & format, variant_t & list) {
    variant_t out;
    out.appendval(xw(format.codec)).appendval(xw(format.channels)).appendval(rvalue_t(format.chanlist));
    out.appendval(xw(format.validbits)).appendval(xw(format.bits)).appendval(xw(format.avgbytes));
    out.appendval(xw(format.rate)).appendval(xw(format.align));
    list = out;
    return true;
}

bool wavedev_t::vnt2fmt(variant_t const & list, waveformat_t & format) {
    if (list.getcount() < 8) return false;
    for (std::uint32_t i = 0; i < 8; ++i)
        if (list.gettypeof(i) != (i == 2 ? tid_variant : tid_xword)) return false;
    waveformat_t f;
    f.codec = getword(list, 0);
    f.channels = getword(list, 1);
    list.getvalueat(2, lvalue_t(f.chanlist), false);
    f.validbits = getword(list, 3);
    f.bits = getword(list, 4);
    f.avgbytes = getword(list, 5);
    f.rate = getword(list, 6);
    f.align = getword(list, 7);
    format = f;
    return true;
}

bool wavedev_t::pos2vnt(wavepos_t const & pos, variant_t & list) {
    if (pos.kind < wpk_midi || pos.kind > wpk_samples) KVN_RAISE(err_range);
    variant_t out;
    out.appendval(xw(pos.kind));
    if (pos.kind == wpk_smpte) {
        for (std::uint8_t b : pos.smpte) {
            word1_t const v = b;
            out.appendval(rvalue_t(v));
        }
    } else {
        out.appendval(xw(pos.value));
    }
    list = out;
    return true;
}

bool wavedev_t::vnt2pos(variant_t const & list, wavepos_t & pos) {
    if (list.getcount() < 1 || !isword(list, 0)) return false;
    std::uint32_t const kind = getword(list, 0);
    if (kind < wpk_midi || kind > wpk_samples) KVN_RAISE(err_range);
    wavepos_t p;
    p.kind = kind;
    if (kind == wpk_smpte) {
        if (list.getcount() < 6) return false;
        for (std::uint32_t i = 0; i < 5; ++i) {
            if (list.gettypeof(1 + i) != tid_word1) return false;
            word1_t v = 0;
            list.getvalueat(1 + i, lvalue_t(v), false);
            p.smpte[i] = v;
        }
    } else {
        if (list.getcount() < 2 || !isword(list, 1)) return false;
        p.value = getword(list, 1);
    }
    pos = p;
    return true;
}

bool wavedev_t::cap2vnt(wavecap_t const & cap, variant_t & list) {
    if (std::uint32_t(cap.id.type) > wvt_aux) KVN_RAISE(err_range);
    variant_t device;
    dev2vnt(cap.id, device);
    variant_t out;
    out.appendval(xw(cap.manufacturer)).appendval(xw(cap.product)).appendval(xw(cap.version));
    out.appendval(xw(cap.flags)).appendval(rvalue_t(device)).appendval(rvalue_t(cap.name));
    if (cap.id.type != wvt_aux) out.appendval(xw(cap.channels)).appendval(xw(cap.formats));
    list = out;
    return true;
}

bool wavedev_t::vnt2cap(variant_t const & list, wavecap_t & cap) {
    if (list.getcount() < 6) return false;
    for (std::uint32_t i = 0; i < 4; ++i)
        if (!isword(list, i)) return false;
    if (list.gettypeof(4) != tid_variant || list.gettypeof(5) != tid_string) return false;
    wavecap_t c;
    c.manufacturer = getword(list, 0);
    c.product = getword(list, 1);
    c.version = getword(list, 2);
    c.flags = getword(list, 3);
    variant_t device;
    list.getvalueat(4, lvalue_t(device), false);
    if (device.getcount() < 3 || device.gettypeof(0) != tid_hdl || !isword(device, 1) || !isword(device, 2))
        return false;
    vnt2dev(device, c.id);
    if (std::uint32_t(c.id.type) > wvt_aux) KVN_RAISE(err_range);
    list.getvalueat(5, lvalue_t(c.name), false);
    if (c.id.type != wvt_aux) {
        if (list.getcount() < 8 || !isword(list, 6) || !isword(list, 7)) return false;
        c.channels = getword(list, 6);
        c.formats = getword(list, 7);
    }
    cap = c;
    return true;
}

variant_t wavedev_t::makecommand(ucard_t number, waveop_t op, std::uint32_t word, waveid_t const & device,
                                 variant_t const & args) {
    variant_t dev;
    dev2vnt(device, dev);
    variant_t list;
    list.appendval(rvalue_t(number)).appendval(xw(op)).appendval(xw(word)).appendval(rvalue_t(dev));
    list.appendval(rvalue_t(args));
    return list;
}

ucard_t wavedev_t::parsecommand(variant_t const & command, waveop_t & op, std::uint32_t & word, waveid_t & device,
                                variant_t & args) {
    ucard_t number = 0;
    command.getvalueat(0, lvalue_t(number), false);
    op = waveop_t(getword(command, 1));
    word = getword(command, 2);
    variant_t dev;
    command.getvalueat(3, lvalue_t(dev), false);
    vnt2dev(dev, device);
    command.getvalueat(4, lvalue_t(args), false);
    return number;
}

bool wavedev_t::isvalid(variant_t const & command, ucard_t & number) {
    if (command.getcount() < 5) return false;
    if (command.gettypeof(0) != tid_ucard || !isword(command, 1) || !isword(command, 2) ||
        command.gettypeof(3) != tid_variant || command.gettypeof(4) != tid_variant)
        return false;
    if (getword(command, 1) >= wop_count) return false;
    // The worker reads the device list without a check: refuse one it
    // could not read rather than let the worker raise on it.
    variant_t dev;
    command.getvalueat(3, lvalue_t(dev), false);
    if (dev.getcount() < 3 || dev.gettypeof(0) != tid_hdl || !isword(dev, 1) || !isword(dev, 2)) return false;
    command.getvalueat(0, lvalue_t(number), false);
    return true;
}

waveevent_t wavedev_t::makeevent(std::uint32_t code, wavecmd_t const & id) {
    return waveevent_t(wec_message, code, id, variant_t());
}

waveevent_t wavedev_t::makeevent(std::uint32_t code, wavecmd_t const & id, variant_t const & data) {
    return waveevent_t(wec_message, code, id, data);
}

bool wavedev_t::eve2vnt(waveevent_t const & event, variant_t & list) {
    variant_t out;
    out.appendval(xw(event.code)).appendval(rvalue_t(event.data)).appendval(rvalue_t(event.cmd.cmd.cmdno));
    out.appendval(xw(event.cmd.cmd.word)).appendval(xw(event.cmd.cmd.op)).appendval(xw(event.evclass));
    list = out;
    return true;
}

bool wavedev_t::vnt2eve(variant_t const & list, waveevent_t & event) {
    std::uint32_t const code = getword(list, 0);
    variant_t data;
    list.getvalueat(1, lvalue_t(data), false);
    ucard_t number = 0;
    list.getvalueat(2, lvalue_t(number), false);
    std::uint32_t const word = getword(list, 3);
    std::uint32_t const op = getword(list, 4);
    std::uint32_t const cls = getword(list, 5);
    event.code = code;
    event.data = data;
    event.cmd.cmd.cmdno = number;
    event.cmd.cmd.word = word;
    event.cmd.cmd.op = op;
    event.evclass = waveevecl_t(cls);
    return true;
}

// ---- construction ----------------------------------------------------------------

wavedev_t const & wavedev_t::sample() {
    static wavedev_t const s;
    return s;
}

wavedev_t::wavedev_t() : wavedev_t(0, 0) {}

wavedev_t::wavedev_t(std::uint32_t stacksize, std::uint32_t waveno) : devpump_t(stacksize, waveno) {}

wavedev_t::wavedev_t(wavedev_t const & other) = default;

wavedev_t & wavedev_t::operator=(wavedev_t const & other) = default;

wavedev_t::~wavedev_t() noexcept(false) { haltworker(); }

// ---- numbering and replies --------------------------------------------------------

variant_t wavedev_t::makecommand(waveop_t op, std::uint32_t word, waveid_t const & device, variant_t const & args) {
    return makecommand(getnextcmdno(), op, word, device, args);
}

bool wavedev_t::makereply(waveop_t op, std::uint32_t word, variant_t const & args, waveid_t const & device,
                          lvalue_t const & result) {
    return replyto(wavedevcheck(op, word), result,
                   [&](ucard_t number) { return makecommand(number, op, word, device, args); });
}

// ---- the commands -------------------------------------------------------------------

bool wavedev_t::ping(std::uint32_t echo, lvalue_t const & result) {
    return makereply(wop_ping, 0, args_t().word(echo).list, waveid_t(), result);
}
bool wavedev_t::sync(std::uint32_t echo, std::uint32_t delayms, lvalue_t const & result) {
    return makereply(wop_sync, 0, args_t().word(echo).word(delayms).list, waveid_t(), result);
}
bool wavedev_t::open(std::uint32_t mode, waveformat_t const & format, waveid_t const & device,
                     lvalue_t const & result) {
    variant_t f;
    fmt2vnt(format, f);
    return makereply(wop_open, 0, args_t().word(mode).value(rvalue_t(f)).list, device, result);
}
bool wavedev_t::close(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_close, 0, variant_t(), device, result);
}
bool wavedev_t::copyin(std::uint32_t size, waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_copyin, 0, args_t().word(size).list, device, result);
}
bool wavedev_t::copyout(std::uint32_t loops, buffer_t const & data, waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_copyout, 0, args_t().word(loops).value(rvalue_t(data)).list, device, result);
}
bool wavedev_t::stopio(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_stopio, 0, variant_t(), device, result);
}
bool wavedev_t::startio(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_startio, 0, variant_t(), device, result);
}
bool wavedev_t::resetio(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_resetio, 0, variant_t(), device, result);
}
bool wavedev_t::breakio(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_breakio, 0, variant_t(), device, result);
}
bool wavedev_t::querycap(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_querycap, 0, variant_t(), device, result);
}
bool wavedev_t::querypos(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_querypos, 0, variant_t(), device, result);
}
bool wavedev_t::queryvol(std::uint32_t channel, waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_queryvol, 0, args_t().word(channel).list, device, result);
}
bool wavedev_t::querydevices(wavetype_t type, lvalue_t const & result) {
    return makereply(wop_querydevices, 0, variant_t(), typeonly(type), result);
}
bool wavedev_t::queryrate(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_queryrate, 0, variant_t(), device, result);
}
bool wavedev_t::querypitch(waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_querypitch, 0, variant_t(), device, result);
}
bool wavedev_t::updatevol(std::uint32_t channel, std::uint32_t value, waveid_t const & device,
                          lvalue_t const & result) {
    return makereply(wop_updatevol, 0, args_t().word(channel).word(value).list, device, result);
}
bool wavedev_t::updaterate(std::uint32_t value, waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_updaterate, 0, args_t().word(value).list, device, result);
}
bool wavedev_t::updatepitch(std::uint32_t value, waveid_t const & device, lvalue_t const & result) {
    return makereply(wop_updatepitch, 0, args_t().word(value).list, device, result);
}

// ---- the queues ------------------------------------------------------------------------

bool wavedev_t::postcommand(variant_t const & command, ucard_t & number) {
    ucard_t n = 0;
    if (!isvalid(command, n)) return false;
    if (!postcmdnochk(command)) return false;
    number = n;
    return true;
}

bool wavedev_t::postevent(waveevent_t const & event) {
    variant_t list;
    eve2vnt(event, list);
    return posteventlist(list);
}

bool wavedev_t::fetchevent(waveevent_t & event, bool nowait) {
    variant_t list;
    return fetcheventlist(list, nowait) && vnt2eve(list, event);
}

bool wavedev_t::fetchhint(waveevent_t & hint, bool nowait) {
    variant_t list;
    return fetchhintlist(list, nowait) && vnt2eve(list, hint);
}

// ---- the device's slots -----------------------------------------------------------------

bool wavedev_t::wavedevcheck(waveop_t, std::uint32_t) { return true; }

bool wavedev_t::wavedevproc(wavecmd_t const &, variant_t const &) { return false; }

// ---- the worker --------------------------------------------------------------------------

bool wavedev_t::runcommand(variant_t const & command, wavecmd_t & current) {
    waveop_t op = wop_none;
    std::uint32_t word = 0;
    waveid_t device;
    variant_t args;
    ucard_t const number = parsecommand(command, op, word, device, args);
    current = wavecmd_t();
    current.cmd.cmdno = number;
    current.cmd.word = word;
    current.cmd.op = op;
    current.id = device;
    if (!postevent(makeevent(wme_cmdbeg, current))) return false;
    if (!wavedevproc(current, args)) return false;
    return postevent(makeevent(wme_cmdend, current));
}

void wavedev_t::workerloop() {
    wavecmd_t current;
    bool ready = true;
    while (loopstart()) {
        if (!waveidleproc()) break;
        variant_t command;
        if (!fetchcommand(command, true)) {
            if (ready && !postevent(makeevent(wme_ready, current))) break;
            ready = false;
            // A wait of 0 goes straight back to the idle turn.
            std::uint32_t const ms = waveidlewait();
            if (ms != 0) awaitwork(period_t(double(ms), itv_millisec));
            continue;
        }
        ready = true;
        if (!runcommand(command, current)) break;
    }
}

}  // namespace kvn
