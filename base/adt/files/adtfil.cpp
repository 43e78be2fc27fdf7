// The buffered file: opening and closing shared terminals, the cursor and
// its window, positioning, flushing, and the byte and block transfers with
// their retry loop.
#include "adt/files/adtfil.h"

#include "adt/files/adtftm.h"

#include <atomic>
#include <cassert>

#include "posix/osbody.h"

namespace kvn {

namespace {

// The stamp of every opening of a terminal by a buffered file; 0 is never
// given.
std::atomic<std::uint64_t> openings{0};

// The most bytes one terminal call is asked for inside a loop.
constexpr ucard_t loopchunk = 0x40000000u;

// Milliseconds of uptime, not wall-clock time, so setting the system clock does not stretch or cut
// a transfer's time-out.
std::uint64_t nowms() noexcept { return os::uptimems(); }

}  // namespace

// ---- finger_t ----------------------------------------------------------------

finger_t const & finger_t::sample() {
    // Built on first use and then shared by all callers.
    static finger_t const s;
    return s;
}

// Stamp 0 matches no opening, since doopen hands out stamps from 1 upwards. A new cursor thus
// belongs to no terminal until setdirty ties it to one.
finger_t::finger_t(bool read, bool write) noexcept : stamp_(0) {
    setflag(readflag, read);
    setflag(writeflag, write);
}

finger_t::finger_t(std::uint32_t size, bool read, bool write) : strmbuf_t(size, 0), stamp_(0) {
    setflag(readflag, read);
    setflag(writeflag, write);
}

finger_t::finger_t(buffer_t const & bytes, bool read, bool write) noexcept : strmbuf_t(bytes, 0), stamp_(0) {
    setflag(readflag, read);
    setflag(writeflag, write);
}

// The copy gets the bytes and the position but starts clean and without an owner. The original
// keeps the duty to write its changes; were both dirty, the same bytes would go out twice, the
// later write perhaps over newer data.
finger_t::finger_t(finger_t const & other) noexcept : strmbuf_t(other), stamp_(0) { setflag(dirtyflag, false); }

finger_t & finger_t::operator=(finger_t const & other) noexcept {
    if (this == &other) return *this;
    // The unsaved bytes of this cursor must go out before the assignment replaces buffer, owner
    // and stamp, as afterwards nothing would tell where they belonged.
    writeback();
    strmbuf_t::operator=(other);
    owner_ = other.owner_;
    stamp_ = other.stamp_;
    return *this;
}

finger_t::~finger_t() { writeback(); }

// Marks the window as changed and remembers the terminal and the opening the change was meant for.
// writeback compares that stamp later. A run of writes within one opening keeps the owner already
// noted and just sets the flag again.
void finger_t::setdirty(terminal_p const & terminal, std::uint64_t stamp) noexcept {
    if (!isdirty() || stamp_ != stamp) {
        owner_ = terminal;
        stamp_ = stamp;
    }
    setflag(dirtyflag, true);
}

// Last resort for bytes that were never flushed, run from the destructor and from assignment. It
// writes getmark() bytes from the window's start at getfpos(), without a time-out loop. Whatever
// the outcome, the cursor ends up clean and without an owner.
void finger_t::writeback() noexcept {
    if (!isdirty()) return;
    setflag(dirtyflag, false);
    terminal_p owner;
    // Swapping moves the hold on the terminal into a local, so that it is released on each way out
    // of this function.
    owner.swap(owner_);
    if (owner.isnil() || !hasdata()) return;
    try {
        terminal_t * t = owner.getobjptr(true);
        // A terminal closed since the change, or closed and opened again, has another state or
        // stamp. The bytes are then dropped rather than written into what may now be a different
        // file.
        if (t == nullptr || !t->isopened() || t->sharing_.stamp != stamp_) return;
        ucard_t at = 0;
        if (!t->fseek(getfpos(), at) || at != getfpos()) return;
        auto const * p = getfhdl();
        ucard_t left = getmark();
        while (left != 0) {
            // n goes in as the bytes asked for and comes back as the bytes moved. A short write
            // continues with the rest; a write that moves nothing ends the attempt, or the loop
            // would spin.
            ucard_t n = left;
            if (!t->write(p, n) || n == 0) return;
            p += n;
            left -= n;
        }
    } catch (...) {
        // A cursor that cannot write back loses its bytes quietly: nothing
        // may escape a destructor.
    }
}

// Changes what the cursor may do. Taking away the write right is refused while unsaved bytes wait,
// because flush skips a cursor that is not writable. Without reading the loaded count is dropped;
// without writing the window is emptied and starts at the present position.
bool finger_t::setreadwrite(bool read, bool write) noexcept {
    if (isdirty() && !write) return false;
    setflag(readflag, read);
    setflag(writeflag, write);
    if (!read) setcount(0);
    if (!write) place(getpos(), 0);
    return true;
}

// ---- filer_t: construction and inquiries --------------------------------------

filer_t const & filer_t::sample() {
    static filer_t const s;
    return s;
}

filer_t::filer_t(bool buffered) noexcept
    : flags_(buffered ? 0 : iof_unbuffered), firstwait_(firstwaitms), laterwait_(laterwaitms) {}

filer_t::filer_t(terminal_p const & terminal, std::uint32_t recsz, bool buffered) : filer_t(buffered) {
    terminal_ = terminal;
    if (terminal_.isnotnil()) terminal_->setrecsz(recsz);
}

filer_t::filer_t(ioclass_t const & ioclass, std::uint32_t recsz, bool buffered) : filer_t(buffered) {
    terminal_ = terminal_p(terminal_t(ioclass), true);
    terminal_->setrecsz(recsz);
}

filer_t::filer_t(diskfs_t const & filesys, file_t const & file, std::uint32_t recsz, bool buffered)
    : filer_t(buffered) {
    terminal_ = terminal_p(fileterm_t(filesys, file), true);
    terminal_->setrecsz(recsz);
}

// A copy of an open filer becomes one more holder of the same opening. If the terminal was closed
// through another copy in the meantime, the new copy starts out closed instead of counting itself
// in.
filer_t::filer_t(filer_t const & other) noexcept
    : flags_(other.flags_), terminal_(other.terminal_), firstwait_(other.firstwait_), laterwait_(other.laterwait_) {
    if ((flags_ & iof_open) == 0) return;
    terminal_t * t = terminal_.getobjptr(true);
    if (t != nullptr && t->isopened())
        ++t->sharing_.holders;
    else
        flags_ &= ~iof_open;
}

filer_t & filer_t::operator=(filer_t const & other) noexcept {
    if (this == &other) return *this;
    // The extra hold comes first. With two filers on one terminal the count goes from 2 to 3, and
    // drophold brings it back to 2, so the terminal stays open. Without it, letting go of the old
    // file could close the very terminal about to be taken over.
    filer_t held(other);
    // The file this one had open is let go as a destroyed copy would be.
    try {
        // close calls drophold a second time; that is harmless, as the count does not go below
        // zero.
        if (drophold()) close();
    } catch (...) {}
    flags_ = held.flags_;
    terminal_ = held.terminal_;
    firstwait_ = held.firstwait_;
    laterwait_ = held.laterwait_;
    // Counts this filer in; the hold of the local copy is given back when it is destroyed at the
    // return.
    if ((flags_ & iof_open) != 0) ++terminal_->sharing_.holders;
    return *this;
}

// The last holder closes the terminal, and with iof_trash set that also trashes it through
// closetrash. With other holders left this one just steps out. Exceptions are swallowed, as none
// may leave a destructor.
filer_t::~filer_t() {
    try {
        if ((flags_ & iof_open) == 0) return;
        terminal_t * t = terminal_.getobjptr(true);
        if (t != nullptr && t->isopened() && t->sharing_.holders > 1) {
            handsoff();
            return;
        }
        close();
    } catch (...) {}
}

// Gives up this filer's share in the opening and returns true when no holder is left. It neither
// closes the terminal nor clears iof_open; both are left to the caller.
bool filer_t::drophold() noexcept {
    if ((flags_ & iof_open) == 0) return false;
    terminal_t * t = terminal_.getobjptr(true);
    if (t == nullptr) return false;
    if (t->sharing_.holders > 0) --t->sharing_.holders;
    return t->sharing_.holders == 0;
}

bias_t filer_t::comparewith(filer_t const & other) const {
    // A filer without a terminal cannot be asked for its order, so having one or not decides, and
    // two without compare as equal.
    if (!hasterminal() || !other.hasterminal()) return bias_t::order(hasterminal(), other.hasterminal());
    return terminal_->comparewith(*other.terminal_);
}

bias_t filer_t::compareterm(filer_t const & other) const {
    if (!hasterminal() || !other.hasterminal()) return bias_t::order(hasterminal(), other.hasterminal());
    return terminal_->compareterm(*other.terminal_);
}

std::uint32_t filer_t::getrecsz() const { return hasterminal() ? terminal_->getrecsz() : none; }
std::uint32_t filer_t::getaccessmode() const { return hasterminal() ? terminal_->getaccessmode() : none; }
std::uint32_t filer_t::getsharemode() const { return hasterminal() ? terminal_->getsharemode() : none; }

bool filer_t::istext() const { return !hasterminal() || getrecsz() <= 4; }
bool filer_t::isflat() const { return !hasterminal() || getrecsz() == 1; }
bool filer_t::isflat(terminal_p const & terminal) { return terminal.isnil() || terminal->getrecsz() == 1; }

// Both halves matter: the flag says that this copy joined an opening, the terminal says that the
// opening still lasts. After a close through one copy, the others keep their flag but report
// closed here.
bool filer_t::isopened() const { return (flags_ & iof_open) != 0 && hasterminal() && terminal_->isopened(); }
bool filer_t::iscreated() const { return hasterminal() && terminal_->iscreated(); }
bool filer_t::isdiverted() const { return hasterminal() && terminal_->diverted(); }

bool filer_t::iswritable() const {
    if (!hasterminal()) return false;
    std::uint32_t const a = getaccessmode();
    // acc_error is tested apart from the write bit and counts as writable too.
    return (a & acc_write) != 0 || a == acc_error;
}

bool filer_t::hasparams(std::uint32_t access, std::uint32_t share) const {
    return hasterminal() && getaccessmode() == access && getsharemode() == share;
}

terminal_t * filer_t::getterminal(bool nothrow) const {
    if (terminal_.isnil()) {
        if (nothrow) return nullptr;
        KVN_RAISE(err_nilread);
    }
    return const_cast<terminal_p &>(terminal_).getobjptr(false);
}

terminal_t * filer_t::gettermptr(bool nothrow) {
    if (terminal_.isnil()) {
        if (nothrow) return nullptr;
        KVN_RAISE(err_nilhdl);
    }
    return terminal_.getobjptr(false);
}

terminal_t const * filer_t::gettermhdl(bool nothrow) const {
    if (terminal_.isnil()) {
        if (nothrow) return nullptr;
        KVN_RAISE(err_nilread);
    }
    return terminal_.getobjhdl(false);
}

ucard_t filer_t::getnrecords(ucard_t const & bytes) const {
    std::uint32_t const r = getrecsz();
    // Bytes must make up whole records. With a record size of 4, 12 bytes are 3 records, while 10
    // bytes raise err_reclen.
    if (r == 0 || bytes % r != 0) KVN_RAISE(err_reclen);
    return bytes / r;
}

bool filer_t::setrecsz(std::uint32_t recsz) {
    if (isopened() || !hasterminal()) return false;
    return terminal_->setrecsz(recsz);
}

// The size is the position the terminal reports when sought to 0 bytes from its end. This uses the
// terminal's own position, which is why input and output seek before each transfer. A size that is
// no whole number of records raises err_reclen.
bool filer_t::getcapacity(ucard_t & records) const {
    if (!isopened()) return false;
    ucard_t size = 0;
    if (!const_cast<filer_t *>(this)->dorseek(0, size)) return false;
    records = getnrecords(size);
    return true;
}

// Not the opposite of isnotempty: both give false when the terminal is closed or its size cannot
// be had.
bool filer_t::isempty() const {
    ucard_t n = 0;
    return getcapacity(n) && n == 0;
}

bool filer_t::isnotempty() const {
    ucard_t n = 0;
    return getcapacity(n) && n > 0;
}

void filer_t::chkistext() const {
    if (!istext()) KVN_RAISE(err_filemode);
}
void filer_t::chkisflat() const {
    if (!isflat()) KVN_RAISE(err_filemode);
}
void filer_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}
void filer_t::chknotopened() const {
    if (isopened()) KVN_RAISE(err_inuse);
}
void filer_t::chkhasterminal() const {
    if (!hasterminal()) KVN_RAISE(err_notopen);
}

