// The plain terminal: a standard stream of the process, and the bodies that
// every descriptor-backed terminal shares (transfers, seeks, range locks,
// commit, capture, waiting for readiness).
#include "adt/files/adttrm.h"

#include "posix/osbody.h"

namespace kvn {

terminal_t const & terminal_t::sample() {
    static terminal_t const s;
    return s;
}

terminal_t::terminal_t() noexcept : recsz_(1), sharemode_(shr_unset), accessmode_(0) {}

terminal_t::terminal_t(ioclass_t const & ioclass) noexcept : terminal_t() { setiocmode(ioclass); }

terminal_t::~terminal_t() = default;

void terminal_t::setiocmode(ioclass_t const & ioclass) noexcept {
    // The class cannot simply be copied into the access mode: input and output have the same
    // numbers in both, but ioc_error is 1 while acc_error is 8.
    switch (ioclass) {
        case ioc_input:
            accessmode_ = acc_read;
            break;
        case ioc_output:
            accessmode_ = acc_write;
            break;
        case ioc_error:
            accessmode_ = acc_error;
            break;
        default:
            // Access 0 matches no case in open(), so a terminal of no known class opens no
            // standard stream.
            accessmode_ = 0;
    }
}

// Records this terminal as the owner of the token. close() compares against that address, which is
// why a copy, carrying the same token, cannot close it.
void terminal_t::settok(std::int32_t fd, std::uint32_t knob) noexcept {
    token_.setdata(tokendata_t{this, token_t::fromfd(fd), knob});
}

bool terminal_t::isdiskfile() const noexcept { return os::termkind(getfd()) == os::tk_disk; }

bool terminal_t::getfileid(std::uint64_t & device, std::uint64_t & inode) const noexcept {
    return os::termfileid(getfd(), device, inode);
}

void terminal_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}

void terminal_t::chknotopened() const {
    if (isopened()) KVN_RAISE(err_inuse);
}

// The virtual compareterm is asked only when the tokens are equal, so a derived terminal can
// refine the order among equal tokens but not override the tokens.
bias_t terminal_t::comparewith(terminal_t const & other) const {
    bias_t const b = comparetok(other);
    return b.eq() ? compareterm(other) : b;
}

bias_t terminal_t::compareterm(terminal_t const & other) const {
    bias_t const b = comparedev(other);
    return b.eq() ? bias_t::order(accessmode_, other.accessmode_) : b;
}

bool terminal_t::open(std::uint32_t & access, std::uint32_t & share) {
    if (access != accessmode_) return false;
    // Either of the two low bits is enough to refuse. shr_exclusive (0x7FFFFFFF) and shr_unset
    // (0xFFFFFFFF) contain both, so neither can be passed here, while a share of 0 goes through.
    if ((share & (shr_denyread | shr_denywrite)) != 0) return false;
    std::uint32_t which;
    // Turns the access mode into the number of the standard stream: 2 gives 0 (input), 4 gives 1
    // (output), 8 gives 2 (error).
    switch (access) {
        case acc_read:
            which = 0;
            break;
        case acc_write:
            which = 1;
            break;
        case acc_error:
            which = 2;
            break;
        default:
            return false;
    }
    std::int32_t const fd = os::termstd(which);
    if (fd < 0) return false;
    settok(fd, tok_standard);
    return true;
}

// Both calls are virtual, so a derived terminal that overrides create() or open() gets its own
// versions here; open() is not tried when create() fails.
bool terminal_t::createopen(std::uint32_t & access, std::uint32_t & share) { return create() && open(access, share); }

bool terminal_t::close() {
    if (token_.getowner() != this) return false;
    token_.nilify();
    return true;
}

// The order matters: a copy fails in close() and so never reaches trash(), which leaves the device
// to the terminal that opened it.
bool terminal_t::closetrash() { return close() && trash(); }

bool terminal_t::commit() {
    std::int32_t const fd = getfd();
    if (fd < 0) return true;
    return os::termsync(fd);
}

bool terminal_t::commitdata() {
    std::int32_t const fd = getfd();
    if (fd < 0) return true;
    return os::termdatasync(fd);
}

bool terminal_t::read(void * buffer, ucard_t & count) {
    // The largest count let through is 0xFFFFFFFE, so the cast to size_t below loses nothing.
    if (count >= maxtransfer) return false;
    std::int32_t const fd = getfd();
    // A null buffer is accepted only with a count of 0. Such an empty read still goes to the
    // system, whereas write() answers it by itself.
    if (fd < 0 || (buffer == nullptr && count != 0)) return false;
    std::int64_t const got = os::fileread(fd, buffer, std::size_t(count));
    // On failure count keeps the number asked for, so a caller must look at the answer before
    // using count as the bytes moved.
    if (got < 0) return false;
    count = ucard_t(got);
    return true;
}

