// cellar_t: opening, loading, checking and saving the cell-heap file, its
// roots and its data operations. The allocator that places cells and blocks
// on the file's pages is in adtcelall.cpp.
//
// A save writes the legend and then the header to blocks that the committed
// generation does not use, syncs the data, writes the new header's spot into
// the prefix (the commit point) and syncs again. Only then are the blocks of
// the generation before set free (its legend block kept as the next save's
// target), and only then may the space freed by the client since the last
// commit be handed out again. The header states the order in full.
#include "adt/files/adtcel.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "adt/system/adthea.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

constexpr std::uint32_t pagesz = cellar_t::pagesz;
constexpr std::uint32_t firstlegend = 1024;
constexpr std::uint32_t wordbits = 32;
constexpr std::uint32_t inusewords = 128;
constexpr std::uint64_t wordmax = 0xFFFFFFFFu;
constexpr std::uint32_t mincellorder = 4;
constexpr std::uint32_t maxcellorder = 15;
// The scalars of the packed header come first, then the roots and the tables.
constexpr std::uint32_t packedscalars = 1 + 10 * 4 + 3 * 8 + 4;
static_assert(packedscalars + cellarhdr_t::nroots * 8 + 3 * cellarhdr_t::nclasses * 4 == cellar_t::hdrbytes);

constexpr std::uint32_t pagesfor(std::uint64_t bytes) noexcept { return std::uint32_t((bytes + pagesz - 1) / pagesz); }
constexpr std::uint32_t cellsof(std::uint32_t order) noexcept { return pagesz >> order; }

// Big- or little-endian numbers of the file.
void put32(unsigned char *& p, std::uint32_t v, bool big) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
    p += 4;
}
void put64(unsigned char *& p, std::uint64_t v, bool big) noexcept {
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (big ? 56 - 8 * i : 8 * i));
    p += 8;
}
std::uint32_t get32(unsigned char const *& p, bool big) noexcept {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(p[i]) << (big ? 24 - 8 * i : 8 * i);
    p += 4;
    return v;
}
std::uint64_t get64(unsigned char const *& p, bool big) noexcept {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (big ? 56 - 8 * i : 8 * i);
    p += 8;
    return v;
}

constexpr bool hostbig = std::endian::native == std::endian::big;

// Legend entries between memory and the file's byte order.
void packlegend(cellarleg_t const * from, std::uint32_t n, unsigned char * to, bool big) noexcept {
    if (big == hostbig) {
        std::memcpy(to, from, std::size_t(n) * sizeof(cellarleg_t));
        return;
    }
    auto const * w = reinterpret_cast<std::uint32_t const *>(from);
    for (std::size_t i = 0; i < std::size_t(n) * (sizeof(cellarleg_t) / 4); ++i) put32(to, w[i], big);
}
void unpacklegend(unsigned char const * from, std::uint32_t n, cellarleg_t * to, bool big) noexcept {
    if (big == hostbig) {
        std::memcpy(to, from, std::size_t(n) * sizeof(cellarleg_t));
        return;
    }
    auto * w = reinterpret_cast<std::uint32_t *>(to);
    for (std::size_t i = 0; i < std::size_t(n) * (sizeof(cellarleg_t) / 4); ++i) w[i] = get32(from, big);
}

bool cellused(cellarleg_t const & e, std::uint32_t cell) noexcept {
    return (e.inuse[inusewords - 1 - cell / wordbits] >> (cell % wordbits) & 1u) != 0;
}

}  // namespace

// ---- construction ------------------------------------------------------------------

cellar_t const & cellar_t::sample() {
    static cellar_t const s;
    return s;
}

cellar_t::cellar_t()
    : streak_t(0),
      prefixword_(0),
      inputbo_(bo_little),
      writable_(false),
      filesize_(0),
      trimpending_(false),
      closedsaved_(false),
      unsynced_(false),
      spare_(0),
      sparecount_(0),
      spareknown_(false),
      savedcount_(0),
      legknown_(false),
      saving_(false),
      seenwrites_(0) {}

cellar_t::cellar_t(diskfs_t const & filesys, file_t const & file, std::uint32_t flags)
    : streak_t(filesys, file, 1, 0),
      prefixword_(0),
      inputbo_(bo_little),
      writable_(false),
      filesize_(0),
      trimpending_(false),
      closedsaved_(false),
      unsynced_(false),
      spare_(0),
      sparecount_(0),
      spareknown_(false),
      savedcount_(0),
      legknown_(false),
      saving_(false),
      seenwrites_(0) {
    setioflags(flags & iof_callers, true);
}

cellar_t::~cellar_t() {
    try {
        close();
    } catch (...) {
        // A destructor must not throw; what the save could not write stays
        // as the last committed generation.
    }
    drop();
}

// ---- state -------------------------------------------------------------------------

bool cellar_t::isopened() const { return filer_t::isopened() && header_.hasdata() && legend_.hasdata(); }

void cellar_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}

bool cellar_t::iswritable() const { return isopened() && writable_; }

// REQUIRES: the header is loaded (the buffer fills the in-memory header).
cellarhdr_t * cellar_t::hdr() {
    assert(header_.getsize() >= sizeof(cellarhdr_t));
    return static_cast<cellarhdr_t *>(header_.getptr());
}
cellarhdr_t const * cellar_t::hdr() const {
    assert(header_.getsize() >= sizeof(cellarhdr_t));
    return static_cast<cellarhdr_t const *>(header_.gethdl());
}
// REQUIRES: the entry lies inside the legend buffer, which always holds the
// legend's whole capacity.
cellarleg_t * cellar_t::leg(std::uint32_t page) {
    assert((std::uint64_t(page) + 1) * legbytes <= legend_.getsize());
    touch(page);
    return static_cast<cellarleg_t *>(legend_.getptr()) + page;
}

