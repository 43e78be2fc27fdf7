// The screen terminal: byte positions as canvas cells, writes into the
// canvas, commits through the console driver, and the device controls.
#include "adt/files/adtvdu.h"

#include <cstring>

#include "adt/containers/adtvnt.h"
#include "adt/files/adtcdv.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

// Byte offsets are divided down to cells, then to a page, row and column of the canvas, whose
// selected cell serves as the current file position. Seeks move that selection, adding pages when
// needed, and reads and writes start from it. Writes change the canvas alone; commit hands the
// selected page to the console driver. The page number kept by open and commit lets resize move
// the display off a page before dropping it.
constexpr std::uint32_t cellsize = canvas_t::getcellsize();
constexpr ucard_t ucardrows = 4294967296ull;

}  // namespace

vduterm_t const & vduterm_t::sample() {
    static vduterm_t const shared;
    return shared;
}

vduterm_t::vduterm_t() = default;

vduterm_t::vduterm_t(std::uint32_t rows, std::uint32_t columns, string_t const & title)
    : title_(title), screen_(rows, columns) {}

vduterm_t::~vduterm_t() = default;

void vduterm_t::settitle(string_t const & title) {
    title_ = title;
    // A closed terminal just keeps the title, which open later passes to the driver.
    if (isopened()) condriver_t::get().settitle(title_);
}

bias_t vduterm_t::compareterm(terminal_t const & other) const {
    if (dynamic_cast<vduterm_t const *>(&other) == nullptr) return bias_t();
    return comparedev(other);
}

bool vduterm_t::open(std::uint32_t & access, std::uint32_t & share) {
    if (isopened()) return false;
    std::uint32_t rows = screen_.getrowcount();
    std::uint32_t cols = screen_.getcolcount();
    // The driver may change rows and cols, so the requested size is kept for comparison. If both
    // match, the canvas is left alone and cells written before opening can still be committed.
    std::uint32_t const asked_rows = rows;
    std::uint32_t const asked_cols = cols;
    int fd = -1;
    if (!condriver_t::get().openscreen(share, title_, rows, cols, fd)) return false;
    if (rows != asked_rows || cols != asked_cols) screen_.create(rows, cols);
    settok(fd, tok_standard);
    setaccessmode(access);
    setsharemode(share);
    // The terminal's screen was cleared: every cell of the shown page must
    // be sent by the first commit.
    screen_.markpage();
    shown_ = 0;
    return true;
}

bool vduterm_t::showpage(std::uint32_t page) {
    if (!isopened()) return false;
    if (!condriver_t::get().showpage(screen_, page)) return false;
    // Done only after the driver succeeds: a failed send keeps the changed range for the next
    // commit.
    screen_.invalidate();
    return true;
}

bool vduterm_t::commit() {
    std::uint32_t const page = screen_.getselpage();
    if (!showpage(page)) return false;
    shown_ = page;
    return true;
}

bool vduterm_t::read(void * buffer, ucard_t & count) {
    ucard_t const avail = screen_.tellavail();
    // Only whole cells are transferred: a count of 20 with 8-byte cells and enough room gives 2
    // cells, and count comes back as 16. At the end the call succeeds with count 0.
    ucard_t const n = count / cellsize < avail ? count / cellsize : avail;
    if (n != 0) std::memcpy(buffer, screen_.peekcells(screen_.tell(), n), std::size_t(n * cellsize));
    count = n * cellsize;
    return true;
}

bool vduterm_t::write(void const * buffer, ucard_t & count) {
    ucard_t const avail = screen_.tellavail();
    ucard_t const n = count / cellsize < avail ? count / cellsize : avail;
    pos_t at = screen_.getselpos();
    auto const * in = static_cast<unsigned char const *>(buffer);
    for (ucard_t i = 0; i < n; ++i) {
        coutcell_t cell;
        // Copying the bytes into a local cell means the caller's buffer needs no particular
        // alignment.
        std::memcpy(static_cast<void *>(&cell), in + i * cellsize, cellsize);
        // Colours beyond the sixteen masks are cut to them.
        cell.setcolor(rgbpair_t(cell.getfg().getmask(), cell.getbg().getmask()));
        screen_.setcellat(at, cell, true);
    }
    count = n * cellsize;
    return true;
}

