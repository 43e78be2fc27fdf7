// filer_t: the library's buffered file, record-oriented I/O over any
// terminal (a disk file, a standard stream, a pipe, a serial port, a
// socket). It holds no position of its own: every transfer goes through a
// cursor, finger_t, which carries the position and a window onto the file.
// One file can be worked with several cursors; the stream handle (streak_t)
// pairs a file with one cursor and is what most of the system uses.
//
// All counts and positions that callers pass are in records of the
// terminal's record size (1: a flat file); cursors and terminals work in
// bytes. Copies of a filer_t share the terminal. Text (characters, lines,
// strings), heap transfers, two-cursor operations and temporary files are
// in adtfiltxt.cpp.
#pragma once

#include "adt/containers/adtpos.h"
#include "adt/files/adtsbf.h"
#include "adt/files/adttrm.h"
#include "adt/handles/adttpl.h"

namespace kvn {

class heap_t;
class file_t;
class diskfs_t;

// A cursor: a window onto a file and the position in it. Flag 1 readable,
// 2 writable, 3 dirty (the window holds bytes not yet written to the file).
// A cursor with a window of 0 bytes works unbuffered. A dirty cursor that
// is destroyed writes its pending bytes back to the opening of the file
// they were written into, when that is still open.
class KVN_API finger_t : public strmbuf_t {
    KVN_IDENTITY(tid_finger)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static finger_t const & sample();

    static constexpr std::uint32_t readflag = 1;
    static constexpr std::uint32_t writeflag = 2;
    static constexpr std::uint32_t dirtyflag = 3;

    // No window.
    finger_t(bool read = true, bool write = true) noexcept;
    // A window of size bytes at file position 0, nothing loaded.
    finger_t(std::uint32_t size, bool read, bool write);
    // The buffer is the window, all of it loaded, at position 0.
    finger_t(buffer_t const & bytes, bool read, bool write) noexcept;
    // Window and positions; the copy is clean (the pending bytes stay the
    // source's to write).
    finger_t(finger_t const & other) noexcept;
    // Everything, the dirty state included: a target that had pending
    // bytes of its own writes them back first.
    finger_t & operator=(finger_t const & other) noexcept;
    ~finger_t() override;

    bool isreadable() const noexcept { return getflag(readflag); }
    bool iswritable() const noexcept { return getflag(writeflag); }
    bool isdirty() const noexcept { return getflag(dirtyflag); }
    std::uint32_t getbufsize() const noexcept { return getwindow(); }

    // False, changing nothing, when the cursor is dirty and write is false.
    // Clearing read drops the loaded count to 0; clearing write moves the
    // window's start to the cursor.
    bool setreadwrite(bool read, bool write) noexcept;
    bool setread(bool read) noexcept { return setreadwrite(read, iswritable()); }
    bool setwrite(bool write) noexcept { return setreadwrite(isreadable(), write); }

    // Byte i of the window; err_index unless i is below the mark.
    unsigned char peek(std::uint32_t i) const { return getbyte(i); }
    void poke(std::uint32_t i, unsigned char b) { setbyte(i, b); }

    bias_t comparewith(finger_t const & other) const noexcept { return strmbuf_t::comparewith(other); }
    static bias_t compare(finger_t const & a, finger_t const & b) noexcept { return a.comparewith(b); }

protected:
    friend class filer_t;
    // Marks the cursor dirty (with the terminal and the opening its bytes
    // belong to) or clean.
    void setdirty(bool on) noexcept { setflag(dirtyflag, on); }
    void setdirty(terminal_p const & terminal, std::uint64_t stamp) noexcept;

private:
    // Writes the pending bytes to the opening they belong to, if it is
    // still open; never raises.
    void writeback() noexcept;

    // The terminal and the opening the pending bytes belong to.
    terminal_p owner_;
    std::uint64_t stamp_;
};

class KVN_API filer_t : public object_t {
    KVN_ROOT_IDENTITY(tid_filer)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static filer_t const & sample();
    static bias_t compare(filer_t const & a, filer_t const & b) { return a.comparewith(b); }

