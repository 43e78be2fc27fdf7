// Shared-memory segments, the shared atom and file mappings.
//
// A segment's object holds the header and the data. Opening, making and
// leaving segments change headers under one lock of the user's, a flock on
// an object of its own that the system releases when its holder ends. Every
// attached object also holds a shared flock on its own descriptor, so that
// the one that leaves last, finding no other, removes the segment even when
// some process ended without leaving.
#include "adt/files/adtshm.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "adt/files/adtdfs.h"
#include "adt/system/adtthd.h"
#include "adt/time/adtclk.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The same 48 bytes serve as offset and as minimum: the data of a view starts at view + 48, and an
// object shorter than 48 bytes cannot be a segment.
constexpr std::uint32_t headsize = sizeof(shmhead_t);
// The longest sleep of a waiter before it looks again (for a holder that
// has ended without giving the lock back).
constexpr std::uint64_t napslice = 50000000;

// Header words are shared with other processes, so the words that change while a segment is in use
// are reached through this wrapper and not by plain reads and writes.
template <class T>
std::atomic_ref<T> word(T & w) noexcept {
    return std::atomic_ref<T>(w);
}

// For user id 1000 the prefix is "/kvn1000$", so segment "jobs" becomes "/kvn1000$jobs". The
// string is built once, on the first call.
std::string const & userprefix() {
    static std::string const prefix = "/kvn" + std::to_string(os::fsuid()) + "$";
    return prefix;
}

// The lock of the headers, held from construction (when it could be had)
// to destruction, unless handed over.
class headlock_t {
public:
    // The wait is bounded, so construction can end without the lock. Users of the class must ask
    // held() before they touch what the lock guards.
    headlock_t() noexcept
        : held_(os::headlock(userprefix() + "Ko$Rv$An$Es$Dk$", std::uint64_t(shmem_t::stdwait) * 1000000u)) {}
    ~headlock_t() {
        if (held_) os::headunlock();
    }
    headlock_t(headlock_t const &) = delete;
    headlock_t & operator=(headlock_t const &) = delete;
    bool held() const noexcept { return held_; }
    // Hands the held lock over to the caller, who gives it back.
    bool keep() noexcept { return std::exchange(held_, false); }

private:
    bool held_;
};

// The milliseconds are widened before the multiplication because the standard wait of 10000 ms is
// 10,000,000,000 ns, which does not fit in 32 bits.
std::uint64_t deadlineafter(std::uint32_t ms) noexcept { return os::waitclockns() + std::uint64_t(ms) * 1000000u; }

}  // namespace

// ---- shmem_t -------------------------------------------------------------------

shmem_t const & shmem_t::sample() {
    static shmem_t const s;
    return s;
}

shmem_t::shmem_t() noexcept : data_(nullptr), head_(nullptr), size_(0), hold_(false) {}

// Size 0 tells attach to open only, never to make. The name is stored first, so the object keeps
// it even when there is no such segment, and a later allocate can try again.
shmem_t::shmem_t(string_t const & name) : shmem_t() {
    name_ = name;
    std::uint32_t size = 0;
    allocate(size);
}

shmem_t::shmem_t(string_t const & name, std::uint32_t & size) : shmem_t() {
    name_ = name;
    allocate(size);
}

shmem_t::shmem_t(string_t const & name, std::uint32_t & size, void *& addr) : shmem_t() {
    name_ = name;
    addr = allocate(size);
}

// An unattached source gives an object with only the name; the segment is not looked for, even if
// it exists by now.
shmem_t::shmem_t(shmem_t const & other) : shmem_t() {
    name_ = other.name_;
    if (other.hasdata()) {
        std::uint32_t size = 0;
        allocate(size);
    }
}

// Unlike the copy constructor, this looks for the segment even when other is not attached; its
// null data and size 0 then skip the copy. When the segment cannot be had, this object keeps its
// old name and attachment.
shmem_t & shmem_t::operator=(shmem_t const & other) {
    if (this != &other) allocdata(other, other.data_, other.size_);
    return *this;
}

shmem_t::~shmem_t() { deallocate(); }

