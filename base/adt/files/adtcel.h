// cellar_t: the cell-heap file. One file becomes a heap of allocations named
// by 64-bit byte offsets (spots), on pages of 65536 bytes: power-of-two cells
// of 16 to 32768 bytes inside cell pages, blocks of whole pages above that.
// A header with 8158 client roots and a legend of one entry per page live in
// memory while the file is open; every save writes them to blocks the
// committed generation does not use and then commits them with one 8-byte
// write of the header's spot into the file's prefix, so a save cut short
// leaves the previous generation in force. Every database workspace of the
// system lies in one of these files.
//
// Data written into cells goes straight to its place, in one positional
// write; reads come the same way, except that a read lying within one
// 4096-byte block of the file is served from a copy of that block this
// handle read before (a direct-mapped cache of at most 1024 blocks, 4 MiB,
// each made at its first fill). The cache never holds what the file does
// not: a block is kept only when it was read whole, every write of the
// handle goes to the file first and then into the copies it covers (a write
// that fails drops them), a resize drops the copies past the shorter end,
// and a write or resize through any other handle on the same file in this
// process (opens of one file share a counter of their writes) drops them all
// before the next read. A block this handle holds shows the writes of
// another process only after the handle's next open or range lock. So that a
// crash never shows the committed generation data it did not hold, cells and
// pages freed since the last commit are not handed out again before the next
// commit has succeeded.
//
// The writes and syncs of a save, in order:
//   1. the legend, into a block that is neither the committed legend nor the
//      one before it is named by (savedlegspot); where that block holds the
//      legend of the generation before the committed one, only the entries
//      changed since then are written, so a save costs what changed, not
//      the file's size;
//   2. the header, whole, into a page of its own;
//   3. sync: the client's data and the new legend and header reach the
//      device before anything points to them;
//   4. the prefix's 8-byte header spot: the commit point;
//   5. sync: the commit is durable, and only now are the blocks of the
//      generation before it free to be written over (the header page is
//      freed; the legend block is kept as the target of the next save's
//      step 1, and given back when the file closes).
// commit() is a save followed by nothing more: step 5 already made it
// durable. When no metadata changed, commit() syncs only when data was
// written since the last sync, and a commit with nothing written at all
// syncs nothing. Cutting free pages off the end of the file after a save
// needs no sync: a file found longer than its legend is cut again at the
// next writable open.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "adt/containers/adtpos.h"
#include "adt/files/adtcbf.h"
#include "adt/files/adtstm.h"
#include "adt/system/adthealeg.h"

namespace kvn {

class cellarspace_t;
class heap_t;
class packetbuf_t;

// The header as it lives in memory; it fills the 65536-byte header buffer.
// On file it is packed without gaps into 65525 bytes. While a file is open
// its pages are npages, all described by the legend (npages <= legcapacity),
// and a save writes the legend and the header only to blocks other than
// hdrspot and savedlegspot, the committed generation's, which it frees once
// the new prefix holds; after a save legspot is savedlegspot again.
struct cellarhdr_t {
    static constexpr std::uint32_t nroots = 8158;
    static constexpr std::uint32_t nclasses = 16;
    std::uint8_t flags;          // hdr_closed, hdr_bigendian
    std::uint32_t cellsize;      // smallest cell, 16
    std::uint32_t hdrsize;       // packed size of the header, 65525
    std::uint32_t legsize;       // packed size of a legend entry, 536
    std::uint32_t attrs;         // 32 attribute bits for the client
    std::uint32_t keeppages;     // emptied cell pages of a class are kept up to this many pages
    std::uint32_t trailpages;    // a free run at the end is given back only when longer
    std::uint32_t freerover;     // page of the free run where searches start; 0 none
    std::uint32_t npages;        // pages of the file, page 0 included
    std::uint32_t watchhead;     // head page of the blocks handed out by allocate
    std::uint32_t legcapacity;   // legend entries there is room for
    std::uint64_t legspot;       // the present legend block
    std::uint64_t hdrspot;       // the header page as of the last completed commit
    std::uint64_t savedlegspot;  // the legend block as of the last completed commit
    std::uint32_t classcount;    // number of size classes, 16
    std::uint64_t roots[nroots];
    std::uint32_t classpages[nclasses];
    std::uint32_t partialhead[nclasses];
    std::uint32_t fullhead[nclasses];
};
static_assert(sizeof(cellarhdr_t) == 65536);

// A legend entry: 134 words describing one page; entry 0 is the sentinel of
// the ring of free runs. The entry is read from the file, where a free run
// keeps its length in the class word: only a busy or kept page with a class
// holds cells; a used block has class 0.
struct cellarleg_t : pageleg_t<128> {
    bool iscellpage() const noexcept { return cellorder != 0 && (flags & 3) != 0; }
};
static_assert(sizeof(cellarleg_t) == 536);

// One object per open file: a cellar cannot be copied, so no two objects
// ever flush their own metadata into one file. One thread uses it at a time.
class KVN_API cellar_t : public streak_t {
    KVN_IDENTITY(tid_cellar)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static cellar_t const & sample();

