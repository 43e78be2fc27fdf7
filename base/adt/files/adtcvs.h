// coutcell_t and canvas_t: the character cells a console screen is drawn
// with. A cell is a character and a colour pair; a canvas is a grid of
// cells, pages x rows x columns, with a selected cell from which every
// writing operation starts and a range of changed cells that tells the
// screen terminal which rows it must send to the console. The screen
// terminal keeps its screen image in a canvas, the console device copies
// canvases onto it, and the text-mode interface draws its views into them.
//
// Cell index: (page x rows + row) x columns + column. Positions (pos_t) are
// the lattice's own: a position's card is the cell index.
#pragma once

#include <string>

#include "adt/containers/adtcol.h"
#include "adt/containers/adtvec.h"

namespace kvn {

class string_t;

class KVN_API coutcell_t {
    KVN_RECORD_IDENTITY(tid_coutcell)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static coutcell_t const & sample();
    static bias_t compare(coutcell_t const & a, coutcell_t const & b) noexcept { return a.comparewith(b); }

    // Character 0, black on black.
    constexpr coutcell_t() noexcept : ch_(0), color_(), spare_(0) {}
    constexpr explicit coutcell_t(std::uint32_t ch) noexcept : ch_(ch), color_(), spare_(0) {}
    // The other cell's colours with a new character.
    constexpr coutcell_t(coutcell_t const & other, std::uint32_t ch) noexcept
        : ch_(ch), color_(other.color_), spare_(0) {}
    constexpr coutcell_t(rgbpair_t const & color, std::uint32_t ch) noexcept : ch_(ch), color_(color), spare_(0) {}
    constexpr coutcell_t(rgbcol_t const & fg, rgbcol_t const & bg, std::uint32_t ch) noexcept
        : ch_(ch), color_(fg, bg), spare_(0) {}
    constexpr coutcell_t(coutcell_t const &) noexcept = default;
    coutcell_t & operator=(coutcell_t const &) noexcept = default;

    std::uint32_t getch() const noexcept { return ch_; }
    void setch(std::uint32_t ch) noexcept { ch_ = ch; }
    rgbcol_t getfg() const noexcept { return color_.getfg(); }
    rgbcol_t getbg() const noexcept { return color_.getbg(); }
    rgbpair_t getcolor() const noexcept { return color_; }
    void getcolor(rgbcol_t & fg, rgbcol_t & bg) const noexcept {
        fg = color_.getfg();
        bg = color_.getbg();
    }
    void getinfo(rgbcol_t & fg, rgbcol_t & bg, std::uint32_t & ch) const noexcept {
        getcolor(fg, bg);
        ch = ch_;
    }
    void setfg(rgbcol_t const & fg) noexcept { color_.setfg(fg); }
    void setbg(rgbcol_t const & bg) noexcept { color_.setbg(bg); }
    void setcolor(rgbpair_t const & color) noexcept { color_ = color; }
    void setcolor(rgbcol_t const & fg, rgbcol_t const & bg) noexcept { color_.setcolor(fg, bg); }
    void setinfo(rgbcol_t const & fg, rgbcol_t const & bg, std::uint32_t ch) noexcept {
        color_.setcolor(fg, bg);
        ch_ = ch;
    }
    // The same character with foreground and background exchanged.
    coutcell_t getswap() const noexcept { return coutcell_t(color_.getswap(), ch_); }
    void reset() noexcept {
        ch_ = 0;
        color_.reset();
    }

    // The characters (unsigned), then the colour pairs.
    bias_t comparewith(coutcell_t const & other) const noexcept {
        bias_t const b = bias_t::order(ch_, other.ch_);
        return b.eq() ? color_.comparewith(other.color_) : b;
    }
    bool operator==(coutcell_t const & o) const noexcept { return ch_ == o.ch_ && color_ == o.color_; }
    bool operator!=(coutcell_t const & o) const noexcept { return !(*this == o); }

