// Character cells and canvases: the cell's serialised form, and the canvas's
// writes, runs, fills, slices and changed range over the lattice's cells.
#include "adt/files/adtcvs.h"

#include <cassert>

#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "adt/types/adtsys.h"

namespace kvn {

// ---- cell ------------------------------------------------------------------

coutcell_t const & coutcell_t::sample() {
    static coutcell_t const shared;
    return shared;
}

bool coutcell_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    xword_t const ch(ch_);
    word1_t const fg = static_cast<word1_t>(color_.getfg().getmask());
    word1_t const bg = static_cast<word1_t>(color_.getbg().getmask());
    rvalue_t const fields[3] = {rvalue_t(ch), rvalue_t(fg), rvalue_t(bg)};
    return pb.packfrom(fields, 3, true);
}

bool coutcell_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    xword_t ch(0u);
    word1_t fg = 0;
    word1_t bg = 0;
    // The fields are read into locals and the position into a copy, so a failed unpack or a colour
    // above 15 returns false with the cell and pos untouched. pos moves past the fields only once
    // the cell has been set.
    std::uint32_t at = pos;
    lvalue_t const fields[3] = {lvalue_t(ch), lvalue_t(fg), lvalue_t(bg)};
    if (!pb.unpackinto(fields, 3, at, false)) return false;
    if (fg > 15 || bg > 15) return false;
    ch_ = std::uint32_t(ch);
    color_.setmask(fg, bg);
    pos = at;
    return true;
}

// ---- canvas ----------------------------------------------------------------

canvas_t const & canvas_t::sample() {
    static canvas_t const shared;
    return shared;
}

// The ends start as 0 to 0, which is how a change of cell 0 alone is stored, so invalidate has to
// follow to make the range empty.
canvas_t::canvas_t() noexcept : lowest_(0), highest_(0), selrow_(0), selcol_(0), selpage_(0) { invalidate(); }

canvas_t::canvas_t(std::uint32_t rows, std::uint32_t columns) : canvas_t() {
    lattix_t::create(1, rows, columns, tid_coutcell);
}

canvas_t::~canvas_t() = default;

void canvas_t::create(std::uint32_t rows, std::uint32_t columns) { lattix_t::create(2, rows, columns, tid_coutcell); }

std::uint32_t canvas_t::indexof(pos_t const & pos) const {
    // The position is used as a plain cell number over all pages. One past the last cell, where
    // advancing from the last cell leads, raises err_index here.
    ucard_t const at = pos.getascard();
    if (at >= cellcount()) KVN_RAISE(err_index);
    return std::uint32_t(at);
}

// The first factor is widened so that the product is not taken in 32 bits: 2 pages of 50000 by
// 50000 cells make 5000000000.
ucard_t canvas_t::cellcount() const noexcept { return ucard_t(getpagecount()) * getrowcount() * getcolcount(); }

coutcell_t const * canvas_t::peekcells(ucard_t const & first, ucard_t const & n) const noexcept {
    assert(first + n <= cellcount());
    (void)n;
    return static_cast<coutcell_t const *>(eltaddr(std::uint32_t(first)));
}

coutcell_t const & canvas_t::getcellat(std::uint32_t page, std::uint32_t row, std::uint32_t column) const {
    chkhascell(page, row, column);
    return *static_cast<coutcell_t const *>(eltaddr(std::uint32_t(tellcell(page, row, column))));
}

coutcell_t const & canvas_t::getcell() const { return getcellat(selpage_, selrow_, selcol_); }

coutcell_t const & canvas_t::getcellat(pos_t & pos, bool advance) const {
    std::uint32_t const at = indexof(pos);
    coutcell_t const & c = *static_cast<coutcell_t const *>(eltaddr(at));
    if (advance) pos.setascard(ucard_t(at) + 1);
    return c;
}

// ---- selection ----

bool canvas_t::selectrow(std::uint32_t row) noexcept {
    if (row >= getrowcount()) return false;
    selrow_ = row;
    return true;
}

bool canvas_t::selectcol(std::uint32_t column) noexcept {
    if (column >= getcolcount()) return false;
    selcol_ = column;
    return true;
}

