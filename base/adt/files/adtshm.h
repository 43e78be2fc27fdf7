// Shared memory. shmem_t is a named segment that threads of several
// processes of one user map: a header that every attached process sees (who
// made it, its size, its attachments, the holder of its access lock), then
// the data. shmatom_t is an address and a number in such a segment, the
// shared word every cross-process lock of the library stands on. filemem_t
// maps a file of the file system into memory.
//
// Segments are private to the user: their objects are made with mode 0600
// under a prefix of the user's own ("kvn" and the user id), and one that
// belongs to anyone else, or is open to others, is never attached. A name
// is a single name: no "/", no zero character, not "." or "..".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "adt/containers/adtpos.h"
#include "adt/files/adtfsy.h"
#include "adt/system/adttok.h"
#include "adt/types/adtstr.h"

namespace kvn {

// The header in front of a segment's data, as every attached process sees
// it; native byte order. Addresses are 8 bytes wide. The access lock is the
// word lockword (the holding thread's system id, 0 when free); holder and
// depth say which library thread holds it and how often. changes counts the
// releases that may have changed the data and sleepers the threads waiting
// for either word: both let waiters sleep instead of polling.
struct shmhead_t {
    static constexpr std::uint32_t signature = 0x534E564Bu;  // "KVNS"

    std::uint32_t magic;       // 0: signature once the segment is made
    std::uint32_t owner;       // 4: process id of the creator
    std::uint32_t attached;    // 8: attachments
    std::uint32_t size;        // 12: data bytes
    std::uint64_t holderaddr;  // 16: the holder's thread object
    std::uint32_t holderpid;   // 24: the holder's process id
    std::uint32_t depth;       // 28: holds of the holder
    std::uint32_t lockword;    // 32: the holder's system thread id, 0 free
    std::uint32_t changes;     // 36: raised by every changing release
    std::uint32_t sleepers;    // 40: threads sleeping on lockword or changes
    std::uint32_t spare;       // 44: 0
};
static_assert(sizeof(shmhead_t) == 48);
static_assert(offsetof(shmhead_t, size) == 12 && offsetof(shmhead_t, holderaddr) == 16);
static_assert(offsetof(shmhead_t, holderpid) == 24 && offsetof(shmhead_t, depth) == 28);
static_assert(offsetof(shmhead_t, lockword) == 32 && offsetof(shmhead_t, sleepers) == 40);

class KVN_API shmem_t : public object_t {
    KVN_ROOT_IDENTITY(tid_shmem)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static shmem_t const & sample();

    // The longest name a segment may have, in bytes.
    static constexpr std::uint32_t maxname = 200;
    // The wait for the access lock when none is given, in milliseconds, and
    // for the machine-wide lock of the headers.
    static constexpr std::uint32_t stdwait = 10000;

    // Not attached, empty name.
    shmem_t() noexcept;
    // Attaches to the existing segment name; stays unattached when there is
    // none or it cannot be used.
    explicit shmem_t(string_t const & name);
    // Attaches, making the segment with size data bytes when there is none;
    // size receives the segment's size (0 when unattached).
    shmem_t(string_t const & name, std::uint32_t & size);
    // The same; addr receives the data or null.
    shmem_t(string_t const & name, std::uint32_t & size, void *& addr);
    // The same name, attached to the same segment when the other is.
    shmem_t(shmem_t const & other);
    // allocdata(other, other's data, other's size).
    shmem_t & operator=(shmem_t const & other);
    virtual ~shmem_t();

    // Opens or makes the segment of the object's name (of name, which then
    // becomes the object's name): an existing segment is used as it is, its
    // size unchanged; a missing one is made with size data bytes unless
    // size is 0. size receives the segment's size. The data, or null (the
    // object as it was) when the name is not a single name, the segment
    // cannot be made or opened, belongs to another user, or its header is
    // not a segment's.
    void * allocate(std::uint32_t & size);
    void * allocate(string_t const & name, std::uint32_t & size);
    // Attaches to the segment named as other, then copies the smaller of
    // count, the room after from in other and the room of the data here
    // from from to the start of the data. The data, or null.
    void * allocdata(shmem_t const & other, void const * from, std::uint32_t count);
    // Detaches; the last process to leave a segment removes it. True also
    // when not attached.
    bool deallocate() noexcept;

    bool hasdata() const noexcept { return data_ != nullptr; }
    // Attached, and the header says this process made it.
    bool isowner() const noexcept;
    // Attached and data <= p < data + size.
    bool hashandle(void const * p) const noexcept;
    // n 0: hashandle(p); else [p, p + n) lies inside the data.
    bool hasroom(void const * p, std::uint32_t n) const noexcept;
    // The header's size, 0 when not attached.
    std::uint32_t getsize() const noexcept { return size_; }
    // The header's count of attachments, 0 when not attached.
    std::uint32_t getattached() const noexcept;
    // The bytes from p to the end of the data; raises err_index when p is
    // not inside it.
    std::uint32_t getroom(void const * p) const;
    // p less the data's start; raises err_index when p is not inside it.
    std::uint32_t getoffset(void const * p) const;