    // The character as a 4-byte word, then the foreground and background
    // masks a byte each. A read refuses a mask above 15 and leaves the cell
    // and pos as they were on any failure. A cell is written whole, so
    // cells travel in packets and containers like other values instead of
    // answering false.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    // The screen terminal's 8-byte record: character, foreground,
    // background, two bytes that carry nothing.
    std::uint32_t ch_;
    rgbpair_t color_;
    [[maybe_unused]] std::uint16_t spare_;
};

static_assert(sizeof(coutcell_t) == 8);

class KVN_API canvas_t : public lattix_t {
    KVN_IDENTITY(tid_canvas)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static canvas_t const & sample();
    static bias_t compare(canvas_t const & a, canvas_t const & b) { return a.comparewith(b); }

    // Returned for an index that does not exist.
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    // ---- construction ----
    // No cells; selection at page 0, row 0, column 0; empty changed range.
    canvas_t() noexcept;
    // One page of rows x columns default cells.
    canvas_t(std::uint32_t rows, std::uint32_t columns);
    canvas_t(canvas_t const & other) noexcept = default;
    canvas_t & operator=(canvas_t const & other) = default;
    ~canvas_t() override;
    // Two pages of rows x columns default cells; the changed range and the
    // selection stay as they were.
    void create(std::uint32_t rows, std::uint32_t columns);

    // ---- reading cells (err_index outside the canvas) ----
    coutcell_t const & operator()(std::uint32_t page, std::uint32_t row, std::uint32_t column) const {
        return getcellat(page, row, column);
    }
    coutcell_t const & getcellat(std::uint32_t page, std::uint32_t row, std::uint32_t column) const;
    coutcell_t const & getcell() const;
    // The cell at pos; pos moves to the next cell when advance.
    coutcell_t const & getcellat(pos_t & pos, bool advance) const;
    pos_t getselpos() const { return getpos(selpage_, selrow_, selcol_); }

    // ---- selection ----
    std::uint32_t getselrow() const noexcept { return selrow_; }
    std::uint32_t getselcol() const noexcept { return selcol_; }
    std::uint32_t getselpage() const noexcept { return selpage_; }
    // False for an index out of range. A new page empties the changed
    // range; selectcell restores the old selection when any part fails.
    bool selectrow(std::uint32_t row) noexcept;
    bool selectcol(std::uint32_t column) noexcept;
    bool selectpage(std::uint32_t page) noexcept;
    bool selectcell(std::uint32_t page, std::uint32_t row, std::uint32_t column) noexcept;
    bool selwraprow(std::uint32_t row) noexcept { return selectrow(row); }
    bool selwrapcol(std::uint32_t column) noexcept { return selectcol(column); }
    bool selwrappage(std::uint32_t page) noexcept { return selectpage(page); }
    bool selwrapcell(std::uint32_t page, std::uint32_t row, std::uint32_t column) noexcept {
        return selectcell(page, row, column);
    }

    // Count - n; none when n exceeds the count. getlrow(1) is the last row.
    std::uint32_t getlrow(std::uint32_t n) const noexcept { return lastof(getrowcount(), n); }
    std::uint32_t getlcol(std::uint32_t n) const noexcept { return lastof(getcolcount(), n); }
    std::uint32_t getlpage(std::uint32_t n) const noexcept { return lastof(getpagecount(), n); }

    // ---- the changed range ----
    // The page of the lowest (highest) changed cell, its row and column
    // through the arguments; none for all three when the range is empty.
    std::uint32_t getlbpage(std::uint32_t & row, std::uint32_t & column) const noexcept;
    std::uint32_t getubpage(std::uint32_t & row, std::uint32_t & column) const noexcept;
    ucard_t getlowest() const noexcept { return lowest_; }
    ucard_t gethighest() const noexcept { return highest_; }
    bool haschanges() const noexcept { return lowest_ <= highest_; }
    void invalidate() noexcept;
    // Widens the changed range over the whole selected page, so that it is
    // sent again in full (after the screen behind it was cleared).
    void markpage() noexcept;

