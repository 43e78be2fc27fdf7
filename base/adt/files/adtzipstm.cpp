// The zipper on stream handles and file entries. The zipper itself knows
// only its small stream interface; this adapter puts a stream handle behind
// it, so the block format is written once and the containers area does not
// reach into the files area.
#include "adt/containers/adtzip.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtstm.h"

namespace kvn {

namespace {

// Both share denials: no one else reads or writes a file while it is
// zipped or unzipped.
constexpr std::uint32_t zipshare = shr_denyread | shr_denywrite;
// The window of the handles made for file entries, in bytes.
constexpr std::uint32_t zipwindow = 65536;

// A stream handle as the zipper reads and writes it, in whole records. It
// is open before the zipper sees it (zipopen_t), so the zipper never opens
// or closes it itself.
class streakio_t : public zipio_t {
public:
    explicit streakio_t(streak_t & s) noexcept : s_(s) {}
    bool isopen() const noexcept override { return s_.isopened(); }
    bool openread() override { return false; }
    bool openwrite() override { return false; }
    void close() noexcept override {}
    bool clean() override { return s_.clean(); }
    bool read(void * p, std::uint32_t n, std::uint32_t & got) override {
        got = 0;
        std::uint32_t const r = s_.getrecsz();
        ucard_t records = n / r;
        if (records == 0) return true;
        if (!s_.readbuf(held_, records)) return false;
        got = std::uint32_t(records * r);
        if (got != 0) buffer_t::copymem(p, held_.gethdl(), got);
        return true;
    }
    bool write(void const * p, std::uint32_t n, std::uint32_t & put) override {
        put = 0;
        if (n == 0) return true;
        buffer_t const piece(p, n);
        ucard_t records = n / s_.getrecsz();
        if (!s_.writeblk(piece, records)) return false;
        put = std::uint32_t(records * s_.getrecsz());
        return true;
    }

private:
    streak_t & s_;
    buffer_t held_;
};

// Opens a closed handle for one call (the source for reading, the
// destination made when missing and opened for writing) and closes it
// again at the end; a handle that was open stays open.
class zipopen_t {
public:
    zipopen_t(streak_t & s, bool write) : s_(s) {
        if (s.isopened()) {
            ok_ = true;
            return;
        }
        ok_ = write ? s.createopen(acc_write, zipshare) : s.open(acc_read, zipshare);
        opened_ = ok_;
    }
    ~zipopen_t() {
        if (!opened_) return;
        try {
            s_.close();
        } catch (...) {}
    }
    zipopen_t(zipopen_t const &) = delete;
    zipopen_t & operator=(zipopen_t const &) = delete;

    bool ok() const noexcept { return ok_; }
    // For the destination: the bytes the zipper wrote reach the file (a
    // handle with a window holds them until it is flushed), then a handle
    // opened here is closed. False when they do not all arrive.
    bool finish() {
        bool done = s_.flush(false);
        if (opened_) {
            opened_ = false;
            done = s_.close() && done;
        }
        return done;
    }

private:
    streak_t & s_;
    bool opened_ = false;
    bool ok_ = false;
};

}  // namespace

bool zipper_t::zip(streak_t & src, streak_t & dst, std::uint32_t blocksize) {
    if (blocksize == 0) blocksize = defaultblock;
    ucard_t const bytes = ucard_t(blocksize) * src.getrecsz();
    if (bytes > 0xFFFFFFFFu) return false;
    zipopen_t from(src, false);
    if (!from.ok()) return false;
    zipopen_t to(dst, true);
    if (!to.ok()) return false;
    streakio_t in(src), out(dst);
    bool const zipped = zip(in, out, std::uint32_t(bytes));
    return to.finish() && zipped;
}

bool zipper_t::unzip(streak_t & src, streak_t & dst) {
    zipopen_t from(src, false);
    if (!from.ok()) return false;
    zipopen_t to(dst, true);
    if (!to.ok()) return false;
    streakio_t in(src), out(dst);
    bool const unzipped = unzip(in, out);
    return to.finish() && unzipped;
}

bool zipper_t::zip(file_t const & src, file_t const & dst, std::uint32_t blocksize) {
    diskfs_t srcfs, dstfs;
    if (!diskfs_t::lookup(src.getpath(), srcfs) || !diskfs_t::lookup(dst.getpath(), dstfs)) return false;
    streak_t from(srcfs, src, 1, zipwindow), to(dstfs, dst, 1, zipwindow);
    return zip(from, to, blocksize);
}

bool zipper_t::unzip(file_t const & src, file_t const & dst) {
    diskfs_t srcfs, dstfs;
    if (!diskfs_t::lookup(src.getpath(), srcfs) || !diskfs_t::lookup(dst.getpath(), dstfs)) return false;
    streak_t from(srcfs, src, 1, zipwindow), to(dstfs, dst, 1, zipwindow);
    return unzip(from, to);
}

}  // namespace kvn