// The length limit counts UTF-8 bytes, not characters, and leaves out the user's prefix. osname is
// written only on success.
bool shmem_t::getosname(string_t const & name, std::string & osname) {
    std::string own;
    if (name.isempty() || !sysenv_t::toutf8(name, own)) return false;
    if (own.size() > maxname || own == "." || own == ".." || own.find('/') != std::string::npos) return false;
    osname = userprefix() + own;
    return true;
}

// The length test comes first because length - headsize would wrap for a shorter object. With 100
// bytes the header may claim at most 52 data bytes. The header is copied out before it is read, so
// bytes needs no alignment.
bool shmem_t::checkhead(void const * bytes, std::uint64_t length, std::uint32_t & size) noexcept {
    if (bytes == nullptr || length < headsize) return false;
    shmhead_t head;
    std::memcpy(&head, bytes, headsize);
    if (head.magic != shmhead_t::signature) return false;
    if (head.size > length - headsize) return false;
    size = head.size;
    return true;
}

// name_ stays, so a detached object can attach again by the same name.
void shmem_t::clear() noexcept {
    data_ = nullptr;
    head_ = nullptr;
    size_ = 0;
    token_.nilify();
}

// The work has two halves. Under the lock of the headers the object is opened or made, checked,
// counted and marked; only then are the old attachment dropped and the fields replaced. A failure
// in the first half therefore leaves the object as it was, except with keep, where the old segment
// has already been left.
void * shmem_t::attach(string_t const & name, std::uint32_t & size, bool keep, bool & created) {
    created = false;
    std::string osname;
    if (!getosname(name, osname)) return nullptr;
    // A kept lock of the headers must not meet the detach of an older
    // segment, which takes that lock again.
    if (keep) deallocate();
    int fd = -1;
    bool held = false;
    std::uint64_t length = 0;
    void * view = nullptr;
    std::uint32_t datasize = size;
    {
        headlock_t lock;
        if (!lock.held()) return nullptr;
        fd = os::shmopen(osname, size > 0, std::uint64_t(headsize) + size, created);
        if (fd < 0) return nullptr;
        // Another process made what is there: its size and header are
        // checked before anything of it is trusted.
        bool ok = os::fdsize(fd, length) && length >= headsize && length <= std::uint64_t(headsize) + 0xFFFFFFFFu;
        // The whole object is mapped in one piece, header and data, so data_ is a pointer into the
        // view and only head_ is ever unmapped.
        if (ok) view = os::fdmap(fd, 0, std::size_t(length), true, true);
        ok = view != nullptr;
        auto * head = static_cast<shmhead_t *>(view);
        if (ok && created) {
            head->owner = os::threadpid();
            head->attached = 1;
            head->size = size;
            // The signature goes in last. A header that carries it has its owner, count and size
            // already, and one whose maker ended halfway fails checkhead.
            word(head->magic).store(shmhead_t::signature);
        } else if (ok) {
            ok = checkhead(view, length, datasize);
            if (ok) word(head->attached).fetch_add(1);
        }
        // The mark of this attachment, which the system drops with the
        // descriptor.
        if (ok && !os::fdlock(fd, false, 0)) {
            if (!created) word(head->attached).fetch_sub(1);
            ok = false;
        }
        // Everything done so far is undone here: the view, the descriptor and, if this call made
        // it, the object's name. An existing segment is never unlinked on this path.
        if (!ok) {
            if (view != nullptr) os::fdunmap(view, std::size_t(length));
            os::fileclose(fd);
            if (created) os::shmunlink(osname);
            created = false;
            return nullptr;
        }
        // The lock is kept only for a new segment, whose data still has to be filled. For an
        // existing one it goes back at the end of this block.
        if (keep && created) held = lock.keep();
    }
    // The new attachment is already marked when the old one goes. If both are the same segment,
    // the count goes from 1 to 2 and back to 1, and the old descriptor cannot get the exclusive
    // mark, so the segment and its data survive.
    detach();
    name_ = name;
    token_.setdata(tokendata_t{this, token_t::fromfd(fd), tok_segment});
    head_ = static_cast<shmhead_t *>(view);
    data_ = static_cast<std::uint8_t *>(view) + headsize;
    size_ = datasize;
    // The caller learns the real size here: asking for 64 bytes of an existing segment of 4096
    // gives 4096.
    size = datasize;
    hold_ = held;
    return data_;
}