    static constexpr std::uint32_t pagesz = 65536;
    static constexpr std::uint32_t maxcellsz = 32768;
    static constexpr ucard_t nil = ~ucard_t(0);
    static constexpr std::uint32_t hdrbytes = 65525;
    static constexpr std::uint32_t legbytes = 536;
    static constexpr std::uint32_t prefixbytes = 24;

    // Header flags.
    static constexpr std::uint8_t hdr_closed = 1;
    static constexpr std::uint8_t hdr_bigendian = 2;
    // Legend flags.
    static constexpr std::uint32_t leg_busy = 1;
    static constexpr std::uint32_t leg_kept = 2;
    static constexpr std::uint32_t leg_header = 4;
    static constexpr std::uint32_t leg_legend = 8;

    cellar_t();
    // The file, unopened, with the given I/O flags; every size and position
    // counts bytes.
    cellar_t(diskfs_t const & filesys, file_t const & file, std::uint32_t flags);
    cellar_t(cellar_t const &) = delete;
    cellar_t & operator=(cellar_t const &) = delete;
    // Closes an open file (saving it when writable).
    ~cellar_t() override;

    // ---- opening and closing ----
    // Opens the file (read and write, or read only) and loads header and
    // legend. unclean is set when the file was not open before and was not
    // closed cleanly at its last save. False, the file closed and unchanged,
    // when the file is not a cell-heap file or its metadata does not hold
    // together. A read-only open never changes the file, its size included.
    bool open(bool writable, std::uint32_t share);
    bool open(bool writable, std::uint32_t share, bool & unclean);
    // As open, but a missing file is created and an empty one set up as a
    // new cell-heap file; a file this call could not set up is deleted.
    bool createopen(bool writable, std::uint32_t share);
    bool createopen(bool writable, std::uint32_t share, bool & unclean);
    // Saves with the closed mark when writable (a failed save keeps the file
    // open and answers false), then closes.
    bool close();
    // The same, then deletes the file.
    bool closetrash();
    // Empties the open file and sets it up anew.
    bool clean();
    // Saves without the closed mark when anything changed.
    bool flush() { return flush(false); }
    // flush(), then the file's data to the device.
    bool commit();
    // Loads header and legend unless already open.
    bool reload();

    bool isopened() const;
    // Raises err_notopen when not open.
    void chkisopened() const;
    bool iswritable() const;

    static constexpr std::uint32_t getpagesz() noexcept { return pagesz; }
    static constexpr std::uint32_t getcellsz() noexcept { return 16; }
    std::uint32_t getnroots() const { return isopened() ? cellarhdr_t::nroots : 0; }
    byteorder_t getinputbo() const noexcept { return inputbo_; }
    static constexpr byteorder_t getoutputbo() noexcept { return bo_little; }
    std::uint32_t getprefixword() const noexcept { return prefixword_; }

    // Checks that the metadata in memory holds together: every page is a
    // cell page, part of a block or part of a free run, exactly once, and
    // the free ring, the class lists and the watch list link exactly those
    // pages. False when not open.
    bool check() const;