bool canvas_t::selectpage(std::uint32_t page) noexcept {
    if (page >= getpagecount()) return false;
    if (page == selpage_) return true;
    selpage_ = page;
    invalidate();
    return true;
}

bool canvas_t::selectcell(std::uint32_t page, std::uint32_t row, std::uint32_t column) noexcept {
    if (page >= getpagecount() || row >= getrowcount() || column >= getcolcount()) return false;
    bool const moved = page != selpage_;
    selpage_ = page;
    selrow_ = row;
    selcol_ = column;
    if (moved) invalidate();
    return true;
}

// ---- changed range ----

void canvas_t::invalidate() noexcept {
    // An empty range is held as a low end above the high end, which no pair of cells in order can
    // give.
    lowest_ = 0x00000000FFFFFFFFull;
    highest_ = 0;
}

void canvas_t::markpage() noexcept {
    ucard_t first = 0;
    ucard_t last = 0;
    if (pagespan(selpage_, first, last)) widen(first, last);
}

void canvas_t::widen(ucard_t const & low, ucard_t const & high) noexcept {
    if (!haschanges()) {
        lowest_ = low;
        highest_ = high;
        return;
    }
    // The range is one span, not a set: changes of cells 5 and 900 make it 5 to 900, with the
    // unchanged cells between them included.
    if (low < lowest_) lowest_ = low;
    if (high > highest_) highest_ = high;
}

std::uint32_t canvas_t::getlbpage(std::uint32_t & row, std::uint32_t & column) const noexcept {
    if (!haschanges()) {
        row = column = none;
        return none;
    }
    return tellpage(lowest_, row, column);
}

std::uint32_t canvas_t::getubpage(std::uint32_t & row, std::uint32_t & column) const noexcept {
    if (!haschanges()) {
        row = column = none;
        return none;
    }
    return tellpage(highest_, row, column);
}

// ---- positions ----

ucard_t canvas_t::tellcell(std::uint32_t page, std::uint32_t row, std::uint32_t column) const noexcept {
    // Cells are numbered along a row, then row by row, then page by page. On pages of 25 by 80,
    // page 1, row 2, column 3 is (1 * 25 + 2) * 80 + 3 = 2163. Nothing is checked here.
    return (ucard_t(page) * getrowcount() + row) * getcolcount() + column;
}

std::uint32_t canvas_t::tellpage(ucard_t const & index, std::uint32_t & row, std::uint32_t & column) const noexcept {
    ucard_t const rows = getrowcount();
    ucard_t const cols = getcolcount();
    if (rows == 0 || cols == 0) {
        row = column = none;
        return none;
    }
    // The inverse of tellcell: on pages of 25 by 80, 2163 / 2000 gives page 1, and the rest of 163
    // gives row 2 and column 3. The page is not held against the page count, so an index past the
    // end names a page that does not exist.
    ucard_t const page = index / (rows * cols);
    ucard_t const rest = index % (rows * cols);
    row = std::uint32_t(rest / cols);
    column = std::uint32_t(rest % cols);
    return page > 0xFFFFFFFFull ? none : std::uint32_t(page);
}

ucard_t canvas_t::tellend() const noexcept {
    ucard_t const n = cellcount();
    return n == 0 ? 0 : n - 1;
}

ucard_t canvas_t::tellavail() const noexcept {
    ucard_t const n = cellcount();
    ucard_t const at = tell();
    // Counts to the end of the last page, not of the row or the selected page, so a run goes on
    // into the next row and page. The test keeps the subtraction from going below zero.
    return at >= n ? 0 : n - at;
}

bool canvas_t::pagespan(std::uint32_t page, ucard_t & first, ucard_t & last) const noexcept {
    // last is inclusive, and an empty page has none: the - 1 below would put it before first.
    if (page >= getpagecount() || getrowcount() == 0 || getcolcount() == 0) return false;
    first = tellcell(page, 0, 0);
    last = first + ucard_t(getrowcount()) * getcolcount() - 1;
    return true;
}

// ---- single cells ----