// The descriptor has to stay open until the exclusive mark has been tried, so clear() comes last.
// The object's name is worked out again from name_, which is why setname refuses while attached.
void shmem_t::detach() noexcept {
    if (head_ == nullptr) return;
    std::string osname;
    bool const named = getosname(name_, osname);
    int const fd = token_t::tofd(token_.gethandle());
    {
        // Leaving without the lock of the headers (it could not be had in
        // time) still unmaps and closes; only the count and the removal wait
        // for it.
        headlock_t lock;
        if (lock.held()) {
            // A failed exchange loads the current count into n and the loop tries again. The test
            // for 0 keeps the count from wrapping to 0xFFFFFFFF.
            std::uint32_t n = word(head_->attached).load();
            while (n > 0 && !word(head_->attached).compare_exchange_weak(n, n - 1)) {}
        }
        os::fdunmap(head_, std::size_t(headsize) + size_);
        // An exclusive mark is had only when no other attachment holds one:
        // this was the last.
        if (lock.held() && named && os::fdlock(fd, true, 0)) os::shmunlink(osname);
        clear();
    }
}

// The caller must follow with endalloc, also on failure; until then a new segment's maker keeps
// all others from attaching or leaving in an orderly way.
void * shmem_t::startalloc(std::uint32_t & size, bool & created) { return attach(name_, size, true, created); }

// Without a kept lock this does nothing, so it may be called after any startalloc and more than
// once.
void shmem_t::endalloc() noexcept {
    if (hold_) os::headunlock();
    hold_ = false;
}

void * shmem_t::allocate(std::uint32_t & size) { return allocate(name_, size); }

void * shmem_t::allocate(string_t const & name, std::uint32_t & size) {
    bool created = false;
    string_t const keep = name;
    return attach(keep, size, false, created);
}

// Size 0 means the segment named by other must exist already; it is not made here. A from outside
// other's data is no error: the attachment stands and nothing is copied.
void * shmem_t::allocdata(shmem_t const & other, void const * from, std::uint32_t count) {
    if (this == &other) return data_;
    std::uint32_t size = 0;
    if (allocate(other.name_, size) == nullptr) return nullptr;
    if (count > 0 && from != nullptr && other.hashandle(from)) {
        std::uint32_t n = std::min(count, other.getroom(from));
        n = std::min(n, size_);
        std::memmove(data_, from, n);
    }
    return data_;
}

// The kept lock goes back first, because detach takes the same lock itself.
bool shmem_t::deallocate() noexcept {
    endalloc();
    detach();
    return true;
}

bool shmem_t::isowner() const noexcept { return head_ != nullptr && head_->owner == os::threadpid(); }

std::uint32_t shmem_t::getattached() const noexcept { return head_ != nullptr ? word(head_->attached).load() : 0; }

// The address just past the last byte does not count as inside. When p is inside, getroom is
// therefore at least 1.
bool shmem_t::hashandle(void const * p) const noexcept {
    auto const * b = static_cast<std::uint8_t const *>(p);
    return data_ != nullptr && b >= data_ && b < data_ + size_;
}

// With 64 data bytes and p at offset 60, n 4 fits and n 5 does not. The end address passes the
// range tests, but its room of 0 is less than any n that gets here.
bool shmem_t::hasroom(void const * p, std::uint32_t n) const noexcept {
    if (n == 0) return hashandle(p);
    auto const * b = static_cast<std::uint8_t const *>(p);
    return data_ != nullptr && b >= data_ && b <= data_ + size_ && std::uint64_t(data_ + size_ - b) >= n;
}

std::uint32_t shmem_t::getroom(void const * p) const {
    if (!hashandle(p)) KVN_RAISE(err_index);
    return std::uint32_t(data_ + size_ - static_cast<std::uint8_t const *>(p));
}