    // ---- roots and attributes (they reach the file at the next flush) ----
    // Raises err_index when i is not below 8158 (err_notopen when closed).
    ucard_t getroot(std::uint32_t i) const;
    bool setroot(std::uint32_t i, ucard_t const & value);
    // Root j becomes root i's value / root i becomes root j's value.
    void swaproot(std::uint32_t i, std::uint32_t j);
    void copyroot(std::uint32_t i, std::uint32_t j);
    // Adds the sign-extended delta to root i.
    void offsetroot(std::uint32_t i, std::int32_t const & delta);
    // Raises err_index when bit is 32 or more.
    bool getattr(std::uint32_t bit) const;
    bool setattr(std::uint32_t bit, bool on);
    // The header's tunables; false when not open.
    bool setkeeppages(std::uint32_t pages);
    bool settrailpages(std::uint32_t pages);
    // Read-only views for inspection, null when closed / beyond the pages.
    cellarhdr_t const * getheader() const;
    cellarleg_t const * getlegend(std::uint32_t page) const;

    // ---- data (the room of a call is the allocation's size less the offset) ----
    // Each fails when the spot starts no allocation, the offset is not below
    // its size, or the count cut to the room is 0; count is what moved.
    bool readbuffer(spoff_t const & at, buffer_t & buffer, std::uint32_t & count);
    bool writebuffer(spoff_t const & at, buffer_t const & buffer, std::uint32_t & count);
    bool readpacket(spoff_t const & at, packetbuf_t & packet, std::uint32_t & count);
    bool writepacket(spoff_t const & at, packetbuf_t const & packet, std::uint32_t & count);
    // The whole allocation unpacked from position 0 (offset 0 only) / the
    // value packed and written whole.
    bool readvalue(spoff_t const & at, lvalue_t const & value, byteorder_t order);
    bool writevalue(spoff_t const & at, rvalue_t const & value, byteorder_t order);
    // Raw bytes, for callers that hold their own memory.
    bool readbytes(spoff_t const & at, void * to, std::uint32_t & count);
    bool writebytes(spoff_t const & at, void const * from, std::uint32_t & count);
    // count bytes between the allocation and a cell of a memory heap, cut to
    // both rooms (the heap's checked with its isvalid); count is what moved.
    bool readheap(spoff_t const & at, heap_t & heap, ptroff_t const & place, std::uint32_t & count);
    bool writeheap(spoff_t const & at, heap_t const & heap, hdloff_t const & place, std::uint32_t & count);
    // count copies of byte; the count written, 0 on failure.
    std::uint32_t filldata(spoff_t const & at, std::uint32_t count, unsigned char byte);
    // min(count, source room, target room) bytes, chunk bytes at a time
    // (overlap allowed); the count copied, 0 on failure.
    std::uint32_t copydata(spoff_t const & target, spoff_t const & source, std::uint32_t count, std::uint32_t chunk);
    // a against b over min(count, both rooms), equal bytes decided by the
    // clipped counts; undetermined when either place is not valid.
    bias_t comparedata(spoff_t const & a, spoff_t const & b, std::uint32_t count);
    // Range locks of count bytes (cut to the room) through the terminal.
    bool lock(spoff_t const & at, std::uint32_t count, std::uint32_t & mode, bool strict);
    bool unlock(spoff_t const & at, std::uint32_t count, std::uint32_t & mode, bool strict);