bool filer_t::setterminal(terminal_p const & terminal) {
    if (isopened()) return false;
    // A flag left over from an opening that another copy ended still has to be given up on the old
    // terminal before the handle is replaced.
    handsoff();
    terminal_ = terminal;
    return true;
}

bool filer_t::setioflags(std::uint32_t mask, bool on) {
    if (isopened()) return false;
    // Bits outside iof_callers are masked off, so a caller cannot set the filer's own state
    // through here.
    dosetflags(mask & iof_callers, on);
    return true;
}

bool filer_t::setcapacity(ucard_t const & records, bool keep) {
    if (!isopened()) return false;
    return terminal_->resize(getnbytes(records), keep);
}

void filer_t::getlooptimeouts(period_t & first, period_t & later) const {
    first = period_t(double(firstwait_), itv_millisec);
    later = period_t(double(laterwait_), itv_millisec);
}

// Gives up the unsaved bytes for good and releases the cursor's hold on the terminal; writeback
// then finds nothing to do.
void filer_t::discard(finger_t & f) noexcept {
    f.setdirty(false);
    f.owner_.deinit();
}

// ---- opening and closing ---------------------------------------------------------

bool filer_t::doopen(std::uint32_t access, std::uint32_t share, std::uint32_t how) {
    // Shared core of the openings: how 0 opens, 1 creates or opens, 2 demands a new file and fails
    // for a terminal that is not a fileterm_t. A filer already open succeeds if the modes asked
    // for are those in force, and takes no second hold.
    if (isopened()) return hasparams(access, share);
    if (!hasterminal()) return false;
    // A flag left from a copy whose terminal was closed meanwhile.
    if ((flags_ & iof_open) != 0) {
        drophold();
        flags_ &= ~iof_open;
    }
    terminal_t & t = *terminal_.getobjptr(false);
    // Copies, because the open calls may be handed them by reference; what they hold after the
    // call is stored as the modes in force.
    std::uint32_t a = access, s = share;
    if (t.isopened()) {
        // Opened already through another copy: this copy joins when the
        // modes agree.
        if (!hasparams(access, share)) return false;
    } else {
        bool opened = false;
        if (how == 2) {
            auto * f = dynamic_cast<fileterm_t *>(&t);
            opened = f != nullptr && f->opennew(a, s);
        } else {
            opened = how == 1 ? t.createopen(a, s) : t.open(a, s);
        }
        if (!opened) return false;
        t.setsharemode(s);
        t.setaccessmode(a);
        // Each real opening gets a fresh stamp, which makes cursors left dirty by an earlier
        // opening recognisable. A copy that joins keeps the stamp, so cursors of the running
        // opening stay valid. Holders start at 0 and the common step below makes it 1.
        t.sharing_.stamp = openings.fetch_add(1, std::memory_order_relaxed) + 1;
        t.sharing_.holders = 0;
    }
    ++t.sharing_.holders;
    flags_ |= iof_open;
    dosetflags(iof_direct, t.isdirect());
    return true;
}