    string_t const & getname() const noexcept { return name_; }
    // Raises err_state while attached.
    void setname(string_t const & name);

    // Takes the access lock of the segment, a re-entrant lock held by one
    // thread of one process at a time, waiting at most ms milliseconds
    // (stdwait for 0). A holder that has ended is cleared. The data, or
    // null (quiet) or err_access (not quiet) when not attached, the caller
    // runs under no thread object, or the time is out.
    void * accessp(bool quiet, std::uint32_t ms);
    void const * accessh(bool quiet, std::uint32_t ms) { return accessp(quiet, ms); }
    // Gives one hold back; the last one frees the lock. False when the
    // caller does not hold it.
    bool unaccess() noexcept { return release(true); }
    // True when the calling thread holds the access lock.
    bool isaccessed() const noexcept;

    // Raise err_empty when not attached.
    void filldata(std::uint8_t byte);
    // Fills the smaller of n and getroom(p) bytes at p.
    void filldata(void * p, std::uint32_t n, std::uint8_t byte);
    // Copies the smaller of n, the room after from and the room after to
    // (overlapping ranges allowed). err_nilread when to is not inside the
    // data; err_index when from is not inside its segment.
    void copydata(void * to, void const * from, std::uint32_t n);
    void copydata(void * to, shmem_t const & other, void const * from, std::uint32_t n);
    // Compares the smaller of n and the rooms after a and b.
    bias_t comparedata(void const * a, void const * b, std::uint32_t n) const;
    bias_t comparedata(void const * a, shmem_t const & other, void const * b, std::uint32_t n) const;
    // Reverses the bytes of the data, of the data from p, or of the smaller
    // of n and getroom(p) bytes at p.
    void reverse();
    void reverse(void * p);
    void reverse(void * p, std::uint32_t n);
    // Reverses the bytes inside each whole element of width bytes: over the
    // data, from p, or count elements from p (bounded by the room). False
    // for width 0, except that count 0 gives true.
    bool flip(std::uint32_t width);
    bool flip(void * p, std::uint32_t width);
    bool flip(void * p, std::uint32_t width, std::uint32_t count);

    void chkhasdata() const;
    void chkisowner() const;
    void chknotowner() const;
    void chkhashandle(void const * p) const;

    // The names compared as strings.
    bias_t comparewith(shmem_t const & other) const noexcept { return name_.comparewith(other.name_); }
    static bias_t compare(shmem_t const & a, shmem_t const & b) noexcept { return a.comparewith(b); }
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // The system's name of segment name: false when name is not a single
    // name of at most maxname bytes.
    static bool getosname(string_t const & name, std::string & osname);
    // Checks a header read from length bytes that another process left: the
    // signature, and a data size that fits in the bytes. size receives it.
    static bool checkhead(void const * bytes, std::uint64_t length, std::uint32_t & size) noexcept;

protected:
    // The shared atom and the engine above it make and wait on segments.
    friend class shmatom_t;
    friend class shmlock_t;

    // As allocate; when it makes the segment, created is set and the lock of
    // the headers stays held until endalloc, so that the maker fills the
    // data before any other process can attach.
    void * startalloc(std::uint32_t & size, bool & created);
    void endalloc() noexcept;
    // Gives one hold of the access lock back; changed says whether the data
    // may have changed, which wakes the threads waiting for a change.
    bool release(bool changed) noexcept;
    // Waits, at most until the wait clock's deadline, for a changing release
    // after the one counted by seen (getchanges).
    std::uint32_t getchanges() const noexcept;
    void awaitchange(std::uint32_t seen, std::uint64_t deadline) noexcept;
    void * getptr(std::uint32_t offset) const;
    void const * gethdl(std::uint32_t offset) const { return getptr(offset); }

private:
    void * attach(string_t const & name, std::uint32_t & size, bool keep, bool & created);
    void detach() noexcept;
    void clear() noexcept;

    std::uint8_t * data_;
    shmhead_t * head_;
    std::uint32_t size_;
    token_t token_;  // the segment's descriptor, knob tok_segment
    bool hold_;      // the lock of the headers is kept by startalloc
    string_t name_;
};

// A segment whose data is a 16-byte cell holding an address and a number,
// shared by every process that opens the same name. Each operation holds the
// segment's access lock for its whole read-modify-write (stdwait at most)
// and raises err_access when it cannot have it, not attached included.
class KVN_API shmatom_t : public shmem_t {
    KVN_IDENTITY(tid_shmatom)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static shmatom_t const & sample();

    // The cell. The address's handle word is 8 bytes wide.
    struct cell_t {
        std::uint64_t hdl;     // 0: handle word of the address
        std::uint32_t offset;  // 8: offset word of the address
        std::uint32_t numb;    // 12: the number
    };
    static_assert(sizeof(cell_t) == 16 && offsetof(cell_t, offset) == 8 && offsetof(cell_t, numb) == 12);

