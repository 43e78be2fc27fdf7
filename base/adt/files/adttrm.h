// terminal_t: the library's abstract I/O channel. One virtual interface for
// opening, creating, closing and deleting a device, reading and writing,
// seeking, locking byte ranges, device controls and readiness; every
// channel of the library (files, pipes, serial ports, sockets, the console)
// derives from it. A plain terminal_t is a standard stream of the process.
// The buffered file (filer_t) and the typed packet stream hold terminals
// through terminal_p handles and drive them.
#pragma once

#include "adt/system/adttok.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtstr.h"

namespace kvn {

// The three standard streams.
enum ioclass_t : std::uint32_t { ioc_error = 1, ioc_input = 2, ioc_output = 4 };

// Access-mode bits of a terminal; share-mode bits deny others.
enum termmode_t : std::uint32_t {
    acc_read = 2,
    acc_write = 4,
    acc_error = 8,  // the standard error stream of a plain terminal
    shr_denyread = 1,
    shr_denywrite = 2,
    shr_exclusive = 0x7FFFFFFF,
    shr_unset = 0xFFFFFFFF,
};

class KVN_API terminal_t : public object_t {
    KVN_ROOT_IDENTITY(tid_terminal)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static terminal_t const & sample();
    // Terminals are not ordered by value: always undetermined.
    static bias_t compare(terminal_t const &, terminal_t const &) noexcept { return bias_t(); }

    // A transfer of this many bytes or more is refused.
    static constexpr ucard_t maxtransfer = 0xFFFFFFFFull;

    // Record size 1, closed, share mode unset, access 0, no device.
    terminal_t() noexcept;
    // The standard stream of the class: access 2 for input, 4 for output,
    // 8 for error, 0 for anything else.
    explicit terminal_t(ioclass_t const & ioclass) noexcept;
    // Every field; the copy holds a duplicate of the handle, still owned by
    // the terminal that opened it, so only that one can close it.
    terminal_t(terminal_t const & other) noexcept = default;
    terminal_t & operator=(terminal_t const & other) noexcept = default;
    virtual ~terminal_t();