bool filer_t::open(std::uint32_t access, std::uint32_t share) { return doopen(access, share, 0); }
bool filer_t::createopen(std::uint32_t access, std::uint32_t share) { return doopen(access, share, 1); }

bool filer_t::create() { return hasterminal() && terminal_->create(); }

bool filer_t::trash() { return hasterminal() && !isopened() && terminal_->trash(); }

// Closes the terminal for all copies, not just this one; they see it through isopened. Cursors
// must be flushed before, as writeback gives up on a closed terminal. A filer that is not open
// counts as closed already, and a failed close keeps flag and hold so that it can be tried again.
bool filer_t::close() {
    if (getioflags(iof_trash)) return closetrash();
    if ((flags_ & iof_open) == 0) return true;
    bool ok = true;
    if (isopened()) ok = terminal_->close();
    if (!ok) return false;
    drophold();
    flags_ &= ~iof_open;
    return true;
}

bool filer_t::closetrash() {
    if (!hasterminal()) return false;
    bool ok;
    // An open terminal is closed and trashed in one step; a closed one is just trashed. On failure
    // the hold stays as it was.
    if (isopened())
        ok = terminal_->closetrash();
    else
        ok = terminal_->trash();
    if (!ok) return false;
    drophold();
    flags_ &= ~iof_open;
    return true;
}

