// Compressed files: blocks of a stream compressed one by one, each written
// as its 4-byte big-endian length and its bytes, and expanded again.
#include "adt/containers/adtzip.h"

#include <algorithm>
#include <cstring>

#include "adt/containers/adtutf.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

zipio_t::~zipio_t() = default;

// ---- a file ---------------------------------------------------------------------

namespace {

std::string pathbytes(string_t const & path) {
    if (path.isempty()) return std::string();
    string_t bytes = path;
    // Wider characters are text, passed on as UTF-8; text that does not
    // convert names no file.
    if (path.getwidth() != 1 && !ustring_t(path, ustring_t::wid2utf(path.getwidth())).tostring(utf_8, bytes))
        return std::string();
    strhdl_t const h = bytes.getstrhdl();
    return std::string(static_cast<char const *>(h.getptr()), h.getbytes());
}

}  // namespace

zipfile_t::zipfile_t(string_t const & path) : path_(pathbytes(path)), fd_(-1) {}

zipfile_t::~zipfile_t() { close(); }

bool zipfile_t::open(bool write) {
    if (fd_ >= 0) return false;
    fd_ = os::fileopen(path_, write);
    return fd_ >= 0;
}

bool zipfile_t::openread() { return open(false); }

bool zipfile_t::openwrite() { return open(true); }

void zipfile_t::close() noexcept {
    if (fd_ < 0) return;
    os::fileclose(fd_);
    fd_ = -1;
}

bool zipfile_t::clean() { return fd_ >= 0 && os::fileclean(fd_); }

bool zipfile_t::read(void * p, std::uint32_t n, std::uint32_t & got) {
    got = 0;
    if (fd_ < 0) return false;
    std::int64_t const r = os::fileread(fd_, p, n);
    if (r < 0) return false;
    got = std::uint32_t(r);
    return true;
}

bool zipfile_t::write(void const * p, std::uint32_t n, std::uint32_t & put) {
    put = 0;
    if (fd_ < 0) return false;
    std::int64_t const r = os::filewrite(fd_, p, n);
    if (r < 0) return false;
    put = std::uint32_t(r);
    return true;
}

// ---- a buffer -------------------------------------------------------------------

bool zipbuffer_t::openread() {
    if (open_) return false;
    open_ = true;
    pos_ = 0;
    return true;
}

bool zipbuffer_t::openwrite() {
    if (open_) return false;
    open_ = true;
    return true;
}

bool zipbuffer_t::clean() {
    if (!open_) return false;
    bytes_.deallocate();
    pos_ = 0;
    return true;
}

bool zipbuffer_t::read(void * p, std::uint32_t n, std::uint32_t & got) {
    got = 0;
    if (!open_) return false;
    std::uint32_t const size = bytes_.getsize();
    got = std::min(n, size - std::min(pos_, size));
    if (got != 0) buffer_t::copymem(p, static_cast<unsigned char const *>(bytes_.gethdl()) + pos_, got);
    pos_ += got;
    return true;
}

bool zipbuffer_t::write(void const * p, std::uint32_t n, std::uint32_t & put) {
    put = 0;
    if (!open_) return false;
    if (n == 0) return true;
    bytes_.append(buffer_t(p, n));
    put = n;
    return true;
}

// ---- the zipper -------------------------------------------------------------------

