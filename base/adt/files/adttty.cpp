// The serial-port terminal: the port's path from its setting, the settings
// turned into the platform's raw mode, chunked transfers with the stream
// counters, the modem lines and the port's own controls.
#include "adt/files/adttty.h"

#include <string>
#include <utility>

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

// ---- settings ----------------------------------------------------------------

ttyinfo_t::parity_t ttyinfo_t::getparity() const noexcept {
    // The flag bits 0x100 and 0x200 share the word, so they are masked off first: 0x302 gives 2,
    // even. These numbers are not those of parity_t, where odd is 1 and none is 0.
    switch (parity & 0xFF) {
        case 0:
            return par_odd;
        case 2:
            return par_even;
        case 3:
            return par_mark;
        case 4:
            return par_space;
        default:
            return par_none;
    }
}

// The 0x200 flag turns off the check, not the parity itself: with 0x202 getparity still answers
// par_even while this is false.
bool ttyinfo_t::ischecked() const noexcept { return getparity() != par_none && (parity & 0x200) == 0; }

ttyinfo_t::line_t ttyinfo_t::getdtrcontrol() const noexcept {
    if (dtrmode == 1) return line_on;
    if (dtrmode == 2) return line_off;
    return line_handshake;
}

ttyinfo_t::line_t ttyinfo_t::getrtscontrol() const noexcept {
    if (rtsmode == 1) return line_on;
    if (rtsmode == 2) return line_off;
    // RTS needs its own test for 3, because an unknown mode falls to toggle here and to handshake
    // for DTR.
    if (rtsmode == 3) return line_handshake;
    return line_toggle;
}

// ---- marked input --------------------------------------------------------------

std::size_t ttyunmark_t::decode(unsigned char * p, std::size_t n, bool replace, unsigned char errorchar,
                                std::uint32_t & errors) noexcept {
    // Each input byte gives at most one output byte, so out never passes i and a store lands only
    // where the input has been read already. With replace off, FF 00 41 FF FF 42 gives 41 FF 42:
    // out is 3 and errors grows by 1.
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char const c = p[i];
        switch (state_) {
            case 0:
                if (c == 0xFF)
                    state_ = 1;
                else
                    p[out++] = c;
                break;
            case 1:
                if (c == 0xFF) {
                    p[out++] = 0xFF;
                    state_ = 0;
                } else if (c == 0) {
                    // Nothing is stored yet; the byte that belongs to this mark may come only with
                    // the next call, and state_ remembers that.
                    state_ = 2;
                } else {
                    // Not a mark the port makes: the stray \377 counts as an
                    // error and goes, the byte after it passes. Passing both
                    // could write past the byte being read when the \377
                    // came at the end of the read before.
                    p[out++] = c;
                    ++errors;
                    state_ = 0;
                }
                break;
            default:
                // The byte after the mark takes one place either way, so a replaced byte does not
                // shift the ones behind it.
                p[out++] = replace ? errorchar : c;
                ++errors;
                state_ = 0;
                break;
        }
    }
    return out;
}

// ---- the terminal ----------------------------------------------------------------

namespace {

// Nanoseconds in a millisecond: the time limits here are reckoned in milliseconds and handed to
// the system layer in nanoseconds.
std::uint64_t const msec = 1000000;

os::ttyattr_t attrof(ttyinfo_t const & info) noexcept {
    os::ttyattr_t a;
    a.databits = info.databits & 0xFF;
    switch (info.getparity()) {
        case ttyinfo_t::par_odd:
            a.parity = 1;
            break;
        case ttyinfo_t::par_even:
            a.parity = 2;
            break;
        case ttyinfo_t::par_mark:
            a.parity = 3;
            break;
        case ttyinfo_t::par_space:
            a.parity = 4;
            break;
        default:
            a.parity = 0;
    }
    // With 0x200 set this is false while a.parity above keeps its value, so the framing still has
    // its parity and only the check of received bytes goes.
    a.check = info.ischecked();
    // Checked bytes come marked, so that a byte with an error passes as
    // itself or as the error character, never as the system's zero.
    a.mark = a.check;
    // One and a half stop bits are what two give with five data bits.
    a.twostop = info.getstopbits() != 0;
    a.speed = info.baudrate;
    a.xonchar = static_cast<unsigned char>(info.xonchar & 0xFF);
    a.xoffchar = static_cast<unsigned char>(info.xoffchar & 0xFF);
    a.xonin = info.hasflowctl(flow_xonin);
    a.xonout = info.hasflowctl(flow_xonout);
    // One switch covers both directions of the hardware handshake, so asking for either the CTS
    // half or the RTS half turns on both.
    a.rtscts = info.hasflowctl(flow_ctsout) || info.getrtscontrol() == ttyinfo_t::line_handshake;
    return a;
}

}  // namespace