// Leaves the opening without closing the terminal, even when this was the last holder.
bool filer_t::handsoff() {
    drophold();
    flags_ &= ~iof_open;
    return true;
}

bool filer_t::clean() {
    if (!isopened()) return false;
    if (terminal_->resize(0, false)) return true;
    // A terminal that refuses to be resized still counts as clean if it holds nothing.
    return isempty();
}

bool filer_t::commit() { return isopened() && terminal_->commit(); }
bool filer_t::commitdata() { return isopened() && terminal_->commitdata(); }

// ---- positions and the window --------------------------------------------------

bool filer_t::dofseek(ucard_t const & pos, ucard_t & result) { return terminal_->fseek(pos, result); }
bool filer_t::dorseek(ucard_t const & pos, ucard_t & result) { return terminal_->rseek(pos, result); }

// Moves the terminal and loads a new window there. It marks the cursor clean without writing, so
// callers flush first. fromstart chooses whether pos counts from the start or from the end. If
// seek or read fails, the cursor's position is left as it was.
bool filer_t::reposition(finger_t & f, ucard_t const & pos, bool fromstart) {
    ucard_t at = 0;
    if (!(fromstart ? dofseek(pos, at) : dorseek(pos, at))) return false;
    std::uint32_t loaded = 0;
    if (!isunbufd() && isreadable() && f.isreadable() && f.getwindow() != 0) {
        std::uint32_t const r = getrecsz();
        // The window must hold whole records, or one would be split at its end. With records of 8
        // bytes a window of 100 grows to (100 / 8 + 1) * 8 = 104.
        if (r > 1 && f.getwindow() % r != 0) f.setsize((f.getwindow() / r + 1) * r);
        ucard_t n = f.getwindow();
        // A short read is fine, as at the end of the file; a count above the window is taken as a
        // failure.
        if (!terminal_->read(f.getfptr(), n) || n >= terminal_t::maxtransfer || n > f.getwindow()) return false;
        loaded = std::uint32_t(n);
    }
    // The position is the one the terminal reports, which for a seek from the end is known only
    // now.
    f.place(at, loaded);
    f.setdirty(false);
    return true;
}