std::uint32_t shmem_t::getoffset(void const * p) const {
    if (!hashandle(p)) KVN_RAISE(err_index);
    return std::uint32_t(static_cast<std::uint8_t const *>(p) - data_);
}

// size_ is 0 when not attached, so every offset raises then, 0 included.
void * shmem_t::getptr(std::uint32_t offset) const {
    if (offset >= size_) KVN_RAISE(err_index);
    return data_ + offset;
}

void shmem_t::setname(string_t const & name) {
    if (hasdata()) KVN_RAISE(err_state);
    name_ = name;
}

// ---- the access lock ------------------------------------------------------------

void * shmem_t::accessp(bool quiet, std::uint32_t ms) {
    // Without a thread object the loop is skipped, and the call ends as it does when the time is
    // out.
    hdloff_t const id = thread_t::getcurrentid();
    bool got = false;
    if (head_ != nullptr && id.isnotnil()) {
        std::uint32_t const tid = os::threadid();
        std::uint32_t const pid = os::threadpid();
        std::uint64_t const deadline = deadlineafter(ms == 0 ? stdwait : ms);
        os::threadyield();
        // Each pass reads the lock word afresh and takes one of four ways: take a free lock, add a
        // hold to one's own, clear a dead holder, or sleep and look again. Only a live holder's
        // lock is tested against the deadline, so a free one is taken even when the time has just
        // run out.
        for (;;) {
            std::uint32_t seen = word(head_->lockword).load();
            if (seen == 0) {
                if (word(head_->lockword).compare_exchange_strong(seen, tid)) {
                    word(head_->holderaddr).store(std::uint64_t(reinterpret_cast<std::uintptr_t>(id.gethdl())));
                    word(head_->depth).store(1);
                    word(head_->holderpid).store(pid);
                    got = true;
                    break;
                }
                // Another thread was quicker. The next pass judges the word by its new holder.
                continue;
            }
            // The word alone is not proof of a hold; the process id must match too. Only the
            // holder changes depth at this point, so a separate load and store are enough.
            if (seen == tid && word(head_->holderpid).load() == pid) {
                std::uint32_t const depth = word(head_->depth).load();
                // One more hold would wrap the depth to 0, so the call fails as if the time were
                // out.
                if (depth == 0xFFFFFFFFu) break;
                word(head_->depth).store(depth + 1);
                got = true;
                break;
            }
            // A holder whose thread has ended never gives the lock back.
            std::uint32_t const holderpid = word(head_->holderpid).load();
            if (!os::threadlives(holderpid, seen)) {
                // The exchange succeeds only while the word still names the ended thread, so of
                // several waiters one clears it and a new holder is not thrown out. The count of
                // changes goes up because nobody knows how far the ended holder got with the data.
                if (word(head_->lockword).compare_exchange_strong(seen, 0)) {
                    word(head_->depth).store(0);
                    word(head_->changes).fetch_add(1);
                }
                continue;
            }
            std::uint64_t const now = os::waitclockns();
            if (now >= deadline) break;
            // The count is raised before the sleep, since release wakes sleepers only when it
            // finds it above 0. With 120 ms left, the sleeps last at most 50, 50 and 20 ms.
            word(head_->sleepers).fetch_add(1);
            os::sharedwordwait(&head_->lockword, seen, std::min(deadline - now, napslice));
            word(head_->sleepers).fetch_sub(1);
        }
    }
    if (got) return data_;
    if (!quiet) KVN_RAISE(err_access);
    return nullptr;
}

bool shmem_t::isaccessed() const noexcept {
    return head_ != nullptr && word(head_->lockword).load() == os::threadid() &&
           word(head_->holderpid).load() == os::threadpid();
}