    // The I/O flags callers set (the low 16 bits) and the file's own.
    static constexpr std::uint32_t iof_commit = 1;  // commit to the device at every flush
    static constexpr std::uint32_t iof_trash = 2;   // delete the file when it is closed
    static constexpr std::uint32_t iof_unbuffered = 0x10000;
    static constexpr std::uint32_t iof_open = 0x20000;
    static constexpr std::uint32_t iof_direct = 0x40000;
    static constexpr std::uint32_t iof_callers = 0xFFFF;

    // What a file without terminal reports as its record size and modes.
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    // The block-transfer time-outs by default, in milliseconds: while no
    // byte has moved, and after the first byte moved.
    static constexpr std::uint64_t firstwaitms = 30000;
    static constexpr std::uint64_t laterwaitms = 60000;

    // ---- construction ----
    explicit filer_t(bool buffered = true) noexcept;
    // The given terminal, its record size set to recsz.
    filer_t(terminal_p const & terminal, std::uint32_t recsz, bool buffered);
    // A new plain terminal for the standard stream.
    filer_t(ioclass_t const & ioclass, std::uint32_t recsz, bool buffered);
    // A new file terminal for the file.
    filer_t(diskfs_t const & filesys, file_t const & file, std::uint32_t recsz, bool buffered);
    // The flags and a second handle on the same terminal.
    filer_t(filer_t const & other) noexcept;
    filer_t & operator=(filer_t const & other) noexcept;
    // Closes the terminal when this is the last open copy on it; other open
    // copies keep it open.
    virtual ~filer_t();