bool filer_t::moveback(finger_t & f, ucard_t const & d) {
    ucard_t const pos = f.getpos();
    if (pos < d) return false;
    // A target inside the window needs no terminal call, and unsaved bytes stay unsaved. With the
    // window at 1000 and the cursor 24 bytes into it, going back 24 stays inside, while 25 flushes
    // and loads a window at 999. The test against 0xFFFFFFFF keeps the cast from cutting d.
    if (buffered(f) && d < 0xFFFFFFFFu && d <= f.getbpos()) return f.backward(std::uint32_t(d));
    if (!flush(f, false)) return false;
    return reposition(f, pos - d, true);
}

bool filer_t::movefwd(finger_t & f, ucard_t const & d) {
    ucard_t const pos = f.getpos();
    // Strictly less: a move to the very end of the loaded bytes goes through reposition, so that
    // the window there is loaded at once.
    if (buffered(f) && d < 0xFFFFFFFFu && d < f.getavail()) return f.forward(std::uint32_t(d));
    if (!flush(f, false)) return false;
    return reposition(f, pos + d, true);
}

bool filer_t::seek(finger_t & f, std::int32_t n) {
    if (!isopened()) return false;
    if (n == 0) return true;
    // Widened before the sign is turned, since the negative of the smallest 32-bit number does not
    // fit in 32 bits.
    ucard_t const d = getnbytes(n < 0 ? ucard_t(-std::int64_t(n)) : ucard_t(n));
    return n < 0 ? moveback(f, d) : movefwd(f, d);
}

bool filer_t::fseek(finger_t & f, ucard_t const & records) {
    if (!isopened()) return false;
    ucard_t const target = getnbytes(records);
    ucard_t const pos = f.getpos();
    // Staying in place neither flushes nor reloads.
    if (target == pos) return true;
    return target < pos ? moveback(f, pos - target) : movefwd(f, target - pos);
}

bool filer_t::rseek(finger_t & f, ucard_t const & records) {
    // The flush comes before the seek so that unsaved bytes already count in the size the end is
    // measured from. It also stops here when the filer is not open.
    if (!flush(f, false)) return false;
    return reposition(f, getnbytes(records), false);
}

bool filer_t::truncate(finger_t & f) {
    // Unsaved bytes go out first, so that those before the cursor are in the file when it is cut.
    // The reload afterwards rids the window of bytes beyond the new end.
    if (!flush(f, false)) return false;
    ucard_t const pos = f.getpos();
    if (!terminal_->resize(pos, false)) return false;
    return reposition(f, pos, true);
}