void cellar_t::touch(std::uint32_t page) {
    if (saving_) undo_.push_back(undo_t{page, *static_cast<cellar_t const *>(this)->leg(page)});
    std::size_t const word = page / 64;
    std::uint64_t const bit = std::uint64_t(1) << (page % 64);
    if (word >= touchbits_.size()) touchbits_.resize(word + 1, 0);
    if ((touchbits_[word] & bit) != 0) return;
    touchbits_[word] |= bit;
    touched_.push_back(page);
}
cellarleg_t const * cellar_t::leg(std::uint32_t page) const {
    assert((std::uint64_t(page) + 1) * legbytes <= legend_.getsize());
    return static_cast<cellarleg_t const *>(legend_.gethdl()) + page;
}

std::uint32_t cellar_t::legpages() const { return pagesfor(std::uint64_t(hdr()->legcapacity) * legbytes); }

cellarhdr_t const * cellar_t::getheader() const { return isopened() ? hdr() : nullptr; }

cellarleg_t const * cellar_t::getlegend(std::uint32_t page) const {
    return isopened() && page < hdr()->npages ? leg(page) : nullptr;
}

void cellar_t::drop() noexcept {
    header_.deallocate();
    legend_.deallocate();
    header_.setclean();
    legend_.setclean();
    pending_.clear();
    pendingset_.clear();
    trimpending_ = false;
    touched_.clear();
    touchbits_.clear();
    prevtouched_.clear();
    spare_ = 0;
    sparecount_ = 0;
    spareknown_ = false;
    savedcount_ = 0;
    legknown_ = false;
    saving_ = false;
    undo_.clear();
    forgetcache();
}

// ---- file I/O ----------------------------------------------------------------------

// Every transfer names its place: one positional call, no seek.
bool cellar_t::readat(ucard_t const & pos, void * to, std::uint32_t n) {
    ucard_t bytes = n;
    return inputat(pos, to, bytes) && bytes == n;
}

bool cellar_t::writeat(ucard_t const & pos, void const * from, std::uint32_t n) {
    unsynced_ = true;
    ucard_t bytes = n;
    bool const ok = outputat(pos, from, bytes) && bytes == n;
    notewrite(pos, ok ? from : nullptr, n);
    return ok;
}

bool cellar_t::resizefile(std::uint32_t pages) {
    ucard_t const size = ucard_t(pages) * pagesz;
    // A file that grows holds pages a later sync must make part of it; one
    // cut shorter loses only free pages, and needs no sync of its own.
    if (size > filesize_) unsynced_ = true;
    bool const ok = setcapacity(size, true);
    noteresize(filesize_, size, ok);
    if (!ok) return false;
    filesize_ = size;
    return true;
}

// ---- the block cache ---------------------------------------------------------------

namespace {

// The write counters of the files open in this process, by device and
// number; an entry lives while a handle holds its counter. Never destroyed,
// so that a handle closed at the process's exit still finds it.
struct writecounters_t {
    std::mutex lock;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<std::atomic<std::uint64_t>>> files;
};

std::shared_ptr<std::atomic<std::uint64_t>> writecounter(std::uint64_t device, std::uint64_t inode) {
    static writecounters_t * const all = new writecounters_t;
    std::lock_guard<std::mutex> const hold(all->lock);
    for (auto i = all->files.begin(); i != all->files.end();) i = i->second.expired() ? all->files.erase(i) : ++i;
    std::weak_ptr<std::atomic<std::uint64_t>> & entry = all->files[{device, inode}];
    std::shared_ptr<std::atomic<std::uint64_t>> counter = entry.lock();
    if (counter == nullptr) {
        counter = std::make_shared<std::atomic<std::uint64_t>>(0);
        entry = counter;
    }
    return counter;
}

}  // namespace

void cellar_t::attachcache() {
    forgetcache();
    filewrites_.reset();
    terminal_t const * const t = getterminal(true);
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    if (t == nullptr || !t->getfileid(device, inode)) return;
    filewrites_ = writecounter(device, inode);
    seenwrites_ = filewrites_->load(std::memory_order_acquire);
}

void cellar_t::forgetcache() noexcept {
    for (slot_t & s : cache_) s.block = nil;
}

void cellar_t::syncwrites(bool writing) {
    if (filewrites_ == nullptr) return;
    // A writer counts its write after the write, so a handle that sees the
    // count reads the file as that write left it.
    std::uint64_t const now =
        writing ? filewrites_->fetch_add(1, std::memory_order_acq_rel) : filewrites_->load(std::memory_order_acquire);
    if (now != seenwrites_) forgetcache();
    seenwrites_ = writing ? now + 1 : now;
}

void cellar_t::notewrite(ucard_t const & pos, void const * from, std::uint64_t n) {
    syncwrites(true);
    if (cache_.empty() || n == 0) return;
    auto const * bytes = static_cast<unsigned char const *>(from);
    for (ucard_t block = pos / cacheblock; block * cacheblock < pos + n; ++block) {
        slot_t & s = cache_[block % cacheslots];
        if (s.block != block) continue;
        if (bytes == nullptr) {
            s.block = nil;
            continue;
        }
        ucard_t const start = std::max(pos, block * cacheblock);
        ucard_t const end = std::min(pos + n, (block + 1) * cacheblock);
        std::memcpy(s.bytes.get() + (start - block * cacheblock), bytes + (start - pos), std::size_t(end - start));
    }
}

void cellar_t::noteresize(ucard_t const & oldsize, ucard_t const & newsize, bool ok) {
    syncwrites(true);
    // Bytes past the shorter end read as zeros once the file grows again.
    ucard_t const keep = ok ? std::min(oldsize, newsize) : 0;
    for (slot_t & s : cache_)
        if (s.block != nil && (s.block + 1) * cacheblock > keep) s.block = nil;
}

void cellar_t::changedall() {
    syncwrites(true);
    forgetcache();
}

// A block is kept only when it came whole; a read that the file's end cuts
// short fails as readat does, and one that it does not is served without
// keeping the block. A refused read keeps nothing.
bool cellar_t::readcached(ucard_t const & pos, void * to, std::uint32_t n) {
    ucard_t const block = pos / cacheblock;
    std::uint32_t const within = std::uint32_t(pos % cacheblock);
    if (filewrites_ == nullptr || std::uint64_t(within) + n > cacheblock) return readat(pos, to, n);
    syncwrites(false);
    if (cache_.empty()) cache_.resize(cacheslots);
    slot_t & s = cache_[block % cacheslots];
    if (s.block != block) {
        s.block = nil;
        if (s.bytes == nullptr) s.bytes.reset(new unsigned char[cacheblock]);
        ucard_t got = cacheblock;
        if (!inputat(block * cacheblock, s.bytes.get(), got) || got < within + n) return false;
        if (got == cacheblock) s.block = block;
    }
    std::memcpy(to, s.bytes.get() + within, n);
    return true;
}

