// The voice modem's worker hooks: opening and initialising the modem, the
// idle step, the wait, the frame every command runs in, recovery of a modem
// that stopped answering, closing; and the dispatch of line operations to
// their executors.
#include "adt/process/adtpss.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "cti/ctimod.h"

namespace kvn {

namespace {

constexpr std::uint32_t lf = 0x0A;

}  // namespace

void vmodem_t::dosleep(std::uint32_t ms) noexcept {
    if (ms != 0) process_t::sleep(ms);
}

// ---- opening, initialising, closing ------------------------------------------------------

bool vmodem_t::linedevinit() {
    inbuf_.clear();
    inpos_ = 0;
    hungup_ = false;
    if (!stream_.hasterminal()) return false;
    std::uint32_t const rw = acc_read | acc_write;
    if (!stream_.iscreated()) {
        if (!stream_.createopen(rw, shr_exclusive)) return false;
        setflags(vmf_created, true);
    } else if (!stream_.isopened()) {
        if (!stream_.open(rw, shr_exclusive)) return false;
        setflags(vmf_opened, true);
    }
    bool const ok = initcmd() && isfamily(info_.vendor, getvendor(), false) &&
                    isfamily(info_.chipset, getchipset(), true) && cmdsetvls(0);
    // A start that fails leaves the port as it found it, free for the next
    // device that tries it.
    if (!ok) closeterminal();
    return ok;
}

void vmodem_t::closeterminal() {
    if (getflags(vmf_created)) {
        if (stream_.close()) setflags(vmf_created, false);
    } else if (getflags(vmf_opened)) {
        if (stream_.close()) setflags(vmf_opened, false);
    }
    inbuf_.clear();
    inpos_ = 0;
}

void vmodem_t::linedevtini() {
    finicmd();
    closeterminal();
}

bool vmodem_t::readident(atcmd_t n, string_t & text) {
    std::uint32_t mask = res_ok | res_error;
    string_t reply;
    if (!outcmd(getatcmd(n), mask, reply) || mask != res_ok) return false;
    string_t const t = trimws(reply);
    std::uint32_t const len = t.getlength();
    if (len <= 2) return false;
    text = t.left(len - 2);
    return true;
}

bool vmodem_t::initcmd() {
    setflags(vmf_session, false);
    auto const ok = [this](atcmd_t n) {
        std::uint32_t mask = res_ok | res_error;
        return outcmd(getatcmd(n), mask) && mask == res_ok;
    };
    for (std::uint32_t attempt = 0; attempt < inittries; ++attempt) {
        // A DTR drop resets the modem to its stored settings (&D3).
        stream_.ioctldo(5);
        dosleep(dtrpause_.load());
        stream_.ioctldo(6);
        dosleep(dtrpause_.load());
        if (!ok(atc_reset) || !ok(atc_factory) || !ok(atc_lines)) continue;
        if (!readident(atc_getvendor, info_.vendor) || !readident(atc_getmodel, info_.chipset) ||
            !readident(atc_getrevision, info_.firmware))
            continue;
        if (!ok(atc_voice)) continue;
        info_.vendor = trimws(info_.vendor);
        info_.chipset = trimws(info_.chipset);
        info_.firmware = trimws(info_.firmware);
        return true;
    }
    return false;
}

bool vmodem_t::finicmd() {
    setflags(vmf_session, false);
    stream_.ioctldo(5);
    dosleep(dtrpause_.load());
    stream_.ioctldo(6);
    dosleep(dtrpause_.load());
    std::uint32_t mask = res_ok | res_error;
    return outcmd(getatcmd(atc_reset), mask) && mask == res_ok;
}

bool vmodem_t::unwedge() {
    if (!getflags(vmf_wedged)) return true;
    bool const ok = initcmd();
    setflags(vmf_wedged, !ok);
    postmsgevent(ok ? lme_unwedged : lme_wedged);
    return ok;
}

// ---- the idle step and the wait --------------------------------------------------------------

bool vmodem_t::lineidleproc() {
    dosorbxa();
    if (getflags(vmf_recording)) {
        writech(NUL, true);
        return true;
    }
    // What the modem said unasked: lines are dropped, shielded codes become
    // events on the way.
    std::uint32_t read = 0;
    while (read < idlereadmost && inputwaiting()) {
        std::uint32_t term = lf;
        string_t line;
        if (readln(term, line))
            read += line.getlength();
        else
            ++read;
    }
    // A line whose other end hung up has no modem on it any more.
    if (hungup_ || (!awaitinput(0) && hungup_)) setflags(vmf_wedged, true);
    // The terminal's query answers true while CTS and DSR are not both on.
    bool1_t notready = false;
    if (stream_.ioctlget(12, lvalue_t(notready)) && notready) setflags(vmf_wedged, true);
    return true;
}

void vmodem_t::wakeworker() noexcept {
    linedev_t::wakeworker();
    wake_.raise();
}

bool vmodem_t::linewaitproc(period_t const & period) {
    if (!lineidleproc()) return false;
    // While voice flows the port carries data, not answers: the worker
    // sleeps on its queue until the next command (copyin, copyout, stop)
    // instead of turning round at once.
    // The ringback timing looks at the clock at every idle step: the wait
    // ends when its next limit falls due.
    std::uint32_t const left = rbwaitleft();
    period_t const wait = left < period.getmillisec() ? period_t(double(left), itv_millisec) : period;
    if (getflags(vmf_playing | vmf_recording)) return linedev_t::linewaitproc(wait);
    // Lowered before the queue is looked at, as the line device does: a
    // command posted after the look raises it again.
    wake_.lower();
    if (hascommand() || controlpending() || inpos_ < inbuf_.size()) return true;
    // Asleep on the port and on the wake at once: a command, a control or
    // the modem's own word ends the wait.
    auto * tty = dynamic_cast<ttyterm_t *>(stream_.getterminal(true));
    if (tty != nullptr && stream_.isopened() && tty->awaitinput(wait, &wake_) != tw_hangup) return true;
    // No port to sleep on: the command queue alone.
    return linedev_t::linewaitproc(wait);
}

// ---- the command frame ------------------------------------------------------------------------

bool vmodem_t::linedevproc(linecmdi_t const & id, variant_t const & args) {
    setquit(false);
    cmdid_ = id;
    values_ = args;
    // A modem that stopped answering is brought back first; when that
    // fails the command is not carried out and gets no result.
    if (unwedge()) dispatchcmd(id.op);
    dosleep(info_.cmdpause);
    return !getquit();
}

bool vmodem_t::linedevcap(lineop_t op, std::uint32_t) { return op == lop_none || executorof(op) != nullptr; }

vmodem_t::executor_t vmodem_t::executorof(lineop_t op) noexcept {
    // One executor per operation, in the order of lineop_t; seldrop has
    // the one of selswap.
    static constexpr executor_t table[lop_count] = {
        nullptr,
        &vmodem_t::doping,
        &vmodem_t::dosync,
        &vmodem_t::doresetrelay,
        &vmodem_t::doqueryrelay,
        &vmodem_t::doresetevmask,
        &vmodem_t::doqueryevmask,
        &vmodem_t::doresetfeature,
        &vmodem_t::doqueryfeature,
        &vmodem_t::doresetperiod,
        &vmodem_t::doqueryperiod,
        &vmodem_t::doresetgain,
        &vmodem_t::doquerygain,
        &vmodem_t::doresetcodec,
        &vmodem_t::doquerycodec,
        &vmodem_t::doresetconf,
        &vmodem_t::doqueryconf,
        &vmodem_t::dodropcall,
        &vmodem_t::dohold,
        &vmodem_t::dounhold,
        &vmodem_t::dopickcall,
        &vmodem_t::doacceptcall,
        &vmodem_t::domakecall,
        &vmodem_t::docopyin,
        &vmodem_t::docopyout,
        &vmodem_t::dosendtone,
        &vmodem_t::dosendtones,
        &vmodem_t::dostop,
        &vmodem_t::doplay,
        &vmodem_t::dorecord,
        &vmodem_t::doselect,
        &vmodem_t::doselswap,
        &vmodem_t::doselswap,
        &vmodem_t::doresetreg,
        &vmodem_t::doqueryreg,
        &vmodem_t::doflashcall,
        &vmodem_t::dodialcall,
    };
    return op < lop_count ? table[op] : nullptr;
}

void vmodem_t::dispatchcmd(lineop_t op) {
    if (op == lop_none) return;
    executor_t const run = executorof(op);
    if (run == nullptr) {
        dounsupported();
        return;
    }
    (this->*run)();
}

// ---- the executors ---------------------------------------------------------------------------

void vmodem_t::doping() {
    std::uint32_t const id = getwordparam(0);
    if (id == lid_none) {
        postmsgevent(lme_pingok);
        postsuccess();
        return;
    }
    string_t const * text = id == lid_vendor     ? &info_.vendor
                            : id == lid_chipset  ? &info_.chipset
                            : id == lid_firmware ? &info_.firmware
                                                 : nullptr;
    if (text == nullptr) {
        postfailure();
        return;
    }
    variant_t answer;
    xword_t const which = id;
    answer.appendval(rvalue_t(which)).appendval(rvalue_t(*text));
    postmsgevent(lme_pingok, answer);
    postsuccess();
}

void vmodem_t::dosync() {
    std::uint32_t const echo = getwordparam(0), delay = getwordparam(1);
    dosleep(delay);
    postmsgevent(lme_syncok, words({echo, delay}));
    postsuccess();
}

void vmodem_t::doresetrelay() {
    if (cmdsetvls(rly2vls(getwordparam(0))))
        postsuccess();
    else
        postfailure();
}

void vmodem_t::doqueryrelay() {
    std::uint32_t vls = 0;
    if (!cmdgetvls(vls)) {
        postfailure();
        return;
    }
    variant_t answer;
    xword_t const mask = vls2rly(vls);
    answer.appendval(rvalue_t(mask));
    postsuccess(answer);
}

void vmodem_t::doresetreg() {
    std::uint32_t const reg = getwordparam(0), value = getwordparam(1);
    string_t const head(getatcmd(atc_sreg), formatdec(reg, gettoken(atk_equals)));
    cmdsetv(true, head, value);
}

void vmodem_t::doqueryreg() {
    std::uint32_t const reg = getwordparam(0);
    string_t line(getatcmd(atc_sreg), formatdec(reg, gettoken(atk_query)));
    line.append(gettoken(atk_cr));
    std::uint32_t end = string_t::npos, value = 0;
    if (cmdgetv(true, line, 0, end, value)) postsuccess(words({reg, value}));
}

void vmodem_t::dounsupported() { postmsgevent(lme_unkcmd); }

}  // namespace kvn