bool filer_t::atbof(finger_t const & f) const { return isopened() && f.getpos() == 0; }

bool filer_t::ateof(finger_t const & f) const {
    if (!isopened()) return false;
    ucard_t size = 0;
    if (!const_cast<filer_t *>(this)->dorseek(0, size)) return false;
    // Unsaved bytes may reach past the file's present end and count as part of it. With 100 bytes
    // in the file and unsaved ones up to 120, a cursor at 110 is not at the end.
    if (f.isdirty() && f.getendp() > size) size = f.getendp();
    return f.getpos() >= size;
}

// Writes the window's used bytes back to where they belong and leaves the cursor's position alone.
// The commit to the device happens on request or with iof_commit set, also when there was nothing
// to write.
bool filer_t::flush(finger_t & f, bool commit) {
    if (!isopened()) return false;
    bool const docommit = commit || getioflags(iof_commit);
    if (iswritable() && buffered(f) && f.iswritable() && f.isdirty()) {
        ucard_t n = f.getmark();
        if (!output(true, f.getfpos(), f.getfhdl(), n)) return false;
        if (docommit && !terminal_->commit()) return false;
        // Marked clean only after write and commit succeeded; on failure the cursor stays dirty
        // and the flush can be repeated. Releasing the owner keeps a clean cursor from holding on
        // to the terminal.
        f.setdirty(false);
        f.owner_.deinit();
        return true;
    }
    return !docommit || terminal_->commit();
}

bool filer_t::freshen(finger_t & f) {
    if (!isopened()) return false;
    if (!isreadable() || isunbufd() || f.getbpos() == 0 || f.getwindow() == 0 || !f.isreadable()) return true;
    // Reads again the part of the window before the cursor, replacing what was there, unsaved
    // changes included. All of it must arrive, or the call fails.
    ucard_t n = f.getbpos();
    if (!input(true, f.getfpos(), f.getfptr(), n)) return false;
    f.setdirty(false);
    f.owner_.deinit();
    f.stretchcount(f.getbpos());
    return true;
}

bool filer_t::advance(finger_t & f) {
    if (!flush(f, false)) return false;
    // Goes on to the window that follows the used bytes: with a window at 4096 and 512 bytes used,
    // the next one starts at 4608.
    return reposition(f, f.getfpos() + f.getmark(), true);
}

bool filer_t::lock(finger_t & f, ucard_t const & records, std::uint32_t & mode, bool strict) {
    // Unsaved bytes are written before the lock is asked for, and a closed filer fails here. The
    // range starts at the cursor's position.
    if (!flush(f, false)) return false;
    return terminal_->lock(f.getpos(), getnbytes(records), mode, strict);
}

bool filer_t::unlock(finger_t & f, ucard_t const & records, std::uint32_t & mode, bool strict) {
    if (!isopened()) return false;
    return terminal_->unlock(f.getpos(), getnbytes(records), mode, strict);
}

// ---- transfers --------------------------------------------------------------------

bool filer_t::input(bool loop, ucard_t const & pos, void * to, ucard_t & bytes) {
    ucard_t at = 0;
    // A terminal that ends up elsewhere must not be read, or bytes from the wrong place would pass
    // as those of pos.
    if (!dofseek(pos, at) || at != pos) return false;
    return loop ? loopinput(*terminal_, to, bytes) : terminal_->read(to, bytes);
}

bool filer_t::output(bool loop, ucard_t const & pos, void const * from, ucard_t & bytes) {
    ucard_t at = 0;
    if (!dofseek(pos, at) || at != pos) return false;
    return loop ? loopoutput(*terminal_, from, bytes) : terminal_->write(from, bytes);
}

// The position goes along with the call and no cursor takes part, so bytes still unsaved in one
// are not seen here.
bool filer_t::inputat(ucard_t const & pos, void * to, ucard_t & bytes) {
    return isopened() && terminal_->readat(pos, to, bytes);
}

bool filer_t::outputat(ucard_t const & pos, void const * from, ucard_t & bytes) {
    return isopened() && terminal_->writeat(pos, from, bytes);
}

