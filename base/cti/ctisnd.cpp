// The sound device: one executor per wave operation on the system layer's
// wave bodies, and the list of buffers handed to devices, each reported
// with the command that queued it once its device is done with it.
#include <chrono>

#include "adt/process/adtpss.h"
#include "adt/system/adtthd.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "cti/ctiwav.h"

namespace kvn {

namespace {

bool isvolchannel(std::uint32_t selector) {
    return selector == wavebody_t::chan_left || selector == wavebody_t::chan_right;
}

heap_t & workerheap() {
    heap_t * heap = thread_t::osgetlocal();
    if (heap == nullptr) KVN_RAISE(err_state);
    return *heap;
}

}  // namespace

sounddev_t const & sounddev_t::sample() {
    static sounddev_t const s;
    return s;
}

sounddev_t::sounddev_t() : sounddev_t(0, 0) {}

sounddev_t::sounddev_t(std::uint32_t stacksize, std::uint32_t waveno) : wavedev_t(stacksize, waveno) {}

sounddev_t::sounddev_t(sounddev_t const & other)
    : wavedev_t(other),
      args_(other.args_),
      current_(other.current_),
      flags_(other.flags_),
      tinilimit_(other.tinilimit_) {}

sounddev_t & sounddev_t::operator=(sounddev_t const & other) {
    if (this == &other) return *this;
    wavedev_t::operator=(other);
    args_ = other.args_;
    current_ = other.current_;
    flags_ = other.flags_;
    tinilimit_ = other.tinilimit_;
    return *this;
}

sounddev_t::~sounddev_t() noexcept(false) { haltworker(); }

// ---- arguments and messages ------------------------------------------------------

std::uint32_t sounddev_t::getwordparam(std::uint32_t i) const {
    xword_t w = 0;
    args_.getvalueat(i, lvalue_t(w), false);
    return w;
}

buffer_t sounddev_t::getbufparam(std::uint32_t i) const {
    buffer_t b;
    args_.getvalueat(i, lvalue_t(b), false);
    return b;
}

variant_t sounddev_t::getvntparam(std::uint32_t i) const {
    variant_t v;
    args_.getvalueat(i, lvalue_t(v), false);
    return v;
}

bool sounddev_t::postmsgevent(std::uint32_t code) { return postmsgevent(current_, code, variant_t()); }

bool sounddev_t::postmsgevent(std::uint32_t code, variant_t const & data) { return postmsgevent(current_, code, data); }

bool sounddev_t::postmsgevent(wavecmd_t const & id, std::uint32_t code) { return postmsgevent(id, code, variant_t()); }

bool sounddev_t::postmsgevent(wavecmd_t const & id, std::uint32_t code, variant_t const & data) {
    return postevent(makeevent(code, id, data));
}

bool sounddev_t::outcome(bool ok, variant_t const & data) { return ok ? postsuccess(data) : postfailure(); }

void sounddev_t::dosleep(std::uint32_t ms) {
    if (ms != 0) process_t::sleep(ms);
}

// ---- the pending list ------------------------------------------------------------

void sounddev_t::enlist(waveblock_t * block, waveid_t const & device) {
    pendbuf_t entry;
    entry.block = block;
    entry.device = device;
    pending_.push_back(entry);
    if (pending_.size() == 1) cursor_ = 0;
    pendcount_.store(std::uint32_t(pending_.size()));
}

void sounddev_t::delist() {
    if (pending_.empty()) return;
    pending_.erase(pending_.begin() + std::ptrdiff_t(cursor_));
    if (cursor_ >= pending_.size()) cursor_ = 0;
    pendcount_.store(std::uint32_t(pending_.size()));
}

bool sounddev_t::waveidleproc() {
    if (pending_.empty()) return true;
    waveblock_t * block = pending_[cursor_].block;
    if (block == nullptr) return false;
    wavecmd_t queued;
    buffer_t data;
    if (wavebody_t::osunprepare(workerheap(), block, queued, data)) {
        delist();
        variant_t list;
        list.appendval(rvalue_t(data));
        return postmsgevent(queued, wme_cmdsucc, list);
    }
    cursor_ = (cursor_ + 1) % pending_.size();
    return true;
}

std::uint32_t sounddev_t::waveidlewait() { return pending_.empty() ? idletimeoutms : pendingpollms; }

void sounddev_t::reclaimdone() {
    cursor_ = 0;
    while (cursor_ < pending_.size()) {
        waveblock_t * block = pending_[cursor_].block;
        wavecmd_t queued;
        buffer_t data;
        if (block == nullptr || wavebody_t::osunprepare(workerheap(), block, queued, data)) {
            pending_.erase(pending_.begin() + std::ptrdiff_t(cursor_));
            continue;
        }
        ++cursor_;
    }
    cursor_ = 0;
    pendcount_.store(std::uint32_t(pending_.size()));
}

void sounddev_t::wavedevtini() {
    // Buffers still out are taken back as their devices finish them. A
    // device stopped with buffers out would never finish them, so after a
    // bound each device with a buffer out is reset, which finishes them at
    // once; a buffer that even the reset leaves out is abandoned rather
    // than hang the end of the worker.
    using clock = std::chrono::steady_clock;
    auto const limit = clock::now() + std::chrono::milliseconds(tinilimit_);
    bool reset = false;
    for (;;) {
        reclaimdone();
        if (pending_.empty()) return;
        if (reset) return;
        if (clock::now() >= limit) {
            for (pendbuf_t const & entry : pending_) wavebody_t::osresetio(entry.device);
            reset = true;
            continue;
        }
        dosleep(pendingpollms);
    }
}

// ---- the executors -----------------------------------------------------------------

bool sounddev_t::wavedevproc(wavecmd_t const & id, variant_t const & args) {
    current_ = id;
    args_ = args;
    setquit(false);
    try {
        switch (id.cmd.op) {
            case wop_none:
                break;
            case wop_ping:
                doping();
                break;
            case wop_sync:
                dosync();
                break;
            case wop_open:
                doopen();
                break;
            case wop_close:
                doclose();
                break;
            case wop_copyin:
                docopyin();
                break;
            case wop_copyout:
                docopyout();
                break;
            case wop_stopio:
                dostopio();
                break;
            case wop_startio:
                dostartio();
                break;
            case wop_resetio:
                doresetio();
                break;
            case wop_breakio:
                dobreakio();
                break;
            case wop_querycap:
                doquerycap();
                break;
            case wop_querypos:
                doquerypos();
                break;
            case wop_queryvol:
                doqueryvol();
                break;
            case wop_querydevices:
                doquerydevs();
                break;
            case wop_queryrate:
                doqueryrate();
                break;
            case wop_querypitch:
                doquerypitch();
                break;
            case wop_updatevol:
                doupdatevol();
                break;
            case wop_updaterate:
                doupdaterate();
                break;
            case wop_updatepitch:
                doupdatepitch();
                break;
            default:
                dounsupported();
                break;
        }
    } catch (error_t const &) {
        // Arguments missing or of the wrong type: the command fails, the
        // worker goes on.
        postfailure();
    }
    return !getquit();
}

void sounddev_t::doping() {
    postmsgevent(wme_pingok, args_);
    postsuccess();
}

void sounddev_t::dosync() {
    std::uint32_t const echo = getwordparam(0);
    std::uint32_t const delay = getwordparam(1);
    dosleep(delay);
    postmsgevent(wme_syncok, words({echo, delay}));
    postsuccess();
}

void sounddev_t::doopen() {
    std::uint32_t const mode = getwordparam(0);
    waveformat_t format;
    if (!vnt2fmt(getvntparam(1), format)) {
        postfailure();
        return;
    }
    if (format.codec < wcd_pcm || format.codec > wcd_adpcm || format.channels != format.chanlist.getcount()) {
        postfailure();
        return;
    }
    if (device().type == wvt_aux) {
        postsuccess();
        return;
    }
    if (device().type != wvt_input && device().type != wvt_output) {
        postfailure();
        return;
    }
    if (!wavebody_t::osopen(format, mode, current_.id)) {
        postfailure();
        return;
    }
    // The opened device goes back with the success, so that the caller
    // can name it in the commands that follow.
    variant_t opened;
    dev2vnt(current_.id, opened);
    variant_t data;
    data.appendval(rvalue_t(opened));
    postsuccess(data);
}

void sounddev_t::doclose() {
    waveid_t const & dev = device();
    if (dev.type == wvt_aux) {
        postsuccess();
        return;
    }
    if (dev.type == wvt_input) wavebody_t::osstopio(dev);
    if (dev.type == wvt_input || dev.type == wvt_output) wavebody_t::osresetio(dev);
    // The reset finished this device's buffers: report them now, as the
    // idle turn would, since a device with buffers out does not close.
    std::size_t i = 0;
    while (i < pending_.size()) {
        pendbuf_t const entry = pending_[i];
        wavecmd_t queued;
        buffer_t data;
        if (entry.device.handle == dev.handle && entry.device.type == dev.type && entry.block != nullptr) {
            waveblock_t * block = entry.block;
            if (wavebody_t::osunprepare(workerheap(), block, queued, data)) {
                cursor_ = i;
                delist();
                variant_t list;
                list.appendval(rvalue_t(data));
                postmsgevent(queued, wme_cmdsucc, list);
                continue;
            }
        }
        ++i;
    }
    if (!pending_.empty() && cursor_ >= pending_.size()) cursor_ = 0;
    outcome(wavebody_t::osclose(dev));
}

void sounddev_t::docopyin() {
    std::uint32_t const size = getwordparam(0);
    waveblock_t * block = nullptr;
    if (device().type != wvt_input || !wavebody_t::oscopyin(current_, workerheap(), block, buffer_t(size))) {
        postfailure();
        return;
    }
    enlist(block, device());
}

void sounddev_t::docopyout() {
    std::uint32_t const loops = getwordparam(0);
    buffer_t const data = getbufparam(1);
    waveblock_t * block = nullptr;
    if (device().type != wvt_output || !wavebody_t::oscopyout(loops, current_, workerheap(), block, data)) {
        postfailure();
        return;
    }
    enlist(block, device());
}

void sounddev_t::dostopio() { outcome(device().type != wvt_aux && wavebody_t::osstopio(device())); }

void sounddev_t::dostartio() { outcome(device().type != wvt_aux && wavebody_t::osstartio(device())); }

void sounddev_t::doresetio() { outcome(device().type != wvt_aux && wavebody_t::osresetio(device())); }

void sounddev_t::dobreakio() {
    if (device().type == wvt_input) {
        postsuccess();
        return;
    }
    outcome(device().type == wvt_output && wavebody_t::osbreakio(device()));
}

void sounddev_t::doquerycap() {
    wavecap_t cap;
    variant_t list;
    if (std::uint32_t(device().type) > wvt_aux || !wavebody_t::osquerycap(device(), cap)) {
        postfailure();
        return;
    }
    cap.id.type = device().type;
    cap2vnt(cap, list);
    postsuccess(list);
}

void sounddev_t::doquerypos() {
    wavepos_t pos;
    variant_t list;
    if (!wavebody_t::osquerypos(device(), pos) || pos.kind < wpk_midi || pos.kind > wpk_samples) {
        postfailure();
        return;
    }
    pos2vnt(pos, list);
    postsuccess(list);
}

void sounddev_t::doqueryvol() {
    std::uint32_t const selector = getwordparam(0);
    std::uint32_t value = 0;
    bool const ok = (device().type == wvt_output || device().type == wvt_aux) && isvolchannel(selector) &&
                    wavebody_t::osqueryvol(device(), selector, value);
    outcome(ok, words({value}));
}

void sounddev_t::doquerydevs() {
    std::uint32_t count = 0;
    bool const ok = std::uint32_t(device().type) <= wvt_aux && wavebody_t::osquerydevs(device().type, count);
    outcome(ok, words({count}));
}

void sounddev_t::doqueryrate() {
    std::uint32_t value = 0;
    bool const ok = device().type == wvt_output && wavebody_t::osqueryrate(device(), value);
    outcome(ok, words({value}));
}

void sounddev_t::doquerypitch() {
    std::uint32_t value = 0;
    bool const ok = device().type == wvt_output && wavebody_t::osquerypitch(device(), value);
    outcome(ok, words({value}));
}

void sounddev_t::doupdatevol() {
    std::uint32_t const selector = getwordparam(0);
    std::uint32_t const value = getwordparam(1);
    bool const ok = (device().type == wvt_output || device().type == wvt_aux) && isvolchannel(selector) &&
                    wavebody_t::osupdatevol(device(), selector, value);
    outcome(ok, words({selector, value}));
}

void sounddev_t::doupdaterate() {
    std::uint32_t const value = getwordparam(0);
    outcome(device().type == wvt_output && wavebody_t::osupdaterate(device(), value), words({value}));
}

void sounddev_t::doupdatepitch() {
    std::uint32_t const value = getwordparam(0);
    outcome(device().type == wvt_output && wavebody_t::osupdatepitch(device(), value), words({value}));
}

}  // namespace kvn