    // No segment.
    shmatom_t() noexcept {}
    // Opens the existing cell name.
    explicit shmatom_t(string_t const & name);
    // Opens the cell name; one that does not exist yet is made holding numb
    // and addr before any other process sees it. An existing cell is used
    // unchanged.
    shmatom_t(string_t const & name, std::uint32_t numb, hdloff_t const & addr);
    shmatom_t(shmatom_t const & other) = default;
    shmatom_t & operator=(shmatom_t const & other);
    virtual ~shmatom_t();

    hdloff_t getaddr();
    std::uint32_t getnumb();
    // On the number; each answers the number before.
    std::uint32_t offset(std::int32_t d);
    std::uint32_t increment() { return offset(1); }
    std::uint32_t decrement() { return offset(-1); }
    std::uint32_t exchange(std::uint32_t v);
    std::uint32_t test(std::uint32_t expected, std::uint32_t desired);
    // On both words of the address at once; each answers the address before.
    hdloff_t exchange(hdloff_t const & a);
    hdloff_t test(hdloff_t const & expected, hdloff_t const & desired);

    // By the address's handle word, then the number, then the segment.
    bias_t comparewith(shmatom_t const & other);
    static bias_t compare(shmatom_t const & a, shmatom_t const & b) {
        return const_cast<shmatom_t &>(a).comparewith(b);
    }
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // {0, the process id}: the cancelled mark of this process; and {0, 0}.
    static hdloff_t canhoff() noexcept;
    static hdloff_t nilhoff() noexcept { return hdloff_t(); }
    void setaddr(hdloff_t const & a) { exchange(a); }
    void setnumb(std::uint32_t n) { exchange(n); }
    void setdata(hdloff_t const & a, std::uint32_t n);
    // The segment, for waits on its changes.
    shmem_t & segment() noexcept { return *this; }

private:
    // Runs f on the cell under the access lock; f answers whether it changed
    // the cell.
    template <class F>
    void oncell(F && f);
};

// A mapping of a file into memory. Access bits as terminals have them: 2
// read, 4 write, 16 copy on write; share bits are kept but have no effect
// here (the system's mappings deny nothing).
class KVN_API filemem_t : public file_t {
    KVN_IDENTITY(tid_filemem)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static filemem_t const & sample();

    static constexpr std::uint32_t acc_read = 2;
    static constexpr std::uint32_t acc_write = 4;
    static constexpr std::uint32_t acc_copy = 16;
    // A size of all ones: the file's own size.
    static constexpr std::uint64_t filesize = ~std::uint64_t(0);

    filemem_t();
    explicit filemem_t(file_t const & file);
    // Every field, the open file duplicated; views stay with the object that
    // mapped them.
    filemem_t(filemem_t const & other);
    filemem_t & operator=(filemem_t const & other);
    ~filemem_t() override;

    file_t const & getfile() const noexcept { return *this; }
    // Raises err_active while a mapping is open.
    void setfile(file_t const & file);
    bool isopened() const noexcept { return token_.isnotnil(); }
    void chkisopened() const;
    void chknotopened() const;

    // Opens the existing file (createopenmap: made with mode 0600 when
    // missing) for a mapping of size bytes (filesize: the file's size); a
    // file shorter than a writable mapping is grown to it. False when a
    // mapping is open, the file has no name or cannot be opened, or the
    // size is 0.
    bool openmap(std::uint32_t access, std::uint32_t share, std::uint64_t size, string_t const & id);
    bool createopenmap(std::uint32_t access, std::uint32_t share, std::uint64_t size, string_t const & id);
    // Unmaps every view and closes the mapping; true when none is open.
    bool closemap() noexcept;
    // Maps size bytes (0: to the end of the mapping) from offset, a multiple
    // of the page size, inside the mapping: copy on write (mode 16), writable
    // (4) or read-only; a writable view needs a writable mapping. Null when
    // not open or refused. The form with at takes at as a hint only.
    void * mapview(std::uint32_t mode, std::uint64_t const & offset, std::uint64_t const & size);
    void * mapview(std::uint32_t mode, std::uint64_t const & offset, std::uint64_t const & size, void * at);
    // Unmaps a view of this object and nulls view; false for anything else.
    bool unmapview(void *& view) noexcept;
    // Writes the first size bytes (0: all) of a view to the file.
    bool flushview(void const * const & view, std::uint64_t const & size) noexcept;

    std::uint64_t getsize() const noexcept { return size_; }
    std::uint32_t getaccessmode() const noexcept { return access_; }
    std::uint32_t getsharemode() const noexcept { return share_; }
    string_t const & getid() const noexcept { return id_; }

    bias_t comparewith(filemem_t const & other) const { return file_t::comparewith(other); }
    static bias_t compare(filemem_t const & a, filemem_t const & b) { return a.comparewith(b); }
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    bool open(std::uint32_t access, std::uint32_t share, std::uint64_t size, string_t const & id, bool create);

    token_t token_;  // the open file, knob tok_mapping
    std::uint32_t access_;
    std::uint32_t share_;
    std::uint64_t size_;
    string_t id_;
    std::vector<std::pair<void *, std::size_t>> views_;
};

}  // namespace kvn