bool shmem_t::release(bool changed) noexcept {
    if (!isaccessed() || thread_t::getcurrentid().isnil()) return false;
    std::uint32_t const depth = word(head_->depth).load();
    // An inner hold only lowers the depth. Nothing is counted and nobody is woken before the last
    // hold goes.
    if (depth > 1) {
        word(head_->depth).store(depth - 1);
        return true;
    }
    // The holder's fields are cleared before the word frees the lock, so a
    // process id found beside a held word is its holder's or 0.
    word(head_->depth).store(0);
    word(head_->holderaddr).store(0);
    word(head_->holderpid).store(0);
    // The change is counted while the lock is still held, so whoever takes the lock next already
    // sees the new count.
    if (changed) word(head_->changes).fetch_add(1);
    word(head_->lockword).store(0);
    // One counter serves the waiters of both words, so it cannot tell which word they sleep on,
    // and both are woken.
    if (word(head_->sleepers).load() != 0) {
        os::sharedwordwakeall(&head_->lockword);
        os::sharedwordwakeall(&head_->changes);
    }
    os::threadyield();
    return true;
}

std::uint32_t shmem_t::getchanges() const noexcept { return head_ != nullptr ? word(head_->changes).load() : 0; }

// One call sleeps for one slice of at most 50 ms and does not say why it returned. A caller must
// compare getchanges with seen and check its deadline again, in a loop.
void shmem_t::awaitchange(std::uint32_t seen, std::uint64_t deadline) noexcept {
    if (head_ == nullptr) return;
    std::uint64_t const now = os::waitclockns();
    if (now >= deadline) return;
    word(head_->sleepers).fetch_add(1);
    os::sharedwordwait(&head_->changes, seen, std::min(deadline - now, napslice));
    word(head_->sleepers).fetch_sub(1);
}

// ---- the data ---------------------------------------------------------------------

void shmem_t::chkhasdata() const {
    if (!hasdata()) KVN_RAISE(err_empty);
}

void shmem_t::chkisowner() const {
    if (!hasdata()) KVN_RAISE(err_state);
}

void shmem_t::chknotowner() const {
    if (!hasdata()) KVN_RAISE(err_state);
}

void shmem_t::chkhashandle(void const * p) const {
    if (!hashandle(p)) KVN_RAISE(err_nilread);
}

void shmem_t::filldata(std::uint8_t byte) {
    chkhasdata();
    std::memset(data_, byte, size_);
}

// getroom raises err_index for a p outside the data before anything is written. Near the end the
// fill is cut short without notice: 100 bytes asked for with 40 left fill 40.
void shmem_t::filldata(void * p, std::uint32_t n, std::uint8_t byte) {
    chkhasdata();
    std::memset(p, byte, std::min(n, getroom(p)));
}

void shmem_t::copydata(void * to, void const * from, std::uint32_t n) { copydata(to, *this, from, n); }

// to must lie in this segment and from in other. Both are checked before the first byte moves, so
// a raise leaves the data unchanged.
void shmem_t::copydata(void * to, shmem_t const & other, void const * from, std::uint32_t n) {
    chkhashandle(to);
    // The destination's room bounds the copy as much as the source's.
    std::uint32_t const count = std::min({n, other.getroom(from), getroom(to)});
    std::memmove(to, from, count);
}

bias_t shmem_t::comparedata(void const * a, void const * b, std::uint32_t n) const {
    return comparedata(a, *this, b, n);
}

// With n 100 and rooms of 40 and 60, 40 bytes are compared. Equal therefore means equal over the
// common part, not over n bytes. Bytes order as unsigned values.
bias_t shmem_t::comparedata(void const * a, shmem_t const & other, void const * b, std::uint32_t n) const {
    chkhashandle(a);
    std::uint32_t const count = std::min({n, other.getroom(b), getroom(a)});
    int const c = std::memcmp(a, b, count);
    return bias_t(c < 0 ? cmp_lt : c > 0 ? cmp_gt : cmp_eq);
}

void shmem_t::reverse() {
    chkhasdata();
    std::reverse(data_, data_ + size_);
}

void shmem_t::reverse(void * p) { reverse(p, getroom(p)); }

void shmem_t::reverse(void * p, std::uint32_t n) {
    auto * b = static_cast<std::uint8_t *>(p);
    std::reverse(b, b + std::min(n, getroom(p)));
}

// Ten data bytes with width 4 make two elements; the last two bytes stay as they are.
bool shmem_t::flip(std::uint32_t width) {
    chkhasdata();
    if (width == 0) return false;
    return flip(data_, width, size_ / width);
}