    // ---- positions ----
    static constexpr std::uint32_t getcellsize() noexcept { return 8; }
    ucard_t tellcell(std::uint32_t page, std::uint32_t row, std::uint32_t column) const noexcept;
    // The page of index, its row and column; none for all three when the
    // canvas has no cells.
    std::uint32_t tellpage(ucard_t const & index, std::uint32_t & row, std::uint32_t & column) const noexcept;
    ucard_t tell() const noexcept { return tellcell(selpage_, selrow_, selcol_); }
    // The index of the last cell of the last page (0 when empty).
    ucard_t tellend() const noexcept;
    // The cells from the selection to the end (0 when empty).
    ucard_t tellavail() const noexcept;

    // ---- single cells ----
    void setch(std::uint32_t ch);
    void setchat(pos_t & pos, std::uint32_t ch, bool advance);
    void setchat(std::uint32_t page, std::uint32_t row, std::uint32_t column, std::uint32_t ch);
    void setcolor(rgbpair_t const & color);
    void setcolorat(pos_t & pos, rgbpair_t const & color, bool advance);
    void setcolorat(std::uint32_t page, std::uint32_t row, std::uint32_t column, rgbpair_t const & color);
    void setcell(coutcell_t const & cell);
    // Every write goes through this one: an unchanged cell is not stored,
    // and the changed range widens to the cell's index (while it is empty,
    // even an unchanged cell opens it).
    void setcellat(pos_t & pos, coutcell_t const & cell, bool advance);
    void setcellat(std::uint32_t page, std::uint32_t row, std::uint32_t column, coutcell_t const & cell);

    // ---- runs from the selected cell, in index order; the selection stays.
    // Each answers the cells written; a run stops at the last cell of the
    // last page ----
    std::uint32_t putch(std::uint32_t ch, std::uint32_t count);
    std::uint32_t putcolor(rgbpair_t const & color, std::uint32_t count);
    std::uint32_t putcell(coutcell_t const & cell, std::uint32_t count);
    // One cell per character, each the given cell with that character.
    std::uint32_t puttext(coutcell_t const & cell, string_t const & text);
    // count cells of a vector of cells from element first (counted from its
    // lower bound); stops at the vector's end.
    std::uint32_t putline(vector_t const & cells, std::uint32_t first, std::uint32_t count);
    // A character equal to altcell's switches between cell's and altcell's
    // colours and is not written; at most count characters are written.
    std::uint32_t putalt(coutcell_t const & cell, string_t const & text, coutcell_t const & altcell,
                         std::uint32_t count);
    // The cells of rows x cols of a matrix of cells from (firstrow,
    // firstcol), row by row, written one after another.
    std::uint32_t putbox(matrix_t const & cells, std::uint32_t firstrow, std::uint32_t rows, std::uint32_t firstcol,
                         std::uint32_t cols);
    // rows x cols copies of the cell, written one after another from the
    // selection.
    std::uint32_t fillregion(coutcell_t const & cell, std::uint32_t firstrow, std::uint32_t rows,
                             std::uint32_t firstcol, std::uint32_t cols);

    // ---- the same runs from a column of the selected row (0 when the
    // column does not exist) ----
    std::uint32_t putchcol(std::uint32_t column, std::uint32_t ch, std::uint32_t count);
    std::uint32_t putcolorcol(std::uint32_t column, rgbpair_t const & color, std::uint32_t count);
    std::uint32_t putcellcol(std::uint32_t column, coutcell_t const & cell, std::uint32_t count);
    std::uint32_t puttextcol(std::uint32_t column, coutcell_t const & cell, string_t const & text);
    std::uint32_t putlinecol(std::uint32_t column, vector_t const & cells, std::uint32_t first, std::uint32_t count);
    std::uint32_t putaltcol(std::uint32_t column, coutcell_t const & cell, string_t const & text,
                            coutcell_t const & altcell, std::uint32_t count);

