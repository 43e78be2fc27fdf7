// zipper_t: compresses a whole stream or file into a compressed file and
// expands it again, block by block, with the block compressor of buffers.
// A compressed file is a sequence of blocks, nothing before the first and
// nothing after the last: each a 4-byte big-endian length n, then n bytes of
// one buffer's compressed form. Software updates and fetched database files
// arrive in this form, so files from outside are expanded with bounds: no
// block is believed longer than the bytes that arrive, and none expands past
// the zipper's block limit.
//
// zipio_t is what the zipper needs of a stream; zipfile_t streams a file
// named by its path and zipbuffer_t a buffer in memory. The forms on stream
// handles and file entries are the files area's (adtzipstm.cpp), which
// builds on this one.
#pragma once

#include <string>

#include "adt/types/adtstr.h"

namespace kvn {

class file_t;
class streak_t;

// A byte stream that the zipper opens, reads or writes from start to end,
// and closes again when it opened it.
class KVN_API zipio_t {
public:
    virtual ~zipio_t();
    virtual bool isopen() const noexcept = 0;
    // Opens an existing stream for reading, or creates (when missing) and
    // opens one for writing; false when that cannot be done.
    virtual bool openread() = 0;
    virtual bool openwrite() = 0;
    virtual void close() noexcept = 0;
    // Rewinds and truncates; false when that cannot be done.
    virtual bool clean() = 0;
    // Up to n bytes into p; got receives the count, 0 at the end. False when
    // the read fails.
    virtual bool read(void * p, std::uint32_t n, std::uint32_t & got) = 0;
    // The n bytes of p; put receives the count written. False when the
    // write fails.
    virtual bool write(void const * p, std::uint32_t n, std::uint32_t & put) = 0;
};

// The file at a path; not open until the zipper (or the caller) opens it.
class KVN_API zipfile_t : public zipio_t {
public:
    // A path of 1-byte characters is taken as the bytes the system takes;
    // one of wider characters as UTF-16 or UTF-32 text, written as UTF-8.
    explicit zipfile_t(string_t const & path);
    explicit zipfile_t(std::string path) noexcept : path_(std::move(path)), fd_(-1) {}
    ~zipfile_t() override;
    zipfile_t(zipfile_t const &) = delete;
    zipfile_t & operator=(zipfile_t const &) = delete;

    bool isopen() const noexcept override { return fd_ >= 0; }
    bool openread() override;
    bool openwrite() override;
    void close() noexcept override;
    bool clean() override;
    bool read(void * p, std::uint32_t n, std::uint32_t & got) override;
    bool write(void const * p, std::uint32_t n, std::uint32_t & put) override;

private:
    bool open(bool write);

    std::string path_;
    int fd_;
};

// A buffer in memory: reads from a position that starts at 0 when opened,
// writes at its end.
class KVN_API zipbuffer_t : public zipio_t {
public:
    zipbuffer_t() noexcept : pos_(0), open_(false) {}
    explicit zipbuffer_t(buffer_t const & bytes) noexcept : bytes_(bytes), pos_(0), open_(false) {}

    buffer_t const & getbytes() const noexcept { return bytes_; }
    std::uint32_t getpos() const noexcept { return pos_; }

    bool isopen() const noexcept override { return open_; }
    bool openread() override;
    bool openwrite() override;
    void close() noexcept override { open_ = false; }
    bool clean() override;
    bool read(void * p, std::uint32_t n, std::uint32_t & got) override;
    bool write(void const * p, std::uint32_t n, std::uint32_t & put) override;

private:
    buffer_t bytes_;
    std::uint32_t pos_;
    bool open_;
};

class KVN_API zipper_t : public buffer_t {
    KVN_IDENTITY(tid_zipper)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static zipper_t const & sample();

    // The block size zip takes for 0.
    static constexpr std::uint32_t defaultblock = 16384;

    // Block limit maxexpand.
    zipper_t() noexcept : maxblock_(maxexpand) {}
    zipper_t(zipper_t const & other) = default;
    zipper_t & operator=(zipper_t const & other) = default;
    virtual ~zipper_t();

    // The most bytes one block of a compressed file may expand to when it
    // is unzipped; a longer block fails the unzip. zip writes blocks of any
    // size, and unzip of a file made with blocks above the limit needs a
    // larger one.
    std::uint32_t getmaxblock() const noexcept { return maxblock_; }
    void setmaxblock(std::uint32_t most) noexcept { maxblock_ = most; }

    // Both open a stream that is not open (the source for reading, the
    // destination for writing), close again what they opened and leave open
    // what was open; the destination is emptied first, and a failure leaves
    // in it what was written before. Every failure is false: a stream that
    // cannot be opened, a failed or short write, and for unzip a length word
    // or a block cut short, a block longer than this zipper accepts, or one
    // that does not decompress. A read that fails or ends where a block may
    // begin is the end of the input.
    //
    // Compresses src in blocks of blocksize bytes (0: defaultblock). Each
    // block is filled from as many reads as it takes, not one block per
    // read, so a source that gives short reads makes full blocks; unzip
    // reads the same bytes back either way.
    bool zip(zipio_t & src, zipio_t & dst, std::uint32_t blocksize = 0);
    bool unzip(zipio_t & src, zipio_t & dst);
    // The same on the files at two paths.
    bool zip(string_t const & src, string_t const & dst, std::uint32_t blocksize = 0);
    bool unzip(string_t const & src, string_t const & dst);
    // The same on two stream handles, the block size in records of the
    // source (0: defaultblock); a closed handle is opened with both share
    // denials, the destination made when missing. False for a block of
    // 2^32 bytes or more.
    bool zip(streak_t & src, streak_t & dst, std::uint32_t blocksize = 0);
    bool unzip(streak_t & src, streak_t & dst);
    // The same on two file entries, each through a stream handle on the
    // file system that holds its path; false when either has none.
    bool zip(file_t const & src, file_t const & dst, std::uint32_t blocksize = 0);
    bool unzip(file_t const & src, file_t const & dst);

    // Any two zippers are equal.
    bias_t comparewith(zipper_t const &) const noexcept { return bias_t(cmp_eq); }
    static bias_t compare(zipper_t const & a, zipper_t const & b) noexcept { return a.comparewith(b); }

    // Not serialisable: both write and read nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    std::uint32_t maxblock_;
};

}  // namespace kvn