bool shmem_t::flip(void * p, std::uint32_t width) {
    if (width == 0) return false;
    return flip(p, width, getroom(p) / width);
}

bool shmem_t::flip(void * p, std::uint32_t width, std::uint32_t count) {
    if (count == 0) return true;
    if (width == 0) return false;
    std::uint64_t const room = getroom(p);
    // The product is formed in 64 bits: width 65536 times count 65536 would be 0 in 32 bits. The
    // loop below stops before an element that the room cuts off.
    std::uint64_t const bytes = std::min(std::uint64_t(width) * count, room);
    auto * b = static_cast<std::uint8_t *>(p);
    for (std::uint64_t i = 0; i + width <= bytes; i += width) std::reverse(b + i, b + i + width);
    return true;
}

// ---- shmatom_t ---------------------------------------------------------------------

shmatom_t const & shmatom_t::sample() {
    static shmatom_t const s;
    return s;
}

namespace {

constexpr std::uint32_t cellsize = sizeof(shmatom_t::cell_t);

// The handle travels through the cell as a plain 8-byte number. It may come from another process,
// so it is only stored and compared here, never followed.
hdloff_t addrof(shmatom_t::cell_t const & c) noexcept {
    return hdloff_t(reinterpret_cast<hdl_t>(std::uintptr_t(c.hdl)), c.offset);
}

void putaddr(shmatom_t::cell_t & c, hdloff_t const & a) noexcept {
    c.hdl = std::uint64_t(reinterpret_cast<std::uintptr_t>(a.gethdl()));
    c.offset = a.getoffset();
}

}  // namespace

// Size 0 opens an existing cell only. The size that comes back is the segment's own, and it
// decides whether a cell fits.
shmatom_t::shmatom_t(string_t const & name) {
    setname(name);
    std::uint32_t size = 0;
    // A segment too small for a cell is none.
    if (allocate(size) != nullptr && size < cellsize) deallocate();
}

// Only the maker writes numb and addr, and it does so before endalloc lets others attach. When the
// cell existed, both arguments are ignored, and a segment found to be smaller than 16 bytes is
// left again.
shmatom_t::shmatom_t(string_t const & name, std::uint32_t numb, hdloff_t const & addr) {
    setname(name);
    std::uint32_t size = cellsize;
    bool created = false;
    void * p = startalloc(size, created);
    if (p != nullptr && created) {
        auto * c = static_cast<cell_t *>(p);
        putaddr(*c, addr);
        c->numb = numb;
    }
    endalloc();
    if (p != nullptr && size < cellsize) deallocate();
}

shmatom_t & shmatom_t::operator=(shmatom_t const & other) {
    if (this != &other) shmem_t::operator=(other);
    return *this;
}

shmatom_t::~shmatom_t() {}

hdloff_t shmatom_t::canhoff() noexcept {
    static hdloff_t const mark(nullptr, os::threadpid());
    return mark;
}

// accessp raises instead of returning null here, so f gets a real cell. If f throws, the hold is
// given back and counted as a change, since f may have written part of the cell.
template <class F>
void shmatom_t::oncell(F && f) {
    auto * c = static_cast<cell_t *>(accessp(false, 0));
    bool changed = false;
    try {
        changed = f(*c);
    } catch (...) {
        release(true);
        throw;
    }
    release(changed);
}

// Both words are read under one hold, so an address half replaced by another process is never
// seen. The answer false leaves the count of changes alone.
hdloff_t shmatom_t::getaddr() {
    hdloff_t a;
    oncell([&](cell_t & c) {
        a = addrof(c);
        return false;
    });
    return a;
}

std::uint32_t shmatom_t::getnumb() {
    std::uint32_t n = 0;
    oncell([&](cell_t & c) {
        n = c.numb;
        return false;
    });
    return n;
}

// The sum wraps modulo 2^32. With d -1 a number of 5 becomes 4 and 0 becomes 0xFFFFFFFF; the
// answer is 5 or 0, the number before.
std::uint32_t shmatom_t::offset(std::int32_t d) {
    std::uint32_t was = 0;
    oncell([&](cell_t & c) {
        was = c.numb;
        c.numb = was + std::uint32_t(d);
        return d != 0;
    });
    return was;
}