bool vduterm_t::seekto(ucard_t const & position) {
    ucard_t const rows = screen_.getrowcount();
    ucard_t const cols = screen_.getcolcount();
    // A canvas without cells accepts position 0 alone; returning here also avoids dividing by zero
    // below.
    if (rows == 0 || cols == 0) return position == 0;
    // On a 25 x 80 canvas, position 16808 is cell 2101: page 1, remainder 101, so row 1, column
    // 21. A position inside a cell selects that cell.
    ucard_t const cell = position / cellsize;
    ucard_t const page = cell / (rows * cols);
    // Must precede the narrowing casts, which would otherwise wrap to a wrong page.
    if (page > 0xFFFFFFFFull) KVN_RAISE(err_index);
    if (page >= screen_.getpagecount()) screen_.addpages(std::uint32_t(page + 1 - screen_.getpagecount()));
    ucard_t const rest = cell % (rows * cols);
    return screen_.selectcell(std::uint32_t(page), std::uint32_t(rest / cols), std::uint32_t(rest % cols));
}

bool vduterm_t::fseek(ucard_t const & position, ucard_t & result) {
    if (!seekto(position)) return false;
    result = position;
    return true;
}

bool vduterm_t::rseek(ucard_t const & offset, ucard_t & result) {
    ucard_t const end = screen_.tellend() * cellsize;
    // Clamping to 0 keeps the unsigned subtraction from wrapping. With end at 16000, offset 8
    // gives 15992 and offset 20000 gives 0.
    ucard_t const target = (offset >= end || offset > 0xFFFFFFFFull) ? 0 : end - offset;
    return fseek(target, result);
}

bool vduterm_t::resize(ucard_t const & size, bool) {
    ucard_t const rows = screen_.getrowcount();
    ucard_t const cols = screen_.getcolcount();
    if (rows == 0 || cols == 0) return size == 0;
    // p is the last page kept, so at least one page remains. With 25 x 80 cells, size 15999 keeps
    // one page, while 16000 reaches cell 2000 and keeps two.
    ucard_t const p = (size / cellsize) / (rows * cols);
    // The limit is one lower than in seekto because p + 1 must also fit 32 bits.
    if (p > 0xFFFFFFFEull) KVN_RAISE(err_index);
    std::uint32_t const want = std::uint32_t(p + 1);
    std::uint32_t const have = screen_.getpagecount();
    if (want == have) return true;
    // The display moves to page p while the old page still exists; if the driver refuses, no page
    // has been dropped.
    if (shown_ > p) {
        if (isopened() && !condriver_t::get().showpage(screen_, std::uint32_t(p))) return false;
        shown_ = std::uint32_t(p);
    }
    if (want > have)
        screen_.addpages(want - have);
    else
        screen_.droppages(have - want);
    return true;
}

bool vduterm_t::ioctlset(std::uint32_t code, rvalue_t const & value) {
    if (code != vdu_caret) return false;
    if (!value.hastype(tid_variant)) KVN_RAISE(err_type);
    variant_t const & v = value;
    xword_t row(0u);
    xword_t col(0u);
    bool1_t small = false;
    bool1_t visible = false;
    // All four elements are read into locals first, so a missing or unconvertible one answers
    // false before the caret is touched.
    try {
        if (!v.getvalueat(0, lvalue_t(row), true) || !v.getvalueat(1, lvalue_t(col), true) ||
            !v.getvalueat(2, lvalue_t(small), true) || !v.getvalueat(3, lvalue_t(visible), true))
            return false;
    } catch (error_t const &) {
        return false;
    }
    if (!isopened()) return false;
    return condriver_t::get().setcaret(std::uint32_t(row), std::uint32_t(col), small, visible);
}

bool vduterm_t::ioctlget(std::uint32_t code, lvalue_t const & value) {
    switch (code) {
        case vdu_caret: {
            if (!value.hastype(tid_variant)) KVN_RAISE(err_type);
            std::uint32_t row = 0;
            std::uint32_t col = 0;
            bool small = false;
            bool visible = false;
            if (!isopened() || !condriver_t::get().getcaret(row, col, small, visible)) return false;
            variant_t v;
            xword_t const r(row);
            xword_t const c(col);
            bool1_t const s = small;
            bool1_t const vis = visible;
            // Same order and types as ioctlset reads, so a caret fetched here can be handed back
            // to restore it.
            v.appendval(rvalue_t(r)).appendval(rvalue_t(c)).appendval(rvalue_t(s)).appendval(rvalue_t(vis));
            static_cast<variant_t &>(value) = v;
            return true;
        }
        case vdu_width:
        // Answered from the canvas, so these work while closed too.
        case vdu_height: {
            if (!value.hastype(tid_xword)) KVN_RAISE(err_type);
            xword_t & out = value;
            out = xword_t(code == vdu_width ? screen_.getcolcount() : screen_.getrowcount());
            return true;
        }
        case vdu_size: {
            if (!value.hastype(tid_ucard)) KVN_RAISE(err_type);
            ucard_t & out = value;
            // For 25 rows and 80 columns this is 25 x 4294967296 + 80 = 107374182480; dividing by
            // 2^32 gives the rows, the remainder the columns.
            out = ucard_t(screen_.getrowcount()) * ucardrows + screen_.getcolcount();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kvn