ttyterm_t const & ttyterm_t::sample() {
    // Built at the first call and shared from then on; the language makes that first construction
    // happen once even with several threads.
    static ttyterm_t const s;
    return s;
}

ttyinfo_t ttyterm_t::getstdinfo() noexcept {
    ttyinfo_t i{};
    i.databits = 8;
    i.inqueue = 1024;
    i.outqueue = 1024;
    i.xonchar = 17;
    i.xoffchar = 19;
    i.errorchar = 0;
    i.flowctl = flow_ctsout;
    i.dtrmode = 1;
    i.rtsmode = 3;
    // In the coding of this word 1 means no parity; a zero left here would mean odd.
    i.parity = 1;
    i.stopbits = 0;
    i.baudrate = 9600;
    return i;
}

ttyterm_t::ttyterm_t() : ttyterm_t(0, getstdinfo()) {}

ttyterm_t::ttyterm_t(std::uint32_t devno, ttyinfo_t const & info) : devno_(devno), info_(info) {
    // The device name follows from the number, so each place that sets devno_ sets the name as
    // well; compareterm relies on the name.
    terminal_t::setdevice(getportname(devno_));
}

ttyterm_t::~ttyterm_t() = default;

string_t ttyterm_t::getportname(std::uint32_t devno) {
    // Counted wide, so the last number does not wrap to "COM0".
    std::string const name = "COM" + std::to_string(std::uint64_t(devno) + 1);
    return strhdl_t::init(name.c_str(), 1, 0);
}