namespace {

// The shared loop of loopinput and loopoutput: move runs one terminal call.
// fd is the terminal's descriptor when its transfers can block (a standard
// stream or a named pipe on a pipe, a terminal device or a socket), else -1:
// such a descriptor is waited on, with the time that is left, before every
// transfer, and a write gives it no more than it takes at once, so that no
// transfer can hold the loop past its time-out.
template <class M>
bool transferloop(terminal_t & t, std::int32_t fd, bool write, ucard_t & bytes, std::uint64_t firstms,
                  std::uint64_t laterms, M && move) {
    // The time-out runs from the last progress, not from the start: firstms applies until the
    // first bytes move, laterms after that. With 500 and 100, the first bytes may take 500 ms and
    // each further pause 100 ms. A limit of 0 ends the loop before the first transfer.
    if (bytes == 0) return true;
    ucard_t const want = bytes;
    ucard_t moved = 0;
    std::uint64_t last = nowms();
    while (moved < want) {
        std::uint64_t const limit = moved == 0 ? firstms : laterms;
        std::uint64_t const spent = nowms() - last;
        if (spent >= limit) break;
        std::uint64_t const left = limit - spent;
        ucard_t n = want - moved;
        if (n > loopchunk) n = loopchunk;
        // left is in milliseconds and termwait takes nanoseconds, hence the factor.
        if (fd >= 0) {
            // Not ready within the time left, or never again (a hang-up).
            if (!os::termwait(fd, write, left * 1000000u)) break;
            if (write && n > os::termwritechunk) n = os::termwritechunk;
        }
        if (!move(moved, n)) break;
        if (n != 0) {
            moved += n;
            last = nowms();
            continue;
        }
        // Nothing moved and nothing failed: wait for the terminal with the
        // time that is left instead of asking again at once.
        if (!t.awaitio(write, period_t(double(left), itv_millisec))) break;
    }
    // Set on failure and time-out too, so the caller learns how much was moved before the loop
    // gave up.
    bytes = moved;
    return moved == want;
}

}  // namespace

// Gives -1 for a terminal without a descriptor or with one that does not block; transferloop then
// skips the wait before each transfer.
std::int32_t filer_t::blockingfd(terminal_t const & terminal) noexcept {
    std::int32_t const fd = terminal.getfd();
    return fd >= 0 && os::termblocks(fd) ? fd : -1;
}

// On return bytes holds what arrived, and the result is true only if that is all that was asked
// for.
bool filer_t::loopinput(terminal_t & terminal, void * to, ucard_t & bytes) {
    auto * p = static_cast<unsigned char *>(to);
    return transferloop(terminal, blockingfd(terminal), false, bytes, firstwait_, laterwait_,
                        [&](ucard_t done, ucard_t & n) { return terminal.read(p + done, n); });
}

bool filer_t::loopoutput(terminal_t & terminal, void const * from, ucard_t & bytes) {
    auto const * p = static_cast<unsigned char const *>(from);
    return transferloop(terminal, blockingfd(terminal), true, bytes, firstwait_, laterwait_,
                        [&](ucard_t done, ucard_t & n) { return terminal.write(p + done, n); });
}

bool filer_t::readrecs(finger_t & f, buffer_t & buffer, ucard_t & records, bool loop) {
    if (!isopened() || !isreadable() || !f.isreadable()) return false;
    ucard_t const n = getnbytes(records);
    // The buffer's size is a 32-bit number, so a larger request is refused before the cast below.
    if (hugecard(n)) return false;
    if (n == 0) {
        buffer.deallocate();
        return true;
    }
    auto * to = static_cast<unsigned char *>(buffer.allocmin(std::uint32_t(n)));
    if (buffered(f)) {
        // Served from the window without a terminal call; records stays as asked. Taking exactly
        // the loaded bytes is allowed and leaves the cursor at their end.
        if (n <= f.getavail()) {
            buffer_t::copymem(to, f.getbhdl(), std::uint32_t(n));
            return f.forward(std::uint32_t(n));
        }
        // Unsaved bytes must reach the terminal before the direct read, which would otherwise
        // return the old content.
        if (!flush(f, false)) return false;
    }
    ucard_t const pos = f.getpos();
    ucard_t got = n;
    if (!input(loop, pos, to, got)) return false;
    // The bytes went straight into the caller's buffer, not through the window. After a short read
    // records tells how many are valid; a partial record raises err_reclen.
    ucard_t const recs = getnrecords(got);
    if (!buffered(f)) {
        records = recs;
        f.place(pos + got, 0);
        return true;
    }
    records = recs;
    // Nothing came, as at the end of the file: the cursor stays and no window is loaded.
    if (got == 0) return true;
    return reposition(f, pos + got, true);
}