    bool operator==(terminal_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(terminal_t const & o) const { return !comparewith(o).eq(); }
    // The tokens first, then the virtual compareterm.
    bias_t comparewith(terminal_t const & other) const;
    bias_t comparedev(terminal_t const & other) const noexcept { return device_.comparewith(other.device_); }
    bias_t comparetok(terminal_t const & other) const noexcept { return token_.comparewith(other.token_); }

    string_t const & getdevice() const noexcept { return device_; }
    std::uint32_t getsharemode() const noexcept { return sharemode_; }
    std::uint32_t getaccessmode() const noexcept { return accessmode_; }
    // Raise err_notopen when not open / err_inuse when open.
    void chkisopened() const;
    void chknotopened() const;

    // ---- the virtual operations ----
    // True for channels without random access (pipes, serial ports,
    // sockets): the buffered file then works unbuffered.
    virtual bool isdirect() const { return false; }
    virtual bool isopened() const { return token_.isnotnil(); }
    virtual bool iscreated() const { return true; }
    virtual std::uint32_t getrecsz() const { return recsz_; }
    // Devices, then access modes (the smaller is less).
    virtual bias_t compareterm(terminal_t const & other) const;
    virtual void setdevice(string_t const & device) { device_ = device; }
    // Stored only; no terminal operation uses it.
    virtual bool setrecsz(std::uint32_t recsz) {
        recsz_ = recsz;
        return true;
    }
    virtual void setsharemode(std::uint32_t mode) { sharemode_ = mode; }
    virtual void setaccessmode(std::uint32_t mode) { accessmode_ = mode; }
    // False unless this terminal opened the handle; a standard stream's
    // descriptor stays open for the process.
    virtual bool close();
    virtual bool trash() { return true; }
    // close(), then trash(); false as soon as one fails.
    virtual bool closetrash();
    virtual bool create() { return true; }
    // A standard stream: access must be the terminal's own access mode, and
    // no deny bit may be asked.
    virtual bool open(std::uint32_t & access, std::uint32_t & share);
    // create(), then open().
    virtual bool createopen(std::uint32_t & access, std::uint32_t & share);
    // Writes what the system holds to the device; true where there is
    // nothing to write (not a disk file, not open).
    virtual bool commit();
    // The file's data alone (and its size), without the other metadata that
    // commit also writes; true where commit would be.
    bool commitdata();
    // One synchronous transfer of count bytes; count becomes the bytes
    // moved (0 at the end of a file). False for a count of maxtransfer or
    // more (nothing moves) and when the system refuses.
    virtual bool read(void * buffer, ucard_t & count);
    virtual bool write(void const * buffer, ucard_t & count);
    // count bytes at position from the start, in one transfer that leaves
    // the terminal's position where it is; count becomes the bytes moved,
    // short only where a read meets the end of the file. False for a count
    // of maxtransfer or more, a terminal without positions (a pipe, a
    // socket) and when the system refuses; nothing is known to have moved
    // then.
    bool readat(ucard_t const & position, void * buffer, ucard_t & count);
    bool writeat(ucard_t const & position, void const * buffer, ucard_t & count);
    // The device and the file's number on it, the same for every open of
    // one file; false when the terminal is not open.
    bool getfileid(std::uint64_t & device, std::uint64_t & inode) const noexcept;
    // Moves to size, then, for a disk file, sets the end there.
    virtual bool resize(ucard_t const & size, bool keep);
    // To position from the start / offset back from the end; result is the
    // new position. Where there is no position (not a disk file, not open)
    // the result is the requested position and the call succeeds.
    virtual bool fseek(ucard_t const & position, ucard_t & result);
    virtual bool rseek(ucard_t const & offset, ucard_t & result);
    // Locks the range against every other open. mode is the state asked
    // (bit 1 keeps others from reading, bit 2 from writing); a range lock
    // always keeps out both, so mode becomes 3, and strict refuses any
    // other request.
    virtual bool lock(ucard_t const & position, ucard_t const & length, std::uint32_t & mode, bool strict);
    // mode is the state to keep after the call; it becomes 0, and strict
    // refuses a request to keep any bit.
    virtual bool unlock(ucard_t const & position, ucard_t const & length, std::uint32_t & mode, bool strict);
    // A standard stream redirected away from the console (not a character
    // device).
    virtual bool diverted() const;
    // Makes a copy of the handle the process's standard error (1), input
    // (2) or output (4).
    virtual bool capture(ioclass_t const & ioclass);
    virtual bool ioctlset(std::uint32_t, rvalue_t const &) { return false; }
    virtual bool ioctlget(std::uint32_t, lvalue_t const &) { return false; }
    virtual bool ioctldo(std::uint32_t) { return false; }
    virtual bool ioctlcall(std::uint32_t, rvalue_t const &, lvalue_t const &) { return false; }
    virtual std::uint32_t poll(std::uint32_t, period_t const &) { return 0; }
    // After a transfer that moved no byte without failing: waits until the
    // terminal can move bytes again, at most limit. False at the time-out
    // and when it never will (the end of a disk file, a peer that hung up,
    // a closed terminal), so the caller stops instead of asking again.
    virtual bool awaitio(bool write, period_t const & limit);

    // Not stored: both do nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    token_t const & gettok() const noexcept { return token_; }
    token_t & gettokref() noexcept { return token_; }
    // The descriptor the token holds, -1 when closed.
    std::int32_t getfd() const noexcept { return token_t::tofd(token_.gethandle()); }
    // Holds descriptor fd, opened by this terminal, of kind knob.
    void settok(std::int32_t fd, std::uint32_t knob) noexcept;
    // The access mode of a standard stream's class.
    void setiocmode(ioclass_t const & ioclass) noexcept;
    // True when the handle is a regular file.
    bool isdiskfile() const noexcept;

private:
    friend class filer_t;
    friend class finger_t;
    // What the buffered files keep on the terminal they share: how many of
    // them hold it open, and the stamp of its present opening (a cursor
    // writes back its pending bytes only into the opening they were meant
    // for). Neither goes with a copy of the terminal.
    struct sharing_t {
        std::uint32_t holders = 0;
        std::uint64_t stamp = 0;
        sharing_t() noexcept = default;
        sharing_t(sharing_t const &) noexcept {}
        sharing_t & operator=(sharing_t const &) noexcept { return *this; }
    };

    std::uint32_t recsz_;
    token_t token_;
    std::uint32_t sharemode_;
    std::uint32_t accessmode_;
    string_t device_;
    sharing_t sharing_;
};

}  // namespace kvn