void canvas_t::writeat(ucard_t const & index, coutcell_t const & cell) {
    assert(index < cellcount());
    auto * p = static_cast<coutcell_t const *>(eltaddr(std::uint32_t(index)));
    // Writing a cell its own value is no change, except while the range is empty: then the cell is
    // recorded all the same and starts a range. The test below only spares the store when the
    // value is equal.
    if (haschanges() && *p == cell) return;
    if (*p != cell) *static_cast<coutcell_t *>(refeltaddr(std::uint32_t(index))) = cell;
    widen(index, index);
}

void canvas_t::setcellat(pos_t & pos, coutcell_t const & cell, bool advance) {
    // indexof raises before pos is moved, so a bad position comes back unchanged.
    std::uint32_t const at = indexof(pos);
    if (advance) pos.setascard(ucard_t(at) + 1);
    writeat(at, cell);
}

void canvas_t::setcellat(std::uint32_t page, std::uint32_t row, std::uint32_t column, coutcell_t const & cell) {
    chkhascell(page, row, column);
    writeat(tellcell(page, row, column), cell);
}

void canvas_t::setcell(coutcell_t const & cell) { setcellat(selpage_, selrow_, selcol_, cell); }

void canvas_t::setch(std::uint32_t ch) { setchat(selpage_, selrow_, selcol_, ch); }

void canvas_t::setchat(pos_t & pos, std::uint32_t ch, bool advance) {
    pos_t at = pos;
    coutcell_t const cell(getcellat(at, false), ch);
    setcellat(pos, cell, advance);
}

void canvas_t::setchat(std::uint32_t page, std::uint32_t row, std::uint32_t column, std::uint32_t ch) {
    setcellat(page, row, column, coutcell_t(getcellat(page, row, column), ch));
}

void canvas_t::setcolor(rgbpair_t const & color) { setcolorat(selpage_, selrow_, selcol_, color); }

void canvas_t::setcolorat(pos_t & pos, rgbpair_t const & color, bool advance) {
    pos_t at = pos;
    coutcell_t const cell(color, getcellat(at, false).getch());
    setcellat(pos, cell, advance);
}

void canvas_t::setcolorat(std::uint32_t page, std::uint32_t row, std::uint32_t column, rgbpair_t const & color) {
    setcellat(page, row, column, coutcell_t(color, getcellat(page, row, column).getch()));
}

// ---- runs ----

template <class F>
std::uint32_t canvas_t::run(std::uint32_t count, F make) {
    // count is cut to the cells that are left: from cell 1990 of 2000, a count of 30 writes 10
    // cells and returns 10. The selection is not moved, so a second run begins at the same cell
    // unless the caller selects another.
    ucard_t const avail = tellavail();
    std::uint32_t const n = ucard_t(count) > avail ? std::uint32_t(avail) : count;
    ucard_t at = tell();
    for (std::uint32_t i = 0; i < n; ++i, ++at) {
        auto const * p = static_cast<coutcell_t const *>(eltaddr(std::uint32_t(at)));
        writeat(at, make(i, *p));
    }
    return n;
}

std::uint32_t canvas_t::putch(std::uint32_t ch, std::uint32_t count) {
    return run(count, [ch](std::uint32_t, coutcell_t const & old) { return coutcell_t(old, ch); });
}

std::uint32_t canvas_t::putcolor(rgbpair_t const & color, std::uint32_t count) {
    return run(count, [&color](std::uint32_t, coutcell_t const & old) { return coutcell_t(color, old.getch()); });
}

std::uint32_t canvas_t::putcell(coutcell_t const & cell, std::uint32_t count) {
    return run(count, [&cell](std::uint32_t, coutcell_t const &) { return cell; });
}

std::uint32_t canvas_t::puttext(coutcell_t const & cell, string_t const & text) {
    return run(text.getlength(), [&](std::uint32_t i, coutcell_t const &) { return coutcell_t(cell, text[i]); });
}

std::uint32_t canvas_t::putline(vector_t const & cells, std::uint32_t first, std::uint32_t count) {
    // first counts from the vector's first element, whatever its lower bound: with lower bound 1
    // and first 2 the run begins at element 3. Refusing a first past the end also keeps the
    // subtraction below from going under zero.
    if (cells.isempty() || !cells.hastype(tid_coutcell) || first >= cells.getcount()) return 0;
    std::uint32_t const left = cells.getcount() - first;
    std::uint32_t const lower = cells.getlbound();
    return run(count > left ? left : count, [&](std::uint32_t i, coutcell_t const &) {
        coutcell_t const & c = cells.geteltat(lower + first + i);
        return c;
    });
}