bool cellar_t::filetoend() const { return filesize_ == ucard_t(hdr()->npages) * pagesz; }

// ---- opening -----------------------------------------------------------------------

bool cellar_t::openfile(bool writable, std::uint32_t share, bool create, bool & unclean) {
    if (isopened()) return writable_ == writable || !writable;
    std::uint32_t const access = writable ? acc_read | acc_write : acc_read;
    bool const existed = !create || streak_t::open(access, share);
    if (create && !existed && !streak_t::createopen(access, share)) return false;
    if (!create && !streak_t::open(access, share)) return false;
    writable_ = writable;
    attachcache();
    ucard_t size = 0;
    if (!getcapacity(size)) {
        streak_t::close();
        return false;
    }
    filesize_ = size;
    if (size == 0 && create) {
        if (!writable || !initialize()) {
            drop();
            // A file this call made goes again; so does one it could not set up.
            if (writable || !existed)
                streak_t::closetrash();
            else
                streak_t::close();
            return false;
        }
        unclean = false;
        return true;
    }
    if (!load()) {
        drop();
        // A file whose set-up was cut short before its first commit holds
        // nothing yet: createopen sets it up again.
        if (create && writable && nevercommitted() && streak_t::clean()) {
            changedall();
            filesize_ = 0;
            if (initialize()) {
                unclean = false;
                return true;
            }
            drop();
            streak_t::closetrash();
            return false;
        }
        streak_t::close();
        return false;
    }
    unclean = (hdr()->flags & hdr_closed) == 0;
    return true;
}

bool cellar_t::nevercommitted() {
    unsigned char prefix[prefixbytes];
    if (!readat(0, prefix, prefixbytes)) return false;
    unsigned char const * p = prefix;
    return get32(p, true) == 4 && (get32(p, true), get64(p, true) == 1) && get64(p, true) == 0;
}

bool cellar_t::open(bool writable, std::uint32_t share) {
    bool unclean = false;
    return open(writable, share, unclean);
}

bool cellar_t::open(bool writable, std::uint32_t share, bool & unclean) {
    return openfile(writable, share, false, unclean);
}

bool cellar_t::createopen(bool writable, std::uint32_t share) {
    bool unclean = false;
    return createopen(writable, share, unclean);
}

bool cellar_t::createopen(bool writable, std::uint32_t share, bool & unclean) {
    return openfile(writable, share, true, unclean);
}

bool cellar_t::reload() {
    if (isopened()) return true;
    if (!filer_t::isopened()) return false;
    if (load()) return true;
    drop();
    return false;
}

bool cellar_t::initialize() {
    if (filesize_ != 0 || !writable_) return false;
    if (!resizefile(1)) return false;
    unsigned char prefix[prefixbytes] = {};
    unsigned char * p = prefix;
    put32(p, 4, true);
    put32(p, prefixword_, true);
    put64(p, 1, true);
    put64(p, 0, true);
    bool ok = writeat(0, prefix, prefixbytes);
    if (ok) {
        header_.allocate(pagesz);
        cellarhdr_t * h = hdr();
        h->flags = hdr_closed;
        h->cellsize = getcellsz();
        h->hdrsize = hdrbytes;
        h->classcount = cellarhdr_t::nclasses;
        h->npages = 1;
        legend_.allocate(firstlegend * legbytes);
        std::uint32_t const lp = pagesfor(std::uint64_t(firstlegend) * legbytes);
        ok = resizefile(1 + lp);
        if (ok) {
            h = hdr();
            h->legspot = pagesz;
            h->npages = 1 + lp;
            h->savedlegspot = 0;
            h->legsize = legbytes;
            h->watchhead = 0;
            h->legcapacity = firstlegend;
            markblock(1, lp, leg_legend);
            inputbo_ = bo_little;
            ok = flush(true);
        }
    }
    if (!ok) {
        drop();
        setcapacity(0, false);
        changedall();
        filesize_ = 0;
    }
    return ok;
}

bool cellar_t::unpackheader(unsigned char const * bytes, bool big) {
    header_.allocate(pagesz);
    cellarhdr_t * const h = hdr();
    std::memset(h, 0, sizeof *h);
    unsigned char const * p = bytes;
    h->flags = *p++;
    h->cellsize = get32(p, big);
    h->hdrsize = get32(p, big);
    h->legsize = get32(p, big);
    h->attrs = get32(p, big);
    h->keeppages = get32(p, big);
    h->trailpages = get32(p, big);
    h->freerover = get32(p, big);
    h->npages = get32(p, big);
    h->watchhead = get32(p, big);
    h->legcapacity = get32(p, big);
    h->legspot = get64(p, big);
    h->hdrspot = get64(p, big);
    h->savedlegspot = get64(p, big);
    h->classcount = get32(p, big);
    for (auto & r : h->roots) r = get64(p, big);
    for (auto & c : h->classpages) c = get32(p, big);
    for (auto & c : h->partialhead) c = get32(p, big);
    for (auto & c : h->fullhead) c = get32(p, big);
    assert(p == bytes + hdrbytes);
    return h->cellsize == getcellsz() && h->classcount == cellarhdr_t::nclasses && h->hdrsize == hdrbytes &&
           h->legsize == legbytes;
}