std::uint32_t shmatom_t::exchange(std::uint32_t v) {
    std::uint32_t was = 0;
    oncell([&](cell_t & c) {
        was = c.numb;
        c.numb = v;
        return was != v;
    });
    return was;
}

// The caller sees success by the answer being equal to expected. test(0, 1) on 0 stores 1 and
// answers 0; on 7 it stores nothing and answers 7.
std::uint32_t shmatom_t::test(std::uint32_t expected, std::uint32_t desired) {
    std::uint32_t was = 0;
    oncell([&](cell_t & c) {
        was = c.numb;
        if (was != expected) return false;
        c.numb = desired;
        return desired != was;
    });
    return was;
}

hdloff_t shmatom_t::exchange(hdloff_t const & a) {
    hdloff_t was;
    oncell([&](cell_t & c) {
        was = addrof(c);
        putaddr(c, a);
        return was != a;
    });
    return was;
}

// Handle and offset must both match. They are replaced under the same hold, so nobody can come
// between the comparison and the write.
hdloff_t shmatom_t::test(hdloff_t const & expected, hdloff_t const & desired) {
    hdloff_t was;
    oncell([&](cell_t & c) {
        was = addrof(c);
        if (was != expected) return false;
        putaddr(c, desired);
        return desired != was;
    });
    return was;
}

// Address and number change under a single hold; setting them by two calls would let others see
// the new address with the old number.
void shmatom_t::setdata(hdloff_t const & a, std::uint32_t n) {
    oncell([&](cell_t & c) {
        putaddr(c, a);
        c.numb = n;
        return true;
    });
}

// The two cells are copied one after the other and the locks are never held together, so two
// threads comparing in opposite directions cannot block each other. An unattached side counts as a
// cell of zeros. Taking the lock writes to the header, hence the cast.
bias_t shmatom_t::comparewith(shmatom_t const & other) {
    auto & o = const_cast<shmatom_t &>(other);
    cell_t mine{}, theirs{};
    if (hasdata())
        oncell([&](cell_t & c) {
            mine = c;
            return false;
        });
    if (o.hasdata())
        o.oncell([&](cell_t & c) {
            theirs = c;
            return false;
        });
    bias_t b = bias_t::order(mine.hdl, theirs.hdl);
    if (!b.eq()) return b;
    b = bias_t::order(mine.numb, theirs.numb);
    if (!b.eq()) return b;
    return shmem_t::comparewith(o);
}

// ---- filemem_t ---------------------------------------------------------------------

filemem_t const & filemem_t::sample() {
    static filemem_t const s;
    return s;
}

filemem_t::filemem_t() : access_(0), share_(0), size_(0) {}

filemem_t::filemem_t(file_t const & file) : file_t(file), access_(0), share_(0), size_(0) {}

filemem_t::filemem_t(filemem_t const & other)
    : file_t(other),
      token_(other.token_),
      access_(other.access_),
      share_(other.share_),
      size_(other.size_),
      id_(other.id_) {}

filemem_t & filemem_t::operator=(filemem_t const & other) {
    if (this == &other) return *this;
    // The old views and token must go before the fields are overwritten, as the views belong to
    // the old mapping. The self-assignment test above keeps an object from closing its own
    // mapping.
    closemap();
    file_t::operator=(other);
    token_ = other.token_;
    access_ = other.access_;
    share_ = other.share_;
    size_ = other.size_;
    id_ = other.id_;
    return *this;
}

filemem_t::~filemem_t() { closemap(); }

void filemem_t::setfile(file_t const & file) {
    chknotopened();
    file_t::operator=(file);
}

void filemem_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}

void filemem_t::chknotopened() const {
    if (isopened()) KVN_RAISE(err_active);
}