    // ---- allocation (nil on failure) ----
    // A cell for up to 32768 bytes, else a block of whole pages; nil for 0.
    // A closed cellar is first created and opened for writing.
    ucard_t allocate(std::uint32_t size);
    ucard_t minallocate() { return allocate(getcellsz()); }
    ucard_t uallocate(std::uint32_t count, std::uint32_t size);
    ucard_t pallocate(std::uint32_t size, bool whole);
    // An allocation of the same size holding a copy of the content.
    ucard_t clonecate(ucard_t const & spot);
    // Frees the allocation at spot and sets spot to nil; true for nil. False
    // for metadata, a page beyond the file, or a spot that starts no
    // allocation. The space is handed out again only after the next commit.
    bool deallocate(ucard_t & spot);
    // Frees every allocation; with trim the free pages at the end of the
    // file go back after the next commit.
    void deallocate(bool trim);
    // Nil spot: allocate(size), true. Size 0: frees, spot becomes nil, true.
    // Otherwise true when the allocation already fits (a shorter block is
    // cut); else with move a new allocation replaces it, its content not
    // carried over; false without move or when allocation fails.
    bool reallocate(ucard_t & spot, std::uint32_t size, bool move);
    // The spot starts a used block or lies on a cell boundary of a busy cell page.
    bool isallocd(ucard_t const & spot) const;
    // Raises err_index when not.
    void chkisallocd(ucard_t const & spot) const;
    // 2^k for a cell, pages x 65536 for a block, 0 when spot starts no allocation.
    std::uint32_t getsizeof(ucard_t const & spot) const;
    // Walk of every allocation: blocks of the watch list, then cells by
    // class, page and cell. The cursor's spot holds the page in its high
    // word and the class in its low word (0 for a block), its offset the
    // cell. Answers the allocation's spot, nil at the end.
    ucard_t firstalloc(spoff_t & cursor) const;
    ucard_t nextalloc(spoff_t & cursor) const;