void cellar_t::packheader(unsigned char * bytes) const {
    cellarhdr_t const * const h = hdr();
    bool const big = false;
    unsigned char * p = bytes;
    *p++ = h->flags;
    put32(p, h->cellsize, big);
    put32(p, h->hdrsize, big);
    put32(p, h->legsize, big);
    put32(p, h->attrs, big);
    put32(p, h->keeppages, big);
    put32(p, h->trailpages, big);
    put32(p, h->freerover, big);
    put32(p, h->npages, big);
    put32(p, h->watchhead, big);
    put32(p, h->legcapacity, big);
    put64(p, h->legspot, big);
    put64(p, h->hdrspot, big);
    put64(p, h->savedlegspot, big);
    put32(p, h->classcount, big);
    for (auto r : h->roots) put64(p, r, big);
    for (auto c : h->classpages) put32(p, c, big);
    for (auto c : h->partialhead) put32(p, c, big);
    for (auto c : h->fullhead) put32(p, c, big);
    assert(p == bytes + hdrbytes);
}

// Reads the prefix, the header and the legend, and refuses metadata that does
// not hold together before anything is built on it. Nothing is written
// before the checks have passed, and a read-only open writes nothing at all.
bool cellar_t::load() {
    unsigned char prefix[prefixbytes];
    if (!readat(0, prefix, prefixbytes)) return false;
    unsigned char const * p = prefix;
    if (get32(p, true) != 4) return false;
    std::uint32_t const word = get32(p, true);
    if (get64(p, true) != 1) return false;
    ucard_t const hdrspot = get64(p, true);
    if (hdrspot < pagesz || hdrspot % pagesz != 0 || hdrspot > filesize_ || filesize_ - hdrspot < pagesz) return false;

    buffer_t packed(pagesz);
    if (!readat(hdrspot, packed.getptr(), pagesz)) return false;
    unsigned char const * const hb = static_cast<unsigned char const *>(packed.gethdl());
    bool const big = (hb[0] & hdr_bigendian) != 0;
    if (!unpackheader(hb, big)) return false;

    // The legend must lie inside the file and hold every page, within its
    // capacity; the capacity's block must fit the pages too, so what is
    // allocated stays within a bound of the file's own size.
    cellarhdr_t const * const h = hdr();
    std::uint64_t const npages = h->npages;
    std::uint64_t const capacity = h->legcapacity;
    if (npages < 2 || npages > capacity || capacity * legbytes > wordmax) return false;
    if (h->legspot % pagesz != 0 || h->legspot < pagesz) return false;
    if (h->legspot / pagesz + pagesfor(capacity * legbytes) > npages) return false;
    if (hdrspot / pagesz >= npages) return false;
    std::uint64_t const legend = npages * legbytes;
    if (h->legspot > filesize_ || filesize_ - h->legspot < legend) return false;

    buffer_t entries{std::uint32_t(legend)};
    if (!readat(h->legspot, entries.getptr(), std::uint32_t(legend))) return false;
    legend_.allocate(std::uint32_t(capacity * legbytes));
    unpacklegend(static_cast<unsigned char const *>(entries.gethdl()), std::uint32_t(npages),
                 static_cast<cellarleg_t *>(legend_.getptr()), big);
    // The legend in memory is the committed one: nothing has changed yet.
    savedcount_ = std::uint32_t(npages);

    prefixword_ = word;
    inputbo_ = big ? bo_big : bo_little;
    if (!check()) return false;
    cellarleg_t const * const top = leg(std::uint32_t(hdrspot / pagesz));
    if ((top->flags & leg_header) == 0 || top->getblockpages() == 0) return false;
    if (h->hdrspot != 0 && h->hdrspot != hdrspot) {
        if (h->hdrspot % pagesz != 0 || h->hdrspot / pagesz >= npages) return false;
        if ((leg(std::uint32_t(h->hdrspot / pagesz))->flags & leg_header) == 0) return false;
    }
    if (h->savedlegspot != 0 && h->savedlegspot != h->legspot) {
        if (h->savedlegspot % pagesz != 0 || h->savedlegspot / pagesz >= npages ||
            (leg(std::uint32_t(h->savedlegspot / pagesz))->flags & leg_legend) == 0)
            return false;
    }

    if (writable_ && filesize_ != npages * pagesz && !resizefile(std::uint32_t(npages))) return false;
    if (!updatemeta(hdrspot, false)) return false;
    // The first flush after an open always saves.
    header_.setdirty();
    return true;
}

// ---- saving ------------------------------------------------------------------------

bool cellar_t::flush(bool closing) {
    if (!isopened()) return false;
    if (!writable_) return true;
    bool const changed = header_.isdirty() || legend_.isdirty() || !pending_.empty();
    if (!changed && (!closing || closedsaved_)) return streak_t::flush(false);
    closedsaved_ = false;
    if (!save(closing)) return false;
    // Trailing pages that came free go back now that the commit holds; a
    // close saves once more, so that the file it leaves matches its legend,
    // and otherwise the next flush records the shorter file.
    bool cut = false;
    if (trimpending_ || closing) {
        trimpending_ = false;
        cut = trimrun(lastrun());
    }
    if (cut && closing && !save(true)) return false;
    header_.setclean();
    legend_.setclean();
    if (cut && !closing) header_.setdirty();
    closedsaved_ = closing;
    return true;
}

// The legend block of this save: the one placed since the last commit, the
// spare block (the legend of the generation before the committed one), or a
// new one from the free ring or at the end of the file. A spare that is not
// used goes back to the free pages first, so that no legend this save
// writes shows a legend block that no header names.
bool cellar_t::placelegend() {
    cellarhdr_t * h = hdr();
    legknown_ = false;
    std::uint32_t lp = legpages();
    if (h->legspot == h->savedlegspot && spare_ != 0 &&
        static_cast<cellar_t const *>(this)->leg(spare_)->getblockpages() >= lp) {
        h->legspot = ucard_t(spare_) * pagesz;
        legknown_ = spareknown_;
        spare_ = 0;
        return true;
    }
    if (!dropspare()) return false;
    h = hdr();
    if (h->legspot != h->savedlegspot) return true;
    std::uint32_t page = findblock(lp);
    if (page == 0) {
        std::uint64_t capacity = h->legcapacity;
        std::uint64_t pages = lp;
        while (std::uint64_t(h->npages) + pages > capacity) {
            capacity *= 2;
            pages = pagesfor(capacity * legbytes);
        }
        if (capacity * legbytes > wordmax) KVN_RAISE(err_index);
        page = h->npages;
        if (!resizefile(std::uint32_t(h->npages + pages))) return false;
        legend_.allocate(std::uint32_t(capacity * legbytes));
        h = hdr();
        h->legcapacity = std::uint32_t(capacity);
        h->npages = std::uint32_t(page + pages);
        lp = std::uint32_t(pages);
    }
    markblock(page, lp, leg_legend);
    hdr()->legspot = ucard_t(page) * pagesz;
    // The committed legend is never written over: a save cut short leaves it.
    assert(hdr()->legspot != hdr()->savedlegspot);
    return true;
}