std::uint32_t canvas_t::runalt(ucard_t start, coutcell_t const & cell, string_t const & text,
                               coutcell_t const & altcell, std::uint32_t count, bool down, std::uint32_t firstrow) {
    bool alt = false;
    std::uint32_t written = 0;
    ucard_t const end = cellcount();
    std::uint32_t const len = text.getlength();
    for (std::uint32_t i = 0; i < len && written < count; ++i) {
        std::uint32_t const ch = text[i];
        // The character of altcell is a switch: it changes which cell is used and is neither
        // written nor counted. With ~ as that character, a~bc~d writes a, b, c and d, with b and c
        // made from altcell, and returns 4.
        if (ch == altcell.getch()) {
            alt = !alt;
            continue;
        }
        coutcell_t const out(alt ? altcell : cell, ch);
        if (down) {
            // The row comes from written, not from i, or each switch character would leave a gap.
            // tell has to be called after selectrow to get the new row, and start plays no part in
            // this branch.
            if (!selectrow(firstrow + written)) break;
            writeat(tell(), out);
        } else {
            if (start + written >= end) break;
            writeat(start + written, out);
        }
        ++written;
    }
    return written;
}

std::uint32_t canvas_t::putalt(coutcell_t const & cell, string_t const & text, coutcell_t const & altcell,
                               std::uint32_t count) {
    if (cellcount() == 0) return 0;
    return runalt(tell(), cell, text, altcell, count, false, 0);
}

std::uint32_t canvas_t::putbox(matrix_t const & cells, std::uint32_t firstrow, std::uint32_t rows,
                               std::uint32_t firstcol, std::uint32_t cols) {
    if (rows == 0 || cols == 0 || !cells.hastype(tid_coutcell)) return 0;
    // rows and cols must be above 0 by now, or the - 1 would wrap. firstrow and firstcol are the
    // matrix's own indices: no lower bound is added, unlike in putline.
    cells.chkhasrange(firstrow, firstcol, firstrow + rows - 1, firstcol + cols - 1);
    // Multiplied in the wide type and cut to the 32-bit limit below; in 32 bits, 65536 by 65536
    // would wrap to 0 and nothing would be written.
    ucard_t const total = ucard_t(rows) * cols;
    return run(total > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(total), [&](std::uint32_t i, coutcell_t const &) {
        coutcell_t const & c = cells.geteltat(firstrow + i / cols, firstcol + i % cols);
        return c;
    });
}

std::uint32_t canvas_t::fillregion(coutcell_t const & cell, std::uint32_t, std::uint32_t rows, std::uint32_t,
                                   std::uint32_t cols) {
    ucard_t const total = ucard_t(rows) * cols;
    return putcell(cell, total > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(total));
}

// ---- column forms ----

std::uint32_t canvas_t::putchcol(std::uint32_t column, std::uint32_t ch, std::uint32_t count) {
    // The column stays selected afterwards, and one that does not exist gives 0 with nothing
    // written. The other column forms work the same way.
    return selectcol(column) ? putch(ch, count) : 0;
}

std::uint32_t canvas_t::putcolorcol(std::uint32_t column, rgbpair_t const & color, std::uint32_t count) {
    return selectcol(column) ? putcolor(color, count) : 0;
}

std::uint32_t canvas_t::putcellcol(std::uint32_t column, coutcell_t const & cell, std::uint32_t count) {
    return selectcol(column) ? putcell(cell, count) : 0;
}

std::uint32_t canvas_t::puttextcol(std::uint32_t column, coutcell_t const & cell, string_t const & text) {
    return selectcol(column) ? puttext(cell, text) : 0;
}

std::uint32_t canvas_t::putlinecol(std::uint32_t column, vector_t const & cells, std::uint32_t first,
                                   std::uint32_t count) {
    return selectcol(column) ? putline(cells, first, count) : 0;
}