    bias_t comparewith(cellar_t const & other) const { return streak_t::comparewith(other); }
    static bias_t compare(cellar_t const & a, cellar_t const & b) { return a.comparewith(b); }
    bool operator==(cellar_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(cellar_t const & o) const { return !comparewith(o).eq(); }

private:
    // The allocator's view of the file's pages.
    friend class cellarspace_t;

    // A free waiting for the next commit: a cell, or a block (unwatch: take
    // it off the watch list).
    struct pending_t {
        ucard_t spot;
        bool unwatch;
    };

    bool openfile(bool writable, std::uint32_t share, bool create, bool & unclean);
    bool flush(bool closing);
    void drop() noexcept;
    bool initialize();
    // The prefix is sound but names no header: no save ever committed.
    bool nevercommitted();
    bool load();
    bool unpackheader(unsigned char const * bytes, bool big);
    void packheader(unsigned char * bytes) const;
    bool save(bool closing);
    bool placelegend();
    // Writes the legend of n entries to its block: whole, or where the
    // block holds an older generation's legend, the entries changed since.
    bool writelegend(std::uint32_t n);
    // Marks the legend entry of page as changed since the last legend
    // write; during a save, also keeps what it held for a rollback.
    void touch(std::uint32_t page);
    // The header's fields a save changes: all but the roots.
    struct hdrstate_t {
        static constexpr std::size_t tailat = offsetof(cellarhdr_t, classpages);
        unsigned char head[offsetof(cellarhdr_t, roots)];
        unsigned char tail[sizeof(cellarhdr_t) - tailat];
    };
    void keepstate(hdrstate_t & state) const;
    // Takes back the changes of a save that failed.
    void rollback(hdrstate_t const & before);
    // The spare legend block goes back to the free pages.
    bool dropspare();
    void applypending();
    bool updatemeta(ucard_t const & newhdr, bool keep);
    bool readat(ucard_t const & pos, void * to, std::uint32_t n);
    bool writeat(ucard_t const & pos, void const * from, std::uint32_t n);
    bool resizefile(std::uint32_t pages);
    // A data read through the block cache: from the copy of its block when
    // the range lies in one block, else as readat.
    bool readcached(ucard_t const & pos, void * to, std::uint32_t n);
    // Joins the write counter of the file just opened; without a file id
    // the handle reads without its cache.
    void attachcache();
    // Drops the copies when another handle wrote since this one looked;
    // writing: counts a write of this handle first.
    void syncwrites(bool writing);
    // The n bytes at pos reached the file as from holds them (null: what
    // the file holds there is not known).
    void notewrite(ucard_t const & pos, void const * from, std::uint64_t n);
    // The file was cut or grown from oldsize to newsize (ok false: its size
    // is not known), or emptied (changedall).
    void noteresize(ucard_t const & oldsize, ucard_t const & newsize, bool ok);
    void changedall();
    void forgetcache() noexcept;

    cellarhdr_t * hdr();
    cellarhdr_t const * hdr() const;
    // REQUIRES: the page's entry lies inside the legend buffer, which holds
    // the legend's whole capacity.
    cellarleg_t * leg(std::uint32_t page);
    cellarleg_t const * leg(std::uint32_t page) const;
    std::uint32_t legpages() const;
    bool ismeta(ucard_t const & spot) const;
    bool ispending(ucard_t const & spot) const;
    std::uint32_t lastrun() const;
    bool filetoend() const;
    // The room at a place: false when it is not valid; count cut to it.
    bool room(spoff_t const & at, std::uint32_t & count) const;
    std::uint32_t sizeat(ucard_t const & spot) const;

    // The allocator's calls that opening and saving make (the engine's).
    void markblock(std::uint32_t page, std::uint32_t pages, std::uint32_t flags);
    std::uint32_t findblock(std::uint32_t pages);
    std::uint32_t allocblock(std::uint32_t pages, bool watch);
    bool releaseblock(std::uint32_t page, bool unwatch, bool trim, bool movable);
    bool trimrun(std::uint32_t run);
    // Checks the spot as a free would and queues it.
    bool deferfree(ucard_t const & spot);
    // REQUIRES: spot starts an allocation whose free is not queued yet.
    void queuefree(ucard_t const & spot, bool unwatch);
    // The used cells from (order, page, cell) on; first: from the head of
    // the class's lists.
    ucard_t walkcells(spoff_t & cursor, std::uint32_t order, std::uint32_t page, std::uint32_t cell, bool first) const;

    std::uint32_t prefixword_;
    cellbuf_t header_;
    cellbuf_t legend_;
    byteorder_t inputbo_;
    bool writable_;
    // The bytes the file holds, as far as this object knows.
    ucard_t filesize_;
    // Frees since the last commit, applied by the next save. Both hold the
    // same spots, each once; each still starts an allocation in the legend
    // until that save, and reads as holding nothing (sizeat) meanwhile.
    std::vector<pending_t> pending_;
    std::unordered_set<ucard_t> pendingset_;
    // Trailing free pages go back after the next commit.
    bool trimpending_;
    // The last save carried the closed mark, and nothing changed since: a
    // close has nothing to write.
    bool closedsaved_;
    // Bytes were written (or the file grown) since the last sync.
    bool unsynced_;

    // What a save needs to write only the legend entries that changed: the
    // pages whose entries changed since the last legend write (each once,
    // the bits saying which are listed), those that changed between the
    // two legend writes before (the committed one and the one before it),
    // and the spare block: the legend block of the generation before the
    // committed one, kept after a commit instead of freed, which holds that
    // generation's legend of sparecount entries when spareknown is set.
    std::vector<std::uint32_t> touched_;
    std::vector<std::uint64_t> touchbits_;
    std::vector<std::uint32_t> prevtouched_;
    std::uint32_t spare_;
    std::uint32_t sparecount_;
    bool spareknown_;
    // The entries the committed legend holds.
    std::uint32_t savedcount_;
    // The legend block of this save holds the spare's content, so only the
    // changed entries are written.
    bool legknown_;
    // While a save runs: the entries as they were before it changed them,
    // in the order of the changes.
    struct undo_t {
        std::uint32_t page;
        cellarleg_t entry;
    };
    bool saving_;
    std::vector<undo_t> undo_;

    // The block cache: slot b % cacheslots holds the copy of block b when
    // its block is b (nil: empty); a slot's bytes are made at its first fill.
    static constexpr std::uint32_t cacheblock = 4096;
    static constexpr std::uint32_t cacheslots = 1024;
    struct slot_t {
        ucard_t block = nil;
        std::unique_ptr<unsigned char[]> bytes;
    };
    std::vector<slot_t> cache_;
    // The writes and resizes made through every handle on the file (null
    // when it has no id), and the count this handle's copies agree with.
    std::shared_ptr<std::atomic<std::uint64_t>> filewrites_;
    std::uint64_t seenwrites_;
};

}  // namespace kvn