bool cellar_t::dropspare() {
    if (spare_ == 0) return true;
    std::uint32_t const page = spare_;
    spare_ = 0;
    spareknown_ = false;
    return releaseblock(page, false, false, false);
}

namespace {

// Changed entries this close together are written in one run, the
// unchanged ones between them included: they hold on the block what they
// hold in memory.
constexpr std::uint32_t rungap = 16;

}  // namespace

bool cellar_t::writelegend(std::uint32_t n) {
    ucard_t const at = hdr()->legspot;
    cellarleg_t const * const first = static_cast<cellar_t const *>(this)->leg(0);
    if (!legknown_) {
        buffer_t entries(n * legbytes);
        packlegend(first, n, static_cast<unsigned char *>(entries.getptr()), false);
        return writeat(at, entries.gethdl(), n * legbytes);
    }
    // The block holds the legend of the generation before the committed
    // one, of sparecount_ entries: what changed since is what changed up to
    // the committed legend's write and since it, and the entries past its
    // end.
    std::vector<std::uint32_t> pages;
    pages.reserve(prevtouched_.size() + touched_.size());
    for (std::uint32_t p : prevtouched_)
        if (p < n && p < sparecount_) pages.push_back(p);
    for (std::uint32_t p : touched_)
        if (p < n && p < sparecount_) pages.push_back(p);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    buffer_t entries;
    auto writerun = [&](std::uint32_t from, std::uint32_t to) {
        std::uint32_t const bytes = (to - from) * legbytes;
        if (entries.getsize() < bytes) entries.allocate(bytes);
        packlegend(first + from, to - from, static_cast<unsigned char *>(entries.getptr()), false);
        return writeat(at + ucard_t(from) * legbytes, entries.gethdl(), bytes);
    };
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i + 1;
        while (j < pages.size() && pages[j] - pages[j - 1] <= rungap) ++j;
        if (!writerun(pages[i], pages[j - 1] + 1)) return false;
        i = j;
    }
    return sparecount_ >= n || writerun(sparecount_, n);
}

void cellar_t::keepstate(hdrstate_t & state) const {
    auto const * const h = reinterpret_cast<unsigned char const *>(hdr());
    std::memcpy(state.head, h, sizeof state.head);
    std::memcpy(state.tail, h + hdrstate_t::tailat, sizeof state.tail);
}

void cellar_t::rollback(hdrstate_t const & before) {
    auto * const h = reinterpret_cast<unsigned char *>(hdr());
    std::memcpy(h, before.head, sizeof before.head);
    std::memcpy(h + hdrstate_t::tailat, before.tail, sizeof before.tail);
    saving_ = false;
    // The entries as they were, the first change of each undone last.
    auto * const entries = static_cast<cellarleg_t *>(legend_.getptr());
    for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) entries[u->page] = u->entry;
    undo_.clear();
    header_.setdirty();
    legend_.setdirty();
}

bool cellar_t::save(bool closing) {
    // What the failure of any step restores: the header's fields and the
    // legend entries as they were before the save (the roots do not
    // change), with the frees still waiting and the spare where it was.
    hdrstate_t before;
    keepstate(before);
    std::uint32_t const spare = spare_;
    bool const spareknown = spareknown_;
    std::vector<std::uint32_t> written;
    bool spareused = false;
    undo_.clear();
    saving_ = true;
    auto restore = [&] {
        rollback(before);
        spare_ = spare;
        // A spare written into holds a legend no more.
        spareknown_ = spareknown && !spareused;
        // The entries changed up to the legend's write are still changes.
        for (std::uint32_t p : written) touch(p);
        return false;
    };

    cellarhdr_t * h = hdr();
    h->flags = std::uint8_t((h->flags & ~(hdr_closed | hdr_bigendian)) | (closing ? hdr_closed : 0));
    std::uint32_t const top = allocblock(pagesfor(hdrbytes), true);
    if (top == 0) return restore();
    // Nor is the committed header: the new one goes to pages of its own.
    assert(ucard_t(top) * pagesz != h->hdrspot);
    for (std::uint32_t p = 0; p < pagesfor(hdrbytes); ++p) leg(top + p)->flags = leg_header;
    if (!placelegend()) return restore();
    spareused = spare != 0 && hdr()->legspot == ucard_t(spare) * pagesz;
    // The frees since the last commit are recorded in this generation, on
    // blocks already placed, so none of their space is written before the
    // commit holds.
    applypending();

    h = hdr();
    std::uint32_t const n = h->npages;
    // The legend holds every page, and what is written lies in the file.
    assert(n <= h->legcapacity && filesize_ >= ucard_t(n) * pagesz);
    assert(h->legspot / pagesz + legpages() <= n && ucard_t(top) + pagesfor(hdrbytes) <= n);
    if (!writelegend(n)) return restore();
    // The changes so far are in the legend just written; those from here on
    // (the blocks freed once the commit holds) belong to the next.
    written.swap(touched_);
    for (std::uint32_t p : written) touchbits_[p / 64] &= ~(std::uint64_t(1) << (p % 64));
    buffer_t packed(hdrbytes);
    packheader(static_cast<unsigned char *>(packed.getptr()));
    ucard_t const newhdr = ucard_t(top) * pagesz;
    if (!writeat(newhdr, packed.gethdl(), hdrbytes)) return restore();
    // The data and the new metadata reach the disk before the prefix points
    // to them, and the prefix before anything of the old generation is freed.
    if (!commitdata()) return restore();
    unsigned char spot[8];
    unsigned char * p = spot;
    put64(p, newhdr, true);
    if (!writeat(16, spot, 8)) return restore();
    if (!commitdata()) return restore();
    unsynced_ = false;
    saving_ = false;
    undo_.clear();
    pending_.clear();
    pendingset_.clear();
    prevtouched_.swap(written);
    bool const ok = updatemeta(newhdr, !closing);
    savedcount_ = n;
    // The committed generation is the one just written.
    assert(hdr()->hdrspot == newhdr && hdr()->savedlegspot == hdr()->legspot);
    return ok;
}