std::uint32_t canvas_t::putaltcol(std::uint32_t column, coutcell_t const & cell, string_t const & text,
                                  coutcell_t const & altcell, std::uint32_t count) {
    return selectcol(column) ? putalt(cell, text, altcell, count) : 0;
}

// ---- row forms ----

namespace {

// Writes down the selected column, one row a step, and returns the number of rows done. From row
// 23 with count 5 on a page of 25 rows it does rows 23 and 24, returns 2 and leaves row 24
// selected. A write that answers false also ends the run, its row selected but not counted.
template <class C, class F>
std::uint32_t downrun(C & canvas, std::uint32_t firstrow, std::uint32_t count, F write) {
    std::uint32_t n = 0;
    for (; n < count; ++n) {
        if (!canvas.selectrow(firstrow + n)) break;
        if (!write(n)) break;
    }
    return n;
}

}  // namespace

std::uint32_t canvas_t::putchrow(std::uint32_t firstrow, std::uint32_t ch, std::uint32_t count) {
    return downrun(*this, firstrow, count, [&](std::uint32_t) {
        setch(ch);
        return true;
    });
}

std::uint32_t canvas_t::putcolorrow(std::uint32_t firstrow, rgbpair_t const & color, std::uint32_t count) {
    return downrun(*this, firstrow, count, [&](std::uint32_t) {
        setcolor(color);
        return true;
    });
}

std::uint32_t canvas_t::putcellrow(std::uint32_t firstrow, coutcell_t const & cell, std::uint32_t count) {
    return downrun(*this, firstrow, count, [&](std::uint32_t) {
        setcell(cell);
        return true;
    });
}

std::uint32_t canvas_t::puttextrow(std::uint32_t firstrow, coutcell_t const & cell, string_t const & text) {
    return downrun(*this, firstrow, text.getlength(), [&](std::uint32_t i) {
        setcell(coutcell_t(cell, text[i]));
        return true;
    });
}

std::uint32_t canvas_t::putlinerow(std::uint32_t firstrow, vector_t const & cells, std::uint32_t first,
                                   std::uint32_t count) {
    if (cells.isempty() || !cells.hastype(tid_coutcell)) return 0;
    std::uint32_t const lower = cells.getlbound();
    std::uint32_t written = 0;
    std::uint32_t row = firstrow;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t const at = first + i;
        if (at >= cells.getcount()) break;  // past the vector's end nothing can be read
        // Selected only once the vector is known to have a cell for this row, so running out of
        // cells leaves the selection on the last row written.
        if (!selectrow(row)) break;
        coutcell_t const & c = cells.geteltat(lower + at);
        setcell(c);
        ++written;
        ++row;
    }
    return written;
}

std::uint32_t canvas_t::putaltrow(std::uint32_t firstrow, coutcell_t const & cell, string_t const & text,
                                  coutcell_t const & altcell, std::uint32_t count) {
    if (cellcount() == 0) return 0;
    return runalt(0, cell, text, altcell, count, true, firstrow);
}

// ---- fills ----

void canvas_t::fillall(coutcell_t const & cell) {
    if (cellcount() == 0) return;
    // The base fill does not go through writeat, so the changed range has to be widened by hand;
    // the other fills need the same.
    lattix_t::fillall(rvalue_t(cell));
    ucard_t first = 0;
    ucard_t last = 0;
    if (pagespan(selpage_, first, last)) widen(0, last);
}

void canvas_t::fillrows(coutcell_t const & cell, std::uint32_t first, std::uint32_t count) {
    if (count == 0 || cellcount() == 0) return;
    lattix_t::fillrows(first, rvalue_t(cell), count);
    // From the first cell of the first filled row to the last cell of the last: rows 2 to 4 of 80
    // columns on page 0 give 160 to 399. The early return for a count of 0 keeps the end from
    // falling before the start.
    widen(tellcell(selpage_, first, 0), tellcell(selpage_, first + count - 1, getcolcount() - 1));
}

void canvas_t::fillcols(coutcell_t const & cell, std::uint32_t first, std::uint32_t count) {
    if (count == 0 || cellcount() == 0) return;
    lattix_t::fillcols(first, rvalue_t(cell), count);
    // The span runs from the top left to the bottom right filled cell and takes in what lies
    // between: columns 2 and 3 of a page 0 of 3 by 10 give 2 to 23.
    widen(tellcell(selpage_, 0, first), tellcell(selpage_, getrowcount() - 1, first + count - 1));
}