bool filer_t::writerecs(finger_t & f, buffer_t const & buffer, ucard_t & records, bool loop) {
    if (!isopened() || !iswritable() || !f.iswritable()) return false;
    ucard_t const k = getnrecords(buffer.getsize());
    if (k == 0 || records == 0) return true;
    // No more is written than the buffer holds: asking for 10 records from a buffer of 6 writes 6.
    if (records > k) records = k;
    ucard_t const n = getnbytes(records);
    auto const * from = static_cast<unsigned char const *>(buffer.gethdl());
    if (buffered(f)) {
        // What fits stays in the window and is marked with the terminal and its present stamp, for
        // flush or writeback to write later. If getroom() gives 96, a write of 96 bytes is kept,
        // while one of 97 flushes the window and goes directly to the terminal.
        if (n <= f.getroom()) {
            buffer_t::copymem(f.getbptr(), from, std::uint32_t(n));
            f.forward(std::uint32_t(n));
            f.setdirty(terminal_, terminal_->sharing_.stamp);
            return true;
        }
        if (!flush(f, false)) return false;
    }
    ucard_t const pos = f.getpos();
    ucard_t put = n;
    if (!output(loop, pos, from, put)) return false;
    records = getnrecords(put);
    if (!buffered(f)) {
        f.place(pos + put, 0);
        return true;
    }
    // The window is loaded anew behind the written bytes, since its old content may overlap them.
    return reposition(f, pos + put, true);
}

bool filer_t::readbuf(finger_t & f, buffer_t & buffer, ucard_t & records) {
    return readrecs(f, buffer, records, false);
}

bool filer_t::readblk(finger_t & f, buffer_t & buffer, ucard_t & records) {
    // A copy is passed so that the caller's count stays as asked; success means that all records
    // arrived.
    ucard_t asked = records;
    if (!readrecs(f, buffer, asked, true)) return false;
    return asked == records;
}

bool filer_t::writebuf(finger_t & f, buffer_t const & buffer, ucard_t & records) {
    return writerecs(f, buffer, records, false);
}

bool filer_t::writeblk(finger_t & f, buffer_t const & buffer, ucard_t & records) {
    ucard_t asked = records;
    if (!writerecs(f, buffer, asked, true)) return false;
    // The caller's count changes on success alone, to the records written, which may be fewer than
    // asked if the buffer held fewer.
    records = asked;
    return true;
}

bool filer_t::rewritebuf(finger_t & f, std::int32_t back, std::int32_t forth, buffer_t const & buffer,
                         ucard_t & records) {
    // The steps run in order and stop at the first failure, leaving the cursor where that step
    // left it. With back -1 and forth 0 the record just read is replaced and the cursor ends
    // behind it, as a seek by 0 does nothing.
    return seek(f, back) && writebuf(f, buffer, records) && seek(f, forth);
}

bool filer_t::rewriteblk(finger_t & f, std::int32_t back, std::int32_t forth, buffer_t const & buffer,
                         ucard_t & records) {
    return seek(f, back) && writeblk(f, buffer, records) && seek(f, forth);
}

// ---- device controls ----------------------------------------------------------------

bool filer_t::ioctlset(std::uint32_t code, rvalue_t const & value) {
    // The control calls need a terminal but not an open one; whether the code makes sense in that
    // state is for the terminal to say.
    return hasterminal() && terminal_->ioctlset(code, value);
}
bool filer_t::ioctlget(std::uint32_t code, lvalue_t const & value) {
    return hasterminal() && terminal_->ioctlget(code, value);
}
bool filer_t::ioctldo(std::uint32_t code) { return hasterminal() && terminal_->ioctldo(code); }
bool filer_t::ioctlcall(std::uint32_t code, rvalue_t const & in, lvalue_t const & out) {
    return hasterminal() && terminal_->ioctlcall(code, in, out);
}
bool filer_t::capture(ioclass_t const & ioclass) { return isopened() && terminal_->capture(ioclass); }
std::uint32_t filer_t::poll(std::uint32_t events, period_t const & timeout) {
    // No events is also the answer for a closed filer, so 0 alone does not mean that the time ran
    // out.
    if (!isopened() || events == 0) return 0;
    return terminal_->poll(events, timeout);
}

}  // namespace kvn