// The blocks of the generation before the one now committed go free; with
// keep, its legend block stays as the spare, the next save's target.
bool cellar_t::updatemeta(ucard_t const & newhdr, bool keep) {
    cellarhdr_t * h = hdr();
    bool ok = true;
    if (h->hdrspot != 0 && h->hdrspot != newhdr) {
        assert((leg(std::uint32_t(h->hdrspot / pagesz))->flags & leg_header) != 0);
        ok = releaseblock(std::uint32_t(h->hdrspot / pagesz), true, false, false);
    }
    h = hdr();
    h->hdrspot = newhdr;
    if (h->savedlegspot == 0) {
        h->savedlegspot = h->legspot;
    } else if (h->savedlegspot != h->legspot) {
        ucard_t const old = h->savedlegspot;
        assert((leg(std::uint32_t(old / pagesz))->flags & leg_legend) != 0);
        h->savedlegspot = h->legspot;
        // The spare is the save's own block now, or went free before it.
        assert(spare_ == 0);
        if (keep) {
            spare_ = std::uint32_t(old / pagesz);
            sparecount_ = savedcount_;
            spareknown_ = true;
        } else {
            ok = releaseblock(std::uint32_t(old / pagesz), false, false, false) && ok;
        }
    }
    return ok;
}

// A save syncs after its last write; without one, only data written since
// the last sync needs one.
bool cellar_t::commit() {
    if (!flush(false)) return false;
    if (!writable_ || !unsynced_) return true;
    if (!commitdata()) return false;
    unsynced_ = false;
    return true;
}

// ---- closing -----------------------------------------------------------------------

bool cellar_t::close() {
    if (isopened() && writable_ && !flush(true)) return false;
    drop();
    cache_.clear();
    filewrites_.reset();
    return streak_t::close();
}

bool cellar_t::closetrash() {
    if (isopened() && writable_ && !flush(true)) return false;
    drop();
    cache_.clear();
    filewrites_.reset();
    return streak_t::closetrash();
}

bool cellar_t::clean() {
    if (!filer_t::isopened() || !writable_) return false;
    drop();
    bool const cleaned = streak_t::clean();
    changedall();
    if (!cleaned) return false;
    filesize_ = 0;
    return initialize();
}

// ---- roots and attributes ---------------------------------------------------------

ucard_t cellar_t::getroot(std::uint32_t i) const {
    chkisopened();
    if (i >= cellarhdr_t::nroots) KVN_RAISE(err_index);
    return hdr()->roots[i];
}

bool cellar_t::setroot(std::uint32_t i, ucard_t const & value) {
    if (i >= cellarhdr_t::nroots || !isopened()) return false;
    hdr()->roots[i] = value;
    return true;
}

void cellar_t::swaproot(std::uint32_t i, std::uint32_t j) {
    chkisopened();
    if (i >= cellarhdr_t::nroots || j >= cellarhdr_t::nroots) KVN_RAISE(err_index);
    hdr()->roots[j] = hdr()->roots[i];
}

void cellar_t::copyroot(std::uint32_t i, std::uint32_t j) {
    chkisopened();
    if (i >= cellarhdr_t::nroots || j >= cellarhdr_t::nroots) KVN_RAISE(err_index);
    hdr()->roots[i] = hdr()->roots[j];
}

void cellar_t::offsetroot(std::uint32_t i, std::int32_t const & delta) {
    chkisopened();
    if (i >= cellarhdr_t::nroots) KVN_RAISE(err_index);
    hdr()->roots[i] += ucard_t(std::int64_t(delta));
}

bool cellar_t::getattr(std::uint32_t bit) const {
    if (bit >= 32) KVN_RAISE(err_index);
    chkisopened();
    return (hdr()->attrs >> bit & 1u) != 0;
}

bool cellar_t::setattr(std::uint32_t bit, bool on) {
    if (bit >= 32 || !isopened()) return false;
    cellarhdr_t * const h = hdr();
    h->attrs = on ? (h->attrs | 1u << bit) : (h->attrs & ~(1u << bit));
    return true;
}

bool cellar_t::setkeeppages(std::uint32_t pages) {
    if (!isopened()) return false;
    hdr()->keeppages = pages;
    return true;
}

bool cellar_t::settrailpages(std::uint32_t pages) {
    if (!isopened()) return false;
    hdr()->trailpages = pages;
    return true;
}

// ---- data --------------------------------------------------------------------------

bool cellar_t::room(spoff_t const & at, std::uint32_t & count) const {
    if (!isopened()) return false;
    std::uint32_t const size = sizeat(at.getspot());
    if (size == 0 || at.getoffset() >= size) return false;
    count = std::min(count, size - at.getoffset());
    // An allocation lies inside the pages in use, so the range does too.
    assert(at.getspot() + at.getoffset() + count <= ucard_t(hdr()->npages) * pagesz);
    return count != 0;
}

// A read that meets the end of the file before the room is read (a file cut
// short inside an allocation) fails: no read reports success on fewer bytes
// than the allocation holds there.
bool cellar_t::readbytes(spoff_t const & at, void * to, std::uint32_t & count) {
    std::uint32_t n = count;
    if (to == nullptr || !room(at, n)) return false;
    if (!readcached(at.getspot() + at.getoffset(), to, n)) return false;
    count = n;
    return true;
}

bool cellar_t::writebytes(spoff_t const & at, void const * from, std::uint32_t & count) {
    std::uint32_t n = count;
    if (from == nullptr || !writable_ || !room(at, n)) return false;
    if (!writeat(at.getspot() + at.getoffset(), from, n)) return false;
    count = n;
    return true;
}