// The descriptor is closed by hand on failure until the token takes it over; the fields are set
// only after that, so a failed open leaves the object closed and unchanged.
bool filemem_t::open(std::uint32_t access, std::uint32_t share, std::uint64_t size, string_t const & id, bool create) {
    if (isopened() || getname().isempty()) return false;
    std::string path;
    if (!diskfs_t::getosname(getfile(), path)) return false;
    int const fd = os::fdopenfile(path, (access & acc_write) != 0, create);
    if (fd < 0) return false;
    std::uint64_t length = 0;
    bool ok = os::fdsize(fd, length);
    // An empty file opened with filesize gives size 0 and is refused by the next line.
    if (ok && size == filesize) size = length;
    ok = ok && size > 0;
    // A writable mapping longer than its file grows the file, as the
    // system's own mappings do; a read-only one cannot reach past it.
    if (ok && size > length) ok = (access & acc_write) != 0 && os::fdresize(fd, size);
    if (!ok) {
        os::fileclose(fd);
        return false;
    }
    token_.setdata(tokendata_t{this, token_t::fromfd(fd), tok_mapping});
    access_ = access;
    share_ = share;
    size_ = size;
    id_ = id;
    return true;
}

bool filemem_t::openmap(std::uint32_t access, std::uint32_t share, std::uint64_t size, string_t const & id) {
    return open(access, share, size, id, false);
}

bool filemem_t::createopenmap(std::uint32_t access, std::uint32_t share, std::uint64_t size, string_t const & id) {
    return open(access, share, size, id, true);
}

// The views go first and whether or not a token is held, so no view outlives the object that
// mapped it.
bool filemem_t::closemap() noexcept {
    for (auto const & v : views_) os::fdunmap(v.first, v.second);
    views_.clear();
    if (!isopened()) return true;
    // A copy's token names the object it was copied from as its opener; each
    // object closes its own duplicate all the same.
    if (token_.getknob() != tok_mapping) return false;
    token_.nilify();
    return true;
}

void * filemem_t::mapview(std::uint32_t mode, std::uint64_t const & offset, std::uint64_t const & size) {
    // The offset is tested against size_ first, so the subtraction below cannot wrap. With a
    // mapping of 10000 bytes and pages of 4096, offset 8192 and size 5000 give a view of 1808
    // bytes.
    if (!isopened() || offset >= size_ || offset % os::pagesize() != 0) return nullptr;
    std::uint64_t const length = size == 0 || size > size_ - offset ? size_ - offset : size;
    bool const copy = (mode & acc_copy) != 0;
    bool const write = copy || (mode & acc_write) != 0;
    // A copy-on-write view is exempt because its writes stay private and never reach the file; a
    // read-only mapping is enough for it.
    if (write && !copy && (access_ & acc_write) == 0) return nullptr;
    void * p = os::fdmap(token_t::tofd(token_.gethandle()), offset, std::size_t(length), write, !copy);
    if (p != nullptr) views_.emplace_back(p, std::size_t(length));
    return p;
}

void * filemem_t::mapview(std::uint32_t mode, std::uint64_t const & offset, std::uint64_t const & size, void *) {
    return mapview(mode, offset, size);
}

// Only the exact start address of a view matches, not a pointer into it. The entry is erased after
// the unmapping has succeeded, so on failure it stays in the list for closemap.
bool filemem_t::unmapview(void *& view) noexcept {
    if (!isopened()) return false;
    auto const it = std::find_if(views_.begin(), views_.end(),
                                 [&](std::pair<void *, std::size_t> const & v) { return v.first == view; });
    if (it == views_.end() || !os::fdunmap(it->first, it->second)) return false;
    views_.erase(it);
    view = nullptr;
    return true;
}

bool filemem_t::flushview(void const * const & view, std::uint64_t const & size) noexcept {
    if (!isopened()) return false;
    auto const it = std::find_if(views_.begin(), views_.end(),
                                 [&](std::pair<void *, std::size_t> const & v) { return v.first == view; });
    if (it == views_.end()) return false;
    // The length is cut to the view's own, so a size that is too large writes the whole view and
    // nothing beyond it.
    std::size_t const n = size == 0 || size > it->second ? it->second : std::size_t(size);
    return os::fdflush(it->first, n);
}

}  // namespace kvn