    // ---- down the selected column, one cell a row from firstrow; the last
    // row written stays selected ----
    std::uint32_t putchrow(std::uint32_t firstrow, std::uint32_t ch, std::uint32_t count);
    std::uint32_t putcolorrow(std::uint32_t firstrow, rgbpair_t const & color, std::uint32_t count);
    std::uint32_t putcellrow(std::uint32_t firstrow, coutcell_t const & cell, std::uint32_t count);
    std::uint32_t puttextrow(std::uint32_t firstrow, coutcell_t const & cell, string_t const & text);
    std::uint32_t putlinerow(std::uint32_t firstrow, vector_t const & cells, std::uint32_t first, std::uint32_t count);
    std::uint32_t putaltrow(std::uint32_t firstrow, coutcell_t const & cell, string_t const & text,
                            coutcell_t const & altcell, std::uint32_t count);

    // ---- fills of whole dimensions on every page; the changed range then
    // covers what was filled on the selected page ----
    void fillall(coutcell_t const & cell);
    void fillrows(coutcell_t const & cell, std::uint32_t first, std::uint32_t count);
    void fillcols(coutcell_t const & cell, std::uint32_t first, std::uint32_t count);
    void fillpages(coutcell_t const & cell, std::uint32_t first, std::uint32_t count);

    // ---- slices: new one-page canvases ----
    // count rows x the columns, from the cells that follow (page, row, 0).
    canvas_t getrowslice(std::uint32_t page, std::uint32_t row, std::uint32_t count) const;
    // The rows x count columns from (page, r, column + c).
    canvas_t getcolslice(std::uint32_t page, std::uint32_t column, std::uint32_t count) const;

    // ---- shape changes, then the selection is brought inside ----
    void droprows(std::uint32_t n);
    void removerows(std::uint32_t first, std::uint32_t n);
    void dropcols(std::uint32_t n);
    void removecols(std::uint32_t first, std::uint32_t n);
    void droppages(std::uint32_t n);
    void removepages(std::uint32_t first, std::uint32_t n);
    // Pages of default cells added at the end.
    void addpages(std::uint32_t n);

    bias_t comparewith(canvas_t const & other) const { return array_t::comparewith(other); }
    bool operator==(canvas_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(canvas_t const & o) const { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // The cells of index first on, n of them, read-only; REQUIRES: first + n
    // within the canvas.
    coutcell_t const * peekcells(ucard_t const & first, ucard_t const & n) const noexcept;

private:
    static std::uint32_t lastof(std::uint32_t count, std::uint32_t n) noexcept { return n > count ? none : count - n; }
    ucard_t cellcount() const noexcept;
    // The cell index of a position; err_index outside the canvas.
    std::uint32_t indexof(pos_t const & pos) const;
    // Stores cell at index and widens the changed range; REQUIRES: index
    // inside the canvas.
    void writeat(ucard_t const & index, coutcell_t const & cell);
    void widen(ucard_t const & low, ucard_t const & high) noexcept;
    // The page's first and last index, or false when the page is not there.
    bool pagespan(std::uint32_t page, ucard_t & first, ucard_t & last) const noexcept;
    void fixselection() noexcept;
    // A run of at most count cells from the selection; make gives the cell
    // to write from the one there.
    template <class F>
    std::uint32_t run(std::uint32_t count, F make);
    std::uint32_t runalt(ucard_t start, coutcell_t const & cell, string_t const & text, coutcell_t const & altcell,
                         std::uint32_t count, bool down, std::uint32_t firstrow);

    ucard_t lowest_;
    ucard_t highest_;
    std::uint32_t selrow_;
    std::uint32_t selcol_;
    std::uint32_t selpage_;
};

}  // namespace kvn