bool cellar_t::readbuffer(spoff_t const & at, buffer_t & buffer, std::uint32_t & count) {
    std::uint32_t n = count;
    if (!room(at, n)) return false;
    buffer_t got(n);
    if (!readbytes(at, got.getptr(), n)) return false;
    if (n != got.getsize()) got = buffer_t(got, 0, n);
    buffer = got;
    count = n;
    return true;
}

bool cellar_t::writebuffer(spoff_t const & at, buffer_t const & buffer, std::uint32_t & count) {
    std::uint32_t n = std::min(count, buffer.getsize());
    if (n == 0 || !writebytes(at, buffer.gethdl(), n)) return false;
    count = n;
    return true;
}

bool cellar_t::readpacket(spoff_t const & at, packetbuf_t & packet, std::uint32_t & count) {
    buffer_t bytes;
    if (!readbuffer(at, bytes, count)) return false;
    packet.setbuffer(bytes);
    return true;
}

bool cellar_t::writepacket(spoff_t const & at, packetbuf_t const & packet, std::uint32_t & count) {
    return writebuffer(at, packet.getbuffer(), count);
}

bool cellar_t::readvalue(spoff_t const & at, lvalue_t const & value, byteorder_t order) {
    if (at.getoffset() != 0 || !isopened()) return false;
    std::uint32_t const size = sizeat(at.getspot());
    std::uint32_t count = size;
    buffer_t bytes;
    if (!readbuffer(at, bytes, count) || count != size) return false;
    packetbuf_t packet(bytes, order);
    std::uint32_t pos = 0;
    return packet.unpackinto(value, pos);
}

bool cellar_t::writevalue(spoff_t const & at, rvalue_t const & value, byteorder_t order) {
    packetbuf_t packet(order, true);
    if (!packet.packfrom(value, false)) return false;
    std::uint32_t const want = packet.getsize();
    std::uint32_t count = want;
    return writepacket(at, packet, count) && count == want;
}

bool cellar_t::readheap(spoff_t const & at, heap_t & heap, ptroff_t const & place, std::uint32_t & count) {
    std::uint32_t n = count;
    if (!heap.isvalid(place.getptr(), place.getoffset(), n) || n == 0) return false;
    if (!readbytes(at, static_cast<unsigned char *>(place.getptr()) + place.getoffset(), n)) return false;
    count = n;
    return true;
}

bool cellar_t::writeheap(spoff_t const & at, heap_t const & heap, hdloff_t const & place, std::uint32_t & count) {
    std::uint32_t n = count;
    if (!heap.isvalid(place.gethdl(), place.getoffset(), n) || n == 0) return false;
    if (!writebytes(at, static_cast<unsigned char const *>(place.gethdl()) + place.getoffset(), n)) return false;
    count = n;
    return true;
}

std::uint32_t cellar_t::filldata(spoff_t const & at, std::uint32_t count, unsigned char byte) {
    std::uint32_t n = count;
    if (!writable_ || !room(at, n)) return 0;
    std::uint32_t const chunk = std::min(n, pagesz);
    buffer_t bytes(chunk);
    bytes.fill(byte);
    std::uint32_t done = 0;
    while (done < n) {
        std::uint32_t part = std::min(chunk, n - done);
        if (!writebytes(spoff_t(at.getspot(), at.getoffset() + done), bytes.gethdl(), part)) break;
        done += part;
    }
    return done;
}

std::uint32_t cellar_t::copydata(spoff_t const & target, spoff_t const & source, std::uint32_t count,
                                 std::uint32_t chunk) {
    std::uint32_t n = count;
    std::uint32_t t = count;
    if (!writable_ || !room(source, n) || !room(target, t)) return 0;
    n = std::min(n, t);
    if (chunk == 0) chunk = pagesz;
    chunk = std::min(chunk, n);
    ucard_t const from = source.getspot() + source.getoffset();
    ucard_t const to = target.getspot() + target.getoffset();
    // Overlapping ranges are copied from the end when the target lies above
    // the source, so no byte is read after it was overwritten.
    bool const backwards = to > from && to < from + n;
    buffer_t bytes(chunk);
    std::uint32_t done = 0;
    while (done < n) {
        std::uint32_t const part = std::min(chunk, n - done);
        std::uint32_t const at = backwards ? n - done - part : done;
        if (!readat(from + at, bytes.getptr(), part) || !writeat(to + at, bytes.gethdl(), part)) break;
        done += part;
    }
    return done;
}

bias_t cellar_t::comparedata(spoff_t const & a, spoff_t const & b, std::uint32_t count) {
    std::uint32_t ca = count;
    std::uint32_t cb = count;
    if (!room(a, ca) || !room(b, cb)) return bias_t();
    std::uint32_t const n = std::min(ca, cb);
    std::uint32_t const chunk = std::min(n, pagesz);
    buffer_t x(chunk);
    buffer_t y(chunk);
    for (std::uint32_t done = 0; done < n;) {
        std::uint32_t const part = std::min(chunk, n - done);
        if (!readat(a.getspot() + a.getoffset() + done, x.getptr(), part) ||
            !readat(b.getspot() + b.getoffset() + done, y.getptr(), part))
            return bias_t();
        int const c = std::memcmp(x.gethdl(), y.gethdl(), part);
        if (c != 0) return bias_t(c < 0 ? cmp_lt : cmp_gt);
        done += part;
    }
    return bias_t(ca < cb ? cmp_lt : ca > cb ? cmp_gt : cmp_eq);
}

bool cellar_t::lock(spoff_t const & at, std::uint32_t count, std::uint32_t & mode, bool strict) {
    std::uint32_t n = count;
    if (!room(at, n)) return false;
    terminal_t * const t = getterminal(true);
    if (t == nullptr || !t->lock(at.getspot() + at.getoffset(), n, mode, strict)) return false;
    // What another process wrote before it let go of the range is read
    // from the file again.
    forgetcache();
    return true;
}

bool cellar_t::unlock(spoff_t const & at, std::uint32_t count, std::uint32_t & mode, bool strict) {
    std::uint32_t n = count;
    if (!room(at, n)) return false;
    terminal_t * const t = getterminal(true);
    return t != nullptr && t->unlock(at.getspot() + at.getoffset(), n, mode, strict);
}

// ---- checking ----------------------------------------------------------------------