void canvas_t::fillpages(coutcell_t const & cell, std::uint32_t first, std::uint32_t count) {
    if (count == 0 || cellcount() == 0) return;
    lattix_t::fillpages(first, rvalue_t(cell), count);
    // Whenever the selected page is among those filled, not only when it is
    // the first of them, the screen must be sent all of it again.
    if (selpage_ >= first && selpage_ - first < count) {
        ucard_t a = 0;
        ucard_t last = 0;
        if (pagespan(selpage_, a, last)) widen(0, last);
    }
}

// ---- slices ----

canvas_t canvas_t::getrowslice(std::uint32_t page, std::uint32_t row, std::uint32_t count) const {
    std::uint32_t const cols = getcolcount();
    if (count == 0 || cols == 0) return sample();
    canvas_t out(count, cols);
    ucard_t const from = tellcell(page, row, 0);
    ucard_t const end = cellcount();
    ucard_t const n = ucard_t(count) * cols;
    // Cells are taken by consecutive number, so rows past the bottom of the page come from the
    // next page, and past the end of the canvas the slice keeps its cells as created. The copy
    // goes round writeat and does not widen the slice's changed range.
    for (ucard_t i = 0; i < n && from + i < end; ++i)
        *static_cast<coutcell_t *>(out.refeltaddr(std::uint32_t(i))) =
            *static_cast<coutcell_t const *>(eltaddr(std::uint32_t(from + i)));
    return out;
}

canvas_t canvas_t::getcolslice(std::uint32_t page, std::uint32_t column, std::uint32_t count) const {
    std::uint32_t const rows = getrowcount();
    if (count == 0 || rows == 0) return sample();
    canvas_t out(rows, count);
    // Each cell is looked up on its own here, because running on by number past the right edge
    // would bring in cells of the next row. Columns that do not exist stay as created.
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < count; ++c)
            if (hascell(page, r, column + c))
                *static_cast<coutcell_t *>(out.refeltaddr(std::uint32_t(out.tellcell(0, r, c)))) =
                    *static_cast<coutcell_t const *>(eltaddr(std::uint32_t(tellcell(page, r, column + c))));
    return out;
}

// ---- shape changes ----

void canvas_t::fixselection() noexcept {
    // A dimension with nothing left selects none; otherwise a selection past the end moves to the
    // last one: row 24 of 25 becomes row 19 when five rows go.
    auto fix = [](std::uint32_t & sel, std::uint32_t count) {
        if (count == 0)
            sel = none;
        else if (sel >= count)
            sel = count - 1;
    };
    fix(selpage_, getpagecount());
    fix(selrow_, getrowcount());
    fix(selcol_, getcolcount());
}

void canvas_t::droprows(std::uint32_t n) {
    // The base has to shrink first, since fixselection measures against the new counts. The other
    // drop and remove forms keep the same order.
    lattix_t::droprows(n);
    fixselection();
}

void canvas_t::removerows(std::uint32_t first, std::uint32_t n) {
    // The selection keeps its number and does not follow the content: with row 5 of 25 selected,
    // removing rows 0 and 1 leaves 5 selected, which now holds what was row 7.
    lattix_t::removerows(first, n);
    fixselection();
}

void canvas_t::dropcols(std::uint32_t n) {
    lattix_t::dropcols(n);
    fixselection();
}

void canvas_t::removecols(std::uint32_t first, std::uint32_t n) {
    lattix_t::removecols(first, n);
    fixselection();
}

void canvas_t::droppages(std::uint32_t n) {
    lattix_t::droppages(n);
    fixselection();
}

void canvas_t::removepages(std::uint32_t first, std::uint32_t n) {
    lattix_t::removepages(first, n);
    fixselection();
}

void canvas_t::addpages(std::uint32_t n) {
    // With n 0 or on an empty canvas the call does nothing and raises nothing. Adding pages
    // shrinks no count, so the selection needs no fixing.
    if (n != 0 && !isempty()) lattix_t::addpages(n);
}

}  // namespace kvn