namespace {

// Opens what is not open (the source first) and closes at the end what it
// opened.
class opened_t {
public:
    opened_t(zipio_t & src, zipio_t & dst) : src_(src), dst_(dst) {
        if (!src.isopen()) {
            if (!src.openread()) return;
            closesrc_ = true;
        }
        if (!dst.isopen()) {
            if (!dst.openwrite()) return;
            closedst_ = true;
        }
        ok_ = true;
    }
    ~opened_t() {
        if (closedst_) dst_.close();
        if (closesrc_) src_.close();
    }
    opened_t(opened_t const &) = delete;
    opened_t & operator=(opened_t const &) = delete;
    bool ok() const noexcept { return ok_; }

private:
    zipio_t & src_;
    zipio_t & dst_;
    bool closesrc_ = false;
    bool closedst_ = false;
    bool ok_ = false;
};

bool writeall(zipio_t & dst, void const * p, std::uint32_t n) {
    std::uint32_t put = 0;
    return dst.write(p, n, put) && put == n;
}

// Reads until n bytes came or the stream ended or failed; got receives the
// count, false when the read failed.
bool readfull(zipio_t & src, unsigned char * p, std::uint32_t n, std::uint32_t & got) {
    got = 0;
    while (got < n) {
        std::uint32_t k = 0;
        if (!src.read(p + got, n - got, k)) return false;
        if (k == 0) return true;
        got += k;
    }
    return true;
}

// A block of n bytes, held in a buffer that grows with the bytes that
// arrive rather than with what the length word claims. False when the
// stream ends or fails first.
bool readblock(zipio_t & src, std::uint32_t n, buffer_t & block) {
    constexpr std::uint32_t firstpiece = 1u << 16;
    std::uint32_t have = 0;
    block.deallocate();
    while (have < n) {
        std::uint32_t const want = std::min(n - have, std::max(firstpiece, have));
        auto * p = static_cast<unsigned char *>(block.allocate(have + want));
        std::uint32_t got = 0;
        if (!readfull(src, p + have, want, got) || got < want) return false;
        have += want;
    }
    return true;
}

}  // namespace

zipper_t const & zipper_t::sample() {
    static zipper_t const s;
    return s;
}

zipper_t::~zipper_t() = default;

bool zipper_t::zip(zipio_t & src, zipio_t & dst, std::uint32_t blocksize) {
    if (blocksize == 0) blocksize = defaultblock;
    opened_t const streams(src, dst);
    if (!streams.ok()) return false;
    dst.clean();
    for (bool more = true; more;) {
        // Up to blocksize bytes, in reads that go on after short ones; a
        // read that fails or gives nothing ends the input. The buffer grows
        // with the bytes that come, so a large block size costs nothing on
        // a small stream.
        buffer_t block;
        std::uint32_t have = 0;
        while (have < blocksize) {
            std::uint32_t const want = std::min(blocksize - have, std::max(defaultblock, have));
            auto * p = static_cast<unsigned char *>(block.allocate(have + want));
            std::uint32_t got = 0;
            if (!src.read(p + have, want, got) || got == 0) {
                more = false;
                break;
            }
            have += got;
        }
        if (have == 0) return true;
        block.allocate(have);
        block.compress();
        unsigned char length[4];
        system_t::xw2b(block.getsize(), length, 4);
        if (!writeall(dst, length, 4) || !writeall(dst, block.gethdl(), block.getsize())) return false;
    }
    return true;
}

bool zipper_t::unzip(zipio_t & src, zipio_t & dst) {
    opened_t const streams(src, dst);
    if (!streams.ok()) return false;
    dst.clean();
    // No block of at most maxblock_ bytes compresses to more than this.
    std::uint64_t const longest = compbound(maxblock_);
    for (;;) {
        unsigned char length[4];
        std::uint32_t got = 0;
        bool const read = readfull(src, length, 4, got);
        if (got == 0) return true;
        if (!read || got < 4) return false;
        std::uint32_t const n = system_t::b2xw(length, 4);
        if (n > longest) return false;
        buffer_t block;
        if (!readblock(src, n, block)) return false;
        if (!block.decompress(maxblock_)) return false;
        if (block.hasdata() && !writeall(dst, block.gethdl(), block.getsize())) return false;
    }
}

bool zipper_t::zip(string_t const & src, string_t const & dst, std::uint32_t blocksize) {
    zipfile_t from(src), to(dst);
    return zip(from, to, blocksize);
}

bool zipper_t::unzip(string_t const & src, string_t const & dst) {
    zipfile_t from(src), to(dst);
    return unzip(from, to);
}

}  // namespace kvn