namespace {

// What check finds each page to be.
enum pagerole_t : std::uint8_t { role_none, role_prefix, role_cells, role_block, role_header, role_legend, role_free };

}  // namespace

bool cellar_t::check() const {
    if (!isopened()) return false;
    cellarhdr_t const * const h = hdr();
    std::uint32_t const npages = h->npages;
    if (npages < 2 || npages > h->legcapacity || legend_.getsize() < std::uint64_t(h->legcapacity) * legbytes)
        return false;
    std::vector<std::uint8_t> role(npages, role_none);
    // Pages that start a block, a run or a legend block; and list membership.
    std::vector<std::uint8_t> seen(npages, 0);
    std::vector<std::uint8_t> start(npages, 0);
    role[0] = role_prefix;
    std::uint32_t runs = 0;
    std::uint32_t blocks = 0;
    std::uint32_t cellpages[cellarhdr_t::nclasses] = {};

    for (std::uint32_t page = 1; page < npages;) {
        cellarleg_t const & e = *leg(page);
        std::uint32_t length = 1;
        std::uint8_t r = role_none;
        std::uint32_t const kind = e.flags;
        if (kind == 0) {
            length = e.getrunpages();
            r = role_free;
            ++runs;
        } else if ((kind & leg_legend) != 0 && (kind & ~leg_legend) == 0) {
            length = e.getblockpages();
            r = role_legend;
            if (e.cellorder != 0) return false;
        } else if (kind == leg_header) {
            length = e.getblockpages();
            r = role_header;
            ++blocks;
            if (e.cellorder != 0) return false;
        } else if ((kind == leg_busy || kind == leg_kept) && e.cellorder != 0) {
            std::uint32_t const k = e.cellorder;
            if (k < mincellorder || k > maxcellorder) return false;
            std::uint32_t const cells = cellsof(k);
            std::uint32_t used = 0;
            for (std::uint32_t w = 0; w < inusewords; ++w) used += std::uint32_t(std::popcount(e.inuse[w]));
            // No bit beyond the page's cells.
            for (std::uint32_t w = 0; w < inusewords - (cells + wordbits - 1) / wordbits; ++w)
                if (e.inuse[w] != 0) return false;
            if (cells < wordbits && (e.inuse[inusewords - 1] >> cells) != 0) return false;
            if (e.freecells != cells - used) return false;
            if ((kind == leg_kept) != (used == 0)) return false;
            if (e.freecells != 0 && (e.nexthint >= cells || cellused(e, e.nexthint))) return false;
            ++cellpages[k];
            r = role_cells;
        } else if (kind == leg_busy && e.cellorder == 0) {
            length = e.getblockpages();
            r = role_block;
            ++blocks;
        } else {
            return false;
        }
        if (length == 0 || std::uint64_t(page) + length > npages) return false;
        for (std::uint32_t p = 1; p < length; ++p) {
            cellarleg_t const & t = *leg(page + p);
            std::uint32_t const want = r == role_free     ? 0
                                       : r == role_block  ? leg_busy
                                       : r == role_header ? leg_header
                                                          : leg_legend;
            if (t.flags != want || t.cellorder != 0 || t.prevpage != 0 || t.nextpage != 0) return false;
        }
        for (std::uint32_t p = 0; p < length; ++p) role[page + p] = r;
        start[page] = 1;
        page += length;
    }

    // The free ring: in page order, no two runs touching, links both ways.
    {
        std::uint32_t prev = 0;
        std::uint32_t run = leg(0)->getringnext();
        std::uint32_t count = 0;
        while (run != 0) {
            if (run >= npages || role[run] != role_free || seen[run] != 0 || ++count > runs) return false;
            if (start[run] == 0 || role[run - 1] == role_free) return false;
            if (prev != 0 && run <= prev) return false;
            if (leg(run)->getringprev() != prev) return false;
            seen[run] = 1;
            prev = run;
            run = leg(run)->getringnext();
        }
        if (count != runs || leg(0)->getringprev() != prev) return false;
        if (h->freerover != 0 && (h->freerover >= npages || seen[h->freerover] != 1)) return false;
    }
    // The class lists: each cell page on exactly one list of its class.
    for (std::uint32_t k = 0; k < cellarhdr_t::nclasses; ++k) {
        if (h->classpages[k] != cellpages[k]) return false;
        std::uint32_t count = 0;
        for (int full = 0; full < 2; ++full) {
            std::uint32_t prev = 0;
            std::uint32_t page = full != 0 ? h->fullhead[k] : h->partialhead[k];
            while (page != 0) {
                if (page >= npages || role[page] != role_cells || seen[page] != 0 || ++count > cellpages[k])
                    return false;
                cellarleg_t const & e = *leg(page);
                if (e.cellorder != k || e.getclassprev() != prev || (e.freecells == 0) != (full != 0)) return false;
                seen[page] = 2;
                prev = page;
                page = e.getclassnext();
            }
        }
        if (count != cellpages[k]) return false;
    }
    // The watch list: every used block and header block, once.
    {
        std::uint32_t prev = 0;
        std::uint32_t page = h->watchhead;
        std::uint32_t count = 0;
        while (page != 0) {
            if (page >= npages || (role[page] != role_block && role[page] != role_header) || seen[page] != 0 ||
                ++count > blocks)
                return false;
            if (start[page] == 0) return false;
            if (leg(page)->getwatchprev() != prev) return false;
            seen[page] = 3;
            prev = page;
            page = leg(page)->getwatchnext();
        }
        // Tails cut off blocks wait, off the list, for the next commit.
        std::uint32_t tails = 0;
        for (pending_t const & p : pending_)
            tails += p.unwatch || leg(std::uint32_t(p.spot / pagesz))->iscellpage() ? 0 : 1;
        if (count + tails != blocks) return false;
    }
    // The present legend block holds the legend's capacity.
    if (h->legspot % pagesz != 0 || h->legspot / pagesz >= npages) return false;
    std::uint32_t const lpage = std::uint32_t(h->legspot / pagesz);
    if (role[lpage] != role_legend || start[lpage] == 0 || leg(lpage)->getblockpages() < legpages()) return false;
    return true;
}

}  // namespace kvn