bool ttyterm_t::ispathsetting(std::string const & setting) noexcept {
    // The test for empty comes first, since the last one looks at the first character.
    if (setting.empty() || setting.size() > 4095 || setting[0] != '/') return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
    // control characters where char is signed.
    for (char const c : setting)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

bool ttyterm_t::getportpath(std::uint32_t devno, std::string & path) {
    // The setting's number is one above the device's: device 0 looks up QORVTEL_COM1 and falls
    // back to /dev/ttyS0.
    std::string const name = "QORVTEL_COM" + std::to_string(std::uint64_t(devno) + 1);
    std::string value;
    if (!os::envget(name, value)) {
        path = "/dev/ttyS" + std::to_string(devno);
        return true;
    }
    // A setting that is present but refused does not fall back to the default device; path stays
    // as it was and the port cannot be opened.
    if (!ispathsetting(value)) return false;
    path = value;
    return true;
}

void ttyterm_t::setdevno(std::uint32_t devno) {
    // Comes before the assignments, so a refused call leaves the number and the name as they were.
    chknotopened();
    devno_ = devno;
    terminal_t::setdevice(getportname(devno_));
}

void ttyterm_t::setinfo(ttyinfo_t const & info) {
    chknotopened();
    info_ = info;
}

void ttyterm_t::setdata(std::uint32_t devno, ttyinfo_t const & info) {
    chknotopened();
    devno_ = devno;
    info_ = info;
    terminal_t::setdevice(getportname(devno_));
}

bool ttyterm_t::iscreated() const {
    // An open port answers without its setting, which may have changed since the open.
    if (isopened()) return true;
    std::string path;
    return getportpath(devno_, path) && os::ttypresent(path);
}

bias_t ttyterm_t::compareterm(terminal_t const & other) const {
    // The cast goes through a pointer, so a terminal of another kind gives null here and not an
    // exception.
    if (dynamic_cast<ttyterm_t const *>(&other) == nullptr) return bias_t();
    return comparedev(other);
}

bool ttyterm_t::open(std::uint32_t & access, std::uint32_t & share) {
    // Refusals down to the system's open have nothing to undo, since no descriptor is held yet.
    if (share != shr_exclusive || isopened()) return false;
    bool const rd = (access & acc_read) != 0, wr = (access & acc_write) != 0;
    if (!rd && !wr) return false;
    std::string path;
    if (!getportpath(devno_, path)) return false;
    std::int32_t const fd = os::ttyopen(path, rd, wr);
    if (fd < 0) return false;
    // The token holds it from here, so every failure below closes it.
    settok(fd, tok_serial);
    bool ok = os::ttyconfigure(fd, attrof(info_));
    if (ok) {
        ttyinfo_t::line_t const dtr = info_.getdtrcontrol();
        // There is no DTR handshake here: the line stays raised.
        ok = os::ttysetline(fd, os::tl_dtr, dtr != ttyinfo_t::line_off);
    }
    if (ok) {
        ttyinfo_t::line_t const rts = info_.getrtscontrol();
        // Toggled RTS is raised only while sending.
        ok = os::ttysetline(fd, os::tl_rts, rts == ttyinfo_t::line_on || rts == ttyinfo_t::line_handshake);
    }
    if (!ok) {
        // The release needs the descriptor, so it goes before the token is cleared.
        os::ttyrelease(fd);
        gettokref().nilify();
        return false;
    }
    // Half a mark or errors left from an earlier open must not be taken for part of this one.
    unmark_.reset();
    markerrors_ = 0;
    os::ttycount_t c;
    // The counts at the open are the baseline, so the first querystatus reports only what came
    // after it. A port that gives no counts still opens; counted_ then keeps querystatus from
    // comparing.
    counted_ = os::ttycounts(fd, c);
    if (counted_) {
        seen_[0] = c.breaks;
        seen_[1] = c.frame;
        seen_[2] = c.parity;
        seen_[3] = c.overrun;
        seen_[4] = c.bufoverrun;
    }
    return true;
}

bool ttyterm_t::drainfor(std::int32_t fd) {
    std::uint32_t in = 0, out = 0;
    if (!os::ttyqueues(fd, in, out)) return false;
    // The time allowed grows with the bytes queued: 50 bytes give 100 + 10 * 50 = 600 ms, or
    // 600000000 ns. The product is taken in 64 bits because a 32-bit one could wrap.
    return os::ttydrain(fd, (writeconstms + std::uint64_t(writeperbytems) * out) * msec);
}

bool ttyterm_t::close() {
    // A copy of the terminal holds a descriptor whose owner is still the one that opened it, so
    // close on the copy stops here.
    if (gettok().getowner() != this || gettok().getknob() != tok_serial) return false;
    std::int32_t const fd = getfd();
    // When the bytes do not leave in time the port stays open with its token intact, and close can
    // be called again.
    if (!drainfor(fd)) return false;
    // Copies may hold the descriptor on; the device is free for others now.
    os::ttyrelease(fd);
    gettokref().nilify();
    return true;
}

bool ttyterm_t::commit() {
    std::int32_t const fd = getfd();
    // With the port closed there is nothing to send, which counts as success here but as failure
    // in drain.
    if (fd < 0) return true;
    return drainfor(fd);
}

bool ttyterm_t::drain() {
    if (!isopened()) return false;
    return drainfor(getfd());
}

bool ttyterm_t::dsroff(std::int32_t fd) const {
    std::uint32_t lines = 0;
    // When the lines cannot be read the answer is false, so an unknown DSR does not hold transfers
    // back.
    return os::ttylines(fd, lines) && (lines & os::tl_dsr) == 0;
}

bool ttyterm_t::read(void * buffer, ucard_t & count) {
    if (count >= maxtransfer) return false;
    std::int32_t const fd = getfd();
    if (fd < 0 || (buffer == nullptr && count != 0)) return false;
    if (count == 0) return true;
    auto * p = static_cast<unsigned char *>(buffer);
    bool const marked = info_.ischecked();
    // DSR is looked at once per call, so the whole read is either kept or dropped.
    bool const drop = info_.hasflowctl(flow_dsrin) && dsroff(fd);
    ucard_t done = 0;
    while (done < count) {
        // A count of 600 is asked for as 256, 256 and 88 when each read comes back full. A short
        // read does not end the loop; a read that gives nothing does.
        ucard_t const want = count - done < chunk ? count - done : chunk;
        std::int64_t const got = os::ttyread(fd, p + done, std::size_t(want));
        if (got <= 0) break;
        std::size_t n = std::size_t(got);
        // Decoding also runs on bytes about to be dropped, so that the mark state stays in step
        // with the stream and their errors are counted. It can shrink n to 0 when a read holds
        // only the start of a mark.
        if (marked)
            n = unmark_.decode(p + done, n, info_.isreplaced(), static_cast<unsigned char>(info_.errorchar & 0xFF),
                               markerrors_);
        // Received while DSR is off: taken from the port and ignored.
        if (!drop) done += n;
    }
    count = done;
    if (done == 0) return false;
    // Only the decoded bytes handed to the caller are counted, not the marks around them.
    counts().moved(done);
    return true;
}

bool ttyterm_t::write(void const * buffer, ucard_t & count) {
    if (count >= maxtransfer) return false;
    std::int32_t const fd = getfd();
    if (fd < 0 || (buffer == nullptr && count != 0)) return false;
    if (count == 0) return true;
    // Sending waits for DSR, which the time-out ends when it stays off.
    if (info_.hasflowctl(flow_dsrout) && dsroff(fd)) {
        count = 0;
        return false;
    }
    bool const toggle = info_.getrtscontrol() == ttyinfo_t::line_toggle;
    // RTS goes up once for the whole transfer, not for each chunk.
    if (toggle && !os::ttysetline(fd, os::tl_rts, true)) {
        count = 0;
        return false;
    }
    auto const * p = static_cast<unsigned char const *>(buffer);
    ucard_t done = 0;
    while (done < count) {
        ucard_t const want = count - done < chunk ? count - done : chunk;
        // The limit applies to each chunk anew: a full one gets 100 + 10 * 256 = 2660 ms, a single
        // byte 110 ms.
        std::uint64_t const limit = (writeconstms + std::uint64_t(writeperbytems) * want) * msec;
        std::int64_t const put = os::ttywrite(fd, p + done, std::size_t(want), limit);
        // A failure after earlier chunks went through still ends as a success with the smaller
        // count, because done is no longer 0.
        if (put <= 0) break;
        done += ucard_t(put);
        // After a short chunk the loop stops, so a port that has stalled does not cost another
        // full time-out.
        if (ucard_t(put) < want) break;
    }
    if (toggle) {
        // RTS falls once the bytes have left.
        drainfor(fd);
        // The line is lowered even when the drain failed or no byte went, and neither result
        // changes what the caller is told.
        os::ttysetline(fd, os::tl_rts, false);
    }
    count = done;
    if (done == 0) return false;
    counts().moved(done);
    return true;
}

bool ttyterm_t::sendbreak(std::uint32_t ms) {
    if (!isopened()) return false;
    std::int32_t const fd = getfd();
    if (!os::ttybreak(fd, true)) return false;
    // The calling thread sleeps for the whole break.
    os::threadnap(std::uint64_t(ms) * msec);
    return os::ttybreak(fd, false);
}

bool ttyterm_t::purge(bool input, bool output) {
    if (!isopened()) return false;
    if (!input && !output) return true;
    // The rest of a mark may be among the bytes discarded; with the old state, the first byte to
    // arrive afterwards would be taken for it.
    if (input) unmark_.reset();
    return os::ttypurge(getfd(), input, output);
}

bool ttyterm_t::querystatus(ttystat_t & status) {
    if (!isopened()) return false;
    std::int32_t const fd = getfd();
    std::uint32_t lines = 0, in = 0, out = 0;
    // Both reads come before any error count is cleared, so a query that fails here leaves the
    // errors for the next one.
    if (!os::ttylines(fd, lines) || !os::ttyqueues(fd, in, out)) return false;
    ttystat_t s{};
    // The system's line bits are passed on without translation, so the os::tl_ values must stay
    // equal to the tty_ ones.
    s.lines = lines & (tty_cts | tty_dsr | tty_ring | tty_rlsd);
    s.inqueued = in;
    s.outqueued = out;
    if (markerrors_ != 0) s.errors |= tty_frame;
    markerrors_ = 0;
    os::ttycount_t c;
    // If the counts cannot be read this time, seen_ stays put and the next query that gets them
    // reports the difference.
    if (counted_ && os::ttycounts(fd, c)) {
        if (c.breaks != seen_[0]) s.errors |= tty_break;
        // Parity and overrun errors have no bit of their own in the status and are reported as
        // tty_frame.
        if (c.frame != seen_[1] || c.parity != seen_[2] || c.overrun != seen_[3]) s.errors |= tty_frame;
        if (c.bufoverrun != seen_[4]) s.errors |= tty_overflow;
        // Moving the baseline up makes each error show in one query only.
        seen_[0] = c.breaks;
        seen_[1] = c.frame;
        seen_[2] = c.parity;
        seen_[3] = c.overrun;
        seen_[4] = c.bufoverrun;
    }
    status_ = s;
    status = s;
    return true;
}

bool ttyterm_t::awaitevents(std::uint32_t mask, std::uint32_t & events) {
    // The eight event bits fill the low byte; higher bits in the mask are ignored.
    std::uint32_t const want = mask & 0xFF;
    if (!isopened() || want == 0) return false;
    std::int32_t const fd = getfd();
    // Only what the mask asks about is read, each pass.
    bool const linesasked = (want & (ev_cts | ev_dsr | ev_ring | ev_rlsd)) != 0;
    bool const errorsasked = (want & (ev_break | ev_error)) != 0;
    bool const queuesasked = (want & (ev_char | ev_txempty)) != 0;
    std::uint32_t lines0 = 0;
    // Line events are changes measured against this reading, while waiting bytes and an empty
    // output queue are states that can end the wait on the first pass.
    if (linesasked && !os::ttylines(fd, lines0)) return false;
    os::ttycount_t c0;
    // The error baseline is local, so waiting here takes no errors away from querystatus, which
    // keeps its own in seen_.
    bool const counted = errorsasked && os::ttycounts(fd, c0);
    // Anything but received bytes has no descriptor to sleep on.
    bool const looks = (want & ~std::uint32_t(ev_char)) != 0;
    for (;;) {
        std::uint32_t ev = 0;
        if (queuesasked) {
            std::uint32_t in = 0, out = 0;
            if (!os::ttyqueues(fd, in, out)) return false;
            if ((want & ev_char) != 0 && in > 0) ev |= ev_char;
            if ((want & ev_txempty) != 0 && out == 0) ev |= ev_txempty;
        }
        if (linesasked) {
            std::uint32_t lines = 0;
            if (!os::ttylines(fd, lines)) return false;
            std::uint32_t const changed = lines ^ lines0;
            if ((want & ev_cts) != 0 && (changed & os::tl_cts) != 0) ev |= ev_cts;
            if ((want & ev_dsr) != 0 && (changed & os::tl_dsr) != 0) ev |= ev_dsr;
            // Masking with the present lines leaves out the end of a ring: the line must be on now
            // and have been off when the wait began.
            if ((want & ev_ring) != 0 && (changed & lines & os::tl_ring) != 0) ev |= ev_ring;
            if ((want & ev_rlsd) != 0 && (changed & os::tl_rlsd) != 0) ev |= ev_rlsd;
        }
        os::ttycount_t c;
        if (counted && os::ttycounts(fd, c)) {
            if ((want & ev_break) != 0 && c.breaks != c0.breaks) ev |= ev_break;
            if ((want & ev_error) != 0 && (c.frame != c0.frame || c.parity != c0.parity || c.overrun != c0.overrun ||
                                           c.bufoverrun != c0.bufoverrun))
                ev |= ev_error;
        }
        // Events found in the same pass are reported together; when the call fails, events is left
        // untouched.
        if (ev != 0) {
            events = ev;
            return true;
        }
        if (!looks) {
            // With received bytes the only thing asked for, the thread sleeps without a limit and
            // the next pass confirms them through the queue count.
            if (!os::ttywaitinput(fd, ~std::uint64_t(0))) return false;
        } else if ((want & ev_char) != 0) {
            // Arriving bytes cut this pause short. The result is not needed, since running out of
            // time is the usual end and the next pass looks again.
            os::ttywaitinput(fd, 10 * msec);
        } else {
            // Waiting for input would return at once here if unread bytes were in the queue, and
            // the loop would spin, so it sleeps plainly.
            os::threadnap(10 * msec);
        }
    }
}

ttywait_t ttyterm_t::awaitinput(period_t const & limit, ttywake_t const * wake) {
    std::uint64_t const nanos = limit.getwaitnanos();
    std::int32_t const fd = getfd();
    if (fd < 0) return tw_hangup;
    // A wake that did not get its descriptors hands over -1 as well, so the wait then goes on as
    // if none had been given.
    switch (os::ttywaitany(fd, wake != nullptr ? wake->waitfd() : -1, nanos)) {
        case os::wa_timeout:
            return tw_timeout;
        case os::wa_input:
            return tw_input;
        case os::wa_woken:
            return tw_woken;
        default:
            return tw_hangup;
    }
}

bool ttyterm_t::ioctldo(std::uint32_t code) {
    if (!isopened()) return false;
    std::int32_t const fd = getfd();
    switch (code) {
        case 3:
            return os::ttyflow(fd, false);
        case 4:
            return os::ttyflow(fd, true);
        case 5:
            return os::ttysetline(fd, os::tl_dtr, false);
        case 6:
            return os::ttysetline(fd, os::tl_dtr, true);
        case 7:
            return os::ttysetline(fd, os::tl_rts, false);
        case 8:
            return os::ttysetline(fd, os::tl_rts, true);
        case 9:
            // Unlike sendbreak this returns at once, and the break lasts until code 10 ends it.
            return os::ttybreak(fd, true);
        case 10:
            return os::ttybreak(fd, false);
        default:
            return false;
    }
}

bool ttyterm_t::ioctlget(std::uint32_t code, lvalue_t const & result) {
    if (code != 12) return false;
    // The cast is unchecked: for code 12 the caller must pass a bool1_t.
    bool1_t & out = static_cast<bool1_t &>(result);
    ttystat_t s{};
    // This is a full status query, so it also uses up the line errors gathered so far; they remain
    // readable through getstatus until the next query.
    if (!querystatus(s)) return false;
    // CTS alone gives 1, which differs from 3, so the answer is true; with both lines on it is
    // false.
    out = (s.lines & (tty_cts | tty_dsr)) != (tty_cts | tty_dsr);
    return true;
}

bool ttyterm_t::ioctlcall(std::uint32_t code, rvalue_t const & arg, lvalue_t const & result) {
    if (code != 11) return false;
    // Both casts are unchecked, so for code 11 the caller must pass xword_t for the mask and for
    // the result.
    xword_t const & mask = static_cast<xword_t const &>(arg);
    xword_t & out = static_cast<xword_t &>(result);
    std::uint32_t events = 0;
    // Blocks until an event comes, and leaves the result alone when the wait fails.
    if (!awaitevents(mask, events)) return false;
    out = events;
    return true;
}

// ---- the wake of a wait for input -----------------------------------------------

ttywake_t::ttywake_t() noexcept {
    os::wakefds_t fds;
    // On refusal both members keep -1, which is how isopened tells, since a constructor marked
    // noexcept has no other way to report it.
    if (os::wakeopen(fds)) {
        wait_ = fds.wait;
        raise_ = fds.raise;
    }
}

// The copy opens descriptors of its own; with shared ones, two destructors would close the same
// pair.
ttywake_t::ttywake_t(ttywake_t const &) noexcept : ttywake_t() {}

ttywake_t & ttywake_t::operator=(ttywake_t const &) noexcept {
    // Assignment takes nothing from the other wake: this one keeps its descriptors and is only
    // lowered.
    lower();
    return *this;
}

ttywake_t::~ttywake_t() {
    os::wakefds_t fds{wait_, raise_};
    os::wakeclose(fds);
}

bool ttywake_t::isopened() const noexcept { return wait_ >= 0; }

bool ttywake_t::raise() const noexcept { return os::wakeraise(os::wakefds_t{wait_, raise_}); }

bool ttywake_t::lower() const noexcept { return os::wakelower(os::wakefds_t{wait_, raise_}); }

std::int32_t ttywake_t::waitfd() const noexcept { return wait_; }

// ---- the host side of a pseudo-terminal -----------------------------------------

bool ptyhost_t::open() {
    if (isopened()) return false;
    std::string port;
    // The path goes to a local first, so a refused open leaves port_ empty.
    std::int32_t const fd = os::ptyopen(port);
    if (fd < 0) return false;
    token_.setdata(tokendata_t{this, token_t::fromfd(fd), tok_serial});
    port_ = std::move(port);
    return true;
}

bool ptyhost_t::close() {
    if (!isopened()) return false;
    // The host side first: the port's users see the hang-up even though
    // this process still holds the port side a moment longer.
    token_.nilify();
    held_.nilify();
    port_.clear();
    return true;
}

bool ptyhost_t::holdport() {
    if (!isopened()) return false;
    // A second call keeps the descriptor already held and does not open another.
    if (held_.isnotnil()) return true;
    std::int32_t const fd = os::ptyhold(port_);
    if (fd < 0) return false;
    held_.setdata(tokendata_t{this, token_t::fromfd(fd), tok_serial});
    return true;
}

ttywait_t ptyhost_t::awaitinput(period_t const & limit, ttywake_t const * wake) {
    std::uint64_t const nanos = limit.getwaitnanos();
    std::int32_t const fd = token_t::tofd(token_.gethandle());
    if (fd < 0) return tw_hangup;
    switch (os::ttywaitany(fd, wake != nullptr ? wake->waitfd() : -1, nanos)) {
        case os::wa_timeout:
            return tw_timeout;
        case os::wa_input:
            return tw_input;
        case os::wa_woken:
            return tw_woken;
        default:
            return tw_hangup;
    }
}

bool ptyhost_t::read(void * buffer, ucard_t & count) {
    std::int32_t const fd = token_t::tofd(token_.gethandle());
    if (fd < 0 || count >= terminal_t::maxtransfer || (buffer == nullptr && count != 0)) {
        count = 0;
        return false;
    }
    // One read without chunks or a loop, so the caller may get fewer bytes than asked for and must
    // go by count.
    std::int64_t const got = os::ttyread(fd, buffer, std::size_t(count));
    count = got > 0 ? ucard_t(got) : 0;
    return got > 0;
}

bool ptyhost_t::write(void const * buffer, ucard_t & count, period_t const & limit) {
    std::int32_t const fd = token_t::tofd(token_.gethandle());
    if (fd < 0 || count >= terminal_t::maxtransfer || (buffer == nullptr && count != 0)) {
        count = 0;
        return false;
    }
    // Answered here because the test at the end takes zero bytes sent for a failure.
    if (count == 0) return true;
    // One limit covers the whole buffer, unlike the serial terminal's write, which times each
    // chunk by its size.
    std::int64_t const put = os::ttywrite(fd, buffer, std::size_t(count), limit.getwaitnanos());
    count = put > 0 ? ucard_t(put) : 0;
    return put > 0;
}

bool ptyhost_t::awaitinput(period_t const & limit) {
    std::int32_t const fd = token_t::tofd(token_.gethandle());
    if (fd < 0) return false;
    return os::ttywaitinput(fd, limit.getwaitnanos());
}

}  // namespace kvn
