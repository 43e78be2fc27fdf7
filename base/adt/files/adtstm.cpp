// The stream handle: the buffered file with a cursor of its own, whole-
// stream copies and the block compressor over two handles.
#include "adt/files/adtstm.h"

#include "adt/containers/adtzip.h"

namespace kvn {

streak_t const & streak_t::sample() {
    static streak_t const s;
    return s;
}

streak_t::streak_t(std::uint32_t bufsize) : filer_t(bufsize != 0), cursor_(bufsize, true, true) {}

streak_t::streak_t(ioclass_t const & ioclass, std::uint32_t recsz, std::uint32_t bufsize)
    : filer_t(ioclass, recsz, bufsize != 0), cursor_(bufsize, true, true) {}

streak_t::streak_t(diskfs_t const & filesys, file_t const & file, std::uint32_t recsz, std::uint32_t bufsize)
    : filer_t(filesys, file, recsz, bufsize != 0), cursor_(bufsize, true, true) {}

streak_t::streak_t(terminal_p const & terminal, std::uint32_t recsz, std::uint32_t bufsize)
    : filer_t(terminal, recsz, bufsize != 0), cursor_(bufsize, true, true) {}

streak_t::streak_t(filer_t const & file, std::uint32_t bufsize) : filer_t(file), cursor_(bufsize, true, true) {}

streak_t::streak_t(streak_t const & other) noexcept : filer_t(other), cursor_(other.cursor_) {}

streak_t & streak_t::operator=(streak_t const & other) {
    if (this == &other) return *this;
    if (isopened()) flush(false);
    filer_t::operator=(other);
    cursor_ = other.cursor_;
    return *this;
}

streak_t::~streak_t() {
    try {
        if (isopened()) flush(false);
    } catch (...) {}
}

bool streak_t::setfinger(finger_t const & f) {
    cursor_ = f;
    return filer_t::seek(cursor_, 0);
}

bool streak_t::close() {
    if (isopened()) {
        flush(false);
        rewind();
    }
    bool const closed = filer_t::close();
    forget();
    return closed;
}

bool streak_t::closetrash() {
    // The pending bytes go with the file.
    discard(cursor_);
    if (isopened()) rewind();
    bool const closed = filer_t::closetrash();
    forget();
    return closed;
}

void streak_t::forget() {
    // The window still holds bytes of the file just closed, at position 0,
    // where the next file the handle opens would read them as its own.
    if (!isopened()) cursor_ = finger_t(cursor_.getbufsize(), cursor_.isreadable(), cursor_.iswritable());
}

bool streak_t::clean() { return rewind() && truncate(); }

namespace {

// Copies from `from` at its cursor to the end into `to` at its cursor.
ucard_t dump(streak_t & from, streak_t & to, std::uint32_t chunk) {
    if (chunk == 0) chunk = streak_t::defaultchunk;
    ucard_t total = 0;
    buffer_t held;
    for (;;) {
        ucard_t got = chunk;
        if (!from.readbuf(held, got) || got == 0) break;
        buffer_t const piece(held, 0, std::uint32_t(got * from.getrecsz()));
        ucard_t put = got;
        if (!to.writeblk(piece, put)) break;
        total += put;
        if (put < got || got < chunk) break;
    }
    return total;
}

}  // namespace

ucard_t streak_t::dumpto(streak_t & to, std::uint32_t chunk) {
    bool const opened = !to.isopened();
    if (opened && !to.open(acc_write, 0)) return 0;
    ucard_t const total = dump(*this, to, chunk);
    if (opened) to.close();
    return total;
}

ucard_t streak_t::dumpfrom(streak_t & from, std::uint32_t chunk) {
    bool const opened = !from.isopened();
    if (opened && !from.open(acc_read, 0)) return 0;
    ucard_t const total = dump(from, *this, chunk);
    if (opened) from.close();
    return total;
}

bool streak_t::zipinto(streak_t & to, std::uint32_t blocksize) { return zipper_t().zip(*this, to, blocksize); }

bool streak_t::unzipinto(streak_t & to) { return zipper_t().unzip(*this, to); }

}  // namespace kvn