    bool operator==(filer_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(filer_t const & o) const { return !comparewith(o).eq(); }
    // Without terminal less than with one, two without equal; otherwise
    // the terminals' comparewith.
    bias_t comparewith(filer_t const & other) const;
    // The same, the terminals compared by their compareterm.
    bias_t compareterm(filer_t const & other) const;

    // ---- inquiries ----
    // Record size at most 4, or no terminal: a record is a character.
    bool istext() const;
    // No terminal, or record size 1.
    bool isflat() const;
    static bool isflat(terminal_p const & terminal);
    bool isunbufd() const noexcept { return (flags_ & (iof_unbuffered | iof_direct)) != 0; }
    // The open flag is set and the shared terminal is open.
    bool isopened() const;
    bool iscreated() const;
    bool isdiverted() const;
    bool hasterminal() const noexcept { return terminal_.isnotnil(); }
    bool isreadable() const { return (getaccessmode() & acc_read) != 0 && hasterminal(); }
    bool iswritable() const;
    bool isdenyrd() const { return hasterminal() && (getsharemode() & shr_denyread) != 0; }
    bool isdenywr() const { return hasterminal() && (getsharemode() & shr_denywrite) != 0; }
    bool hasparams(std::uint32_t access, std::uint32_t share) const;
    bool getioflags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    std::uint32_t getflags() const noexcept { return flags_; }
    std::uint32_t getrecsz() const;
    std::uint32_t getaccessmode() const;
    std::uint32_t getsharemode() const;
    // The terminal; without one null when nothrow, else err_nilread.
    terminal_t * getterminal(bool nothrow) const;
    terminal_p const & getterminalhdl() const noexcept { return terminal_; }
    // Capacity 0 / above 0; both false when closed.
    bool isempty() const;
    bool isnotempty() const;
    // The size in records; false when closed; err_reclen when the size is
    // not a whole number of records.
    bool getcapacity(ucard_t & records) const;

    // ---- checks ----
    void chkistext() const;       // err_filemode
    void chkisflat() const;       // err_filemode
    void chkisopened() const;     // err_notopen
    void chknotopened() const;    // err_inuse
    void chkhasterminal() const;  // err_notopen

    // ---- settings, refused while open ----
    bool setterminal(terminal_p const & terminal);
    // The low 16 bits of mask only.
    bool setioflags(std::uint32_t mask, bool on);
    // Resizes the file to that many records; false when closed.
    bool setcapacity(ucard_t const & records, bool keep);
    // The block-transfer time-outs, in milliseconds (tests shorten them).
    void setlooptimeouts(std::uint64_t firstms, std::uint64_t laterms) noexcept {
        firstwait_ = firstms;
        laterwait_ = laterms;
    }

    // ---- opening and closing ----
    // An open file answers hasparams(access, share) and changes nothing.
    bool open(std::uint32_t access, std::uint32_t share);
    bool createopen(std::uint32_t access, std::uint32_t share);
    bool create();
    // Only while closed.
    bool trash();
    // With I/O flag 2, closetrash(); otherwise the terminal is closed (for
    // every copy). True when already closed.
    bool close();
    bool closetrash();
    // Lets go of the terminal without closing it; always true.
    bool handsoff();
    // Empties the open file; true when it is empty anyway.
    bool clean();
    bool commit();
    // The file's data (and size) to the device, its other metadata left.
    bool commitdata();

    // ---- cursor operations (counts in records) ----
    bool rewind(finger_t & f) { return fseek(f, 0); }
    bool roll(finger_t & f) { return rseek(f, 0); }
    // Flush, then cut the file at the cursor.
    bool truncate(finger_t & f);
    bool atbof(finger_t const & f) const;
    bool ateof(finger_t const & f) const;
    // By n records, back when n is negative.
    bool seek(finger_t & f, std::int32_t n);
    bool fseek(finger_t & f, ucard_t const & records);
    bool rseek(finger_t & f, ucard_t const & records);
    bool flush(finger_t & f, bool commit);
    bool freshen(finger_t & f);
    bool advance(finger_t & f);
    bool lock(finger_t & f, ucard_t const & records, std::uint32_t & mode, bool strict);
    bool unlock(finger_t & f, ucard_t const & records, std::uint32_t & mode, bool strict);

    // records: asked in, moved out. readblk and writeblk move all or fail.
    bool readbuf(finger_t & f, buffer_t & buffer, ucard_t & records);
    bool readblk(finger_t & f, buffer_t & buffer, ucard_t & records);
    bool writebuf(finger_t & f, buffer_t const & buffer, ucard_t & records);
    bool writeblk(finger_t & f, buffer_t const & buffer, ucard_t & records);
    bool rewritebuf(finger_t & f, std::int32_t back, std::int32_t forth, buffer_t const & buffer, ucard_t & records);
    bool rewriteblk(finger_t & f, std::int32_t back, std::int32_t forth, buffer_t const & buffer, ucard_t & records);

    // ---- characters and text (a text file: record size at most 4) ----
    bool readch(finger_t & f, std::uint32_t & ch);
    bool writech(finger_t & f, std::uint32_t ch);
    // Replaces the character before the cursor.
    bool rewritech(finger_t & f, std::uint32_t ch);
    ucard_t writech(finger_t & f, ucard_t const & n, std::uint32_t ch);
    // The line with its end character (no end is added): the characters up
    // to and including the first equal to end. The count written.
    ucard_t writeln(finger_t & f, string_t const & s, std::uint32_t end);
    ucard_t writestr(finger_t & f, string_t const & s, std::uint32_t max);
    ucard_t writestrnch(finger_t & f, string_t const & s, std::uint32_t ch);
    // The characters up to and including the first equal to end. The count
    // read; at the end of the file, with nothing read, all ones when mark
    // is set, else 0.
    ucard_t readln(finger_t & f, string_t & s, std::uint32_t end, bool mark);
    ucard_t readstr(finger_t & f, string_t & s, std::uint32_t n, bool mark);

    // ---- heaps, two cursors, temporary files ----
    bool readheap(finger_t & f, heap_t & heap, ptroff_t const & place, ucard_t & records);
    bool writeheap(finger_t & f, heap_t const & heap, hdloff_t const & place, ucard_t & records);
    bias_t compdata(finger_t & f, finger_t & g, ucard_t const & rounds, std::uint32_t chunk);
    bool transfer(finger_t & to, finger_t & from, ucard_t const & records, std::uint32_t chunk);
    bool createtempfile();
    bool createtempfile(file_t & file);
    bool createtempfile(std::uint32_t ms, string_t const & prefix);
    bool createtempfile(std::uint32_t ms, string_t const & prefix, file_t & file);
    bool createuniqfile(std::uint32_t ms, string_t const & prefix, file_t & file);
    // A new file, private to the user, in the folder of file and named
    // after it ("." name "." digits), opened for reading and writing; fresh
    // receives its name. The way to write a file whole: fill it, sync it and
    // put it in file's place with diskfs_t::replace.
    bool createbeside(file_t const & file, file_t & fresh);

    // ---- device controls ----
    bool ioctlset(std::uint32_t code, rvalue_t const & value);
    bool ioctlget(std::uint32_t code, lvalue_t const & value);
    bool ioctldo(std::uint32_t code);
    bool ioctlcall(std::uint32_t code, rvalue_t const & in, lvalue_t const & out);
    bool capture(ioclass_t const & ioclass);
    std::uint32_t poll(std::uint32_t events, period_t const & timeout);

    // Not stored.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    terminal_t * gettermptr(bool nothrow);
    terminal_t const * gettermhdl(bool nothrow) const;
    ucard_t getnbytes(ucard_t const & records) const { return records * getrecsz(); }
    // Raises err_reclen when the record size is 0 or bytes is not whole.
    ucard_t getnrecords(ucard_t const & bytes) const;
    bool setrecsz(std::uint32_t recsz);
    void dosetflags(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }
    bool dofseek(ucard_t const & pos, ucard_t & result);
    bool dorseek(ucard_t const & pos, ucard_t & result);
    // The terminal at pos exactly, then one transfer, or with loop the
    // transfer loop.
    bool input(bool loop, ucard_t const & pos, void * to, ucard_t & bytes);
    bool output(bool loop, ucard_t const & pos, void const * from, ucard_t & bytes);
    // bytes at pos in one positional transfer of the terminal (readat,
    // writeat): no seek, no wait, the terminal's position left alone; for
    // files whose every access names its place. False when closed.
    bool inputat(ucard_t const & pos, void * to, ucard_t & bytes);
    bool outputat(ucard_t const & pos, void const * from, ucard_t & bytes);
    // Moves bytes until all have moved or the time-out passes: the first
    // while no byte has moved, the later after the last progress. A
    // terminal that moves nothing is waited on, never asked again at once;
    // one whose transfers can block (a pipe or a terminal device opened
    // blocking) is waited on before every transfer, so no transfer holds
    // the loop past its time-out.
    bool loopinput(terminal_t & terminal, void * to, ucard_t & bytes);
    bool loopoutput(terminal_t & terminal, void const * from, ucard_t & bytes);
    // The window moves to pos (from the start, or back from the end) and is
    // loaded when the file and cursor are readable and buffered.
    bool reposition(finger_t & f, ucard_t const & pos, bool fromstart);
    void getlooptimeouts(period_t & first, period_t & later) const;
    // The cursor forgets its pending bytes: they never reach the file.
    static void discard(finger_t & f) noexcept;

private:
    bool buffered(finger_t const & f) const noexcept { return !isunbufd() && f.getwindow() != 0; }
    // The terminal's descriptor when its transfers can block, else -1.
    static std::int32_t blockingfd(terminal_t const & terminal) noexcept;
    // how: 0 the existing file, 1 created when missing, 2 created new
    // (file terminals only).
    bool doopen(std::uint32_t access, std::uint32_t share, std::uint32_t how);
    // Drops this copy's hold on the terminal; true when it was the last.
    bool drophold() noexcept;
    bool moveback(finger_t & f, ucard_t const & d);
    bool movefwd(finger_t & f, ucard_t const & d);
    bool readrecs(finger_t & f, buffer_t & buffer, ucard_t & records, bool loop);
    bool writerecs(finger_t & f, buffer_t const & buffer, ucard_t & records, bool loop);
    bool movechars(finger_t & f, unsigned char * bytes, std::uint32_t w, bool write);
    ucard_t gathertext(finger_t & f, string_t & s, ucard_t most, bool useend, std::uint32_t end, bool mark);
    ucard_t puttext(finger_t & f, string_t const & s, ucard_t most, bool useend, std::uint32_t end);

    std::uint32_t flags_;
    terminal_p terminal_;
    std::uint64_t firstwait_;
    std::uint64_t laterwait_;
};

}  // namespace kvn