bool terminal_t::write(void const * buffer, ucard_t & count) {
    if (count >= maxtransfer) return false;
    std::int32_t const fd = getfd();
    if (fd < 0 || (buffer == nullptr && count != 0)) return false;
    // Placed after the descriptor check, so an empty write to a closed terminal still fails.
    if (count == 0) return true;
    std::int64_t const put = os::filewrite(fd, buffer, std::size_t(count));
    if (put < 0) return false;
    count = ucard_t(put);
    return true;
}

// Not virtual, unlike read(): it goes straight to the descriptor, past any read() or fseek() a
// derived terminal overrides.
bool terminal_t::readat(ucard_t const & position, void * buffer, ucard_t & count) {
    if (count >= maxtransfer) return false;
    std::int32_t const fd = getfd();
    if (fd < 0 || (buffer == nullptr && count != 0)) return false;
    std::int64_t const got = os::termreadat(fd, position, buffer, std::size_t(count));
    if (got < 0) return false;
    count = ucard_t(got);
    return true;
}

bool terminal_t::writeat(ucard_t const & position, void const * buffer, ucard_t & count) {
    if (count >= maxtransfer) return false;
    std::int32_t const fd = getfd();
    if (fd < 0 || (buffer == nullptr && count != 0)) return false;
    if (count == 0) return true;
    std::int64_t const put = os::termwriteat(fd, position, buffer, std::size_t(count));
    if (put < 0) return false;
    count = ucard_t(put);
    return true;
}

bool terminal_t::fseek(ucard_t const & position, ucard_t & result) {
    if (!isdiskfile()) {
        result = position;
        return true;
    }
    // The position is taken into a local first, so result stays as it was when the seek fails.
    std::uint64_t at = 0;
    if (!os::termseek(getfd(), position, false, at)) return false;
    result = at;
    return true;
}

bool terminal_t::rseek(ucard_t const & offset, ucard_t & result) {
    if (!isdiskfile()) {
        result = offset;
        return true;
    }
    std::uint64_t at = 0;
    // The flag true counts from the end: in a file of 1000 bytes an offset of 100 gives the
    // position 900.
    if (!os::termseek(getfd(), offset, true, at)) return false;
    result = at;
    return true;
}

// The seek comes first, so when it fails the file keeps its length, and on success the position is
// at the new end. A terminal that is not a disk file has no length to set and succeeds after the
// seek.
bool terminal_t::resize(ucard_t const & size, bool) {
    ucard_t at = 0;
    if (!fseek(size, at)) return false;
    if (!isdiskfile()) return true;
    return os::termresize(getfd(), size);
}

// Asking for mode 1 alone is refused when strict; otherwise the range is locked against both and
// mode comes back as 3. mode is changed only once the lock is held, so a failed call leaves the
// request in it.
bool terminal_t::lock(ucard_t const & position, ucard_t const & length, std::uint32_t & mode, bool strict) {
    std::uint32_t const both = shr_denyread | shr_denywrite;
    if (strict && (mode & both) != both) return false;
    if (!os::termlock(getfd(), position, length, true)) return false;
    mode = both;
    return true;
}

// Releases the range completely. A request to keep mode 1 fails when strict; otherwise it is
// dropped and mode comes back as 0.
bool terminal_t::unlock(ucard_t const & position, ucard_t const & length, std::uint32_t & mode, bool strict) {
    if (strict && mode != 0) return false;
    if (!os::termlock(getfd(), position, length, false)) return false;
    mode = 0;
    return true;
}

bool terminal_t::diverted() const { return os::termkind(getfd()) != os::tk_char; }

// Uses the stream numbers of open(), but reached from the class: 1 gives 2, 2 gives 0, 4 gives 1.
// Any other class, a combination of bits included, is refused before the descriptor is looked at.
bool terminal_t::capture(ioclass_t const & ioclass) {
    std::uint32_t which;
    switch (ioclass) {
        case ioc_error:
            which = 2;
            break;
        case ioc_input:
            which = 0;
            break;
        case ioc_output:
            which = 1;
            break;
        default:
            return false;
    }
    std::int32_t const fd = getfd();
    if (fd < 0) return false;
    return os::termcapture(fd, which);
}

bool terminal_t::awaitio(bool write, period_t const & limit) {
    std::int32_t const fd = getfd();
    // A disk file that gave nothing is at its end, and stays there.
    if (fd < 0 || isdiskfile()) return false;
    std::uint64_t nanos = 0;
    // A limit that cannot be given in nanoseconds raises. It is answered like a time-out, so the
    // caller's transfer stops with false and no error passes through it.
    try {
        nanos = limit.getnanosec();
    } catch (...) {
        return false;
    }
    return os::termwait(fd, write, nanos);
}

}  // namespace kvn
