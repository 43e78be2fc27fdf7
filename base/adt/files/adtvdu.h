// vduterm_t: the console screen as a terminal. Its data is a canvas that
// stands for the screen: a byte position is a cell position (8 bytes a
// cell), writing stores cells into the canvas and records which changed,
// and committing sends the changed rows of the selected page to the
// terminal through the console driver. Several pages can be kept and any
// one shown. Device controls read and set the caret and report the size.
// The console device writes to it through a buffered stream.
#pragma once

#include "adt/files/adtcdv.h"
#include "adt/files/adtcvs.h"

namespace kvn {

// The device controls of the screen terminal.
enum vductl_t : std::uint32_t { vdu_caret = 0, vdu_width = 1, vdu_height = 2, vdu_size = 3 };

class KVN_API vduterm_t : public conterm_t {
    KVN_IDENTITY(tid_vduterm)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static vduterm_t const & sample();
    static bias_t compare(vduterm_t const &, vduterm_t const &) noexcept { return bias_t(); }

    // No cells, no title.
    vduterm_t();
    // One page of rows x columns.
    vduterm_t(std::uint32_t rows, std::uint32_t columns, string_t const & title);
    vduterm_t(vduterm_t const & other) = default;
    vduterm_t & operator=(vduterm_t const & other) = default;
    ~vduterm_t() override;

    bool operator==(vduterm_t const & o) const { return terminal_t::comparewith(o).eq(); }
    bool operator!=(vduterm_t const & o) const { return !terminal_t::comparewith(o).eq(); }

    canvas_t const & getcanvas() const noexcept { return screen_; }
    string_t const & gettitle() const noexcept { return title_; }
    std::uint32_t getshownpage() const noexcept { return shown_; }
    // Stores the title; while open the terminal shows it too.
    void settitle(string_t const & title);

    std::uint32_t getrecsz() const override { return canvas_t::getcellsize(); }
    bias_t compareterm(terminal_t const & other) const override;
    bool setrecsz(std::uint32_t) override { return false; }
    // The driver's screen; a canvas of another size than the terminal
    // gives is made again, two pages of the terminal's size.
    bool open(std::uint32_t & access, std::uint32_t & share) override;
    // Shows the selected page; it becomes the shown page.
    bool commit() override;
    // The cells from the selected cell on, as many as fit count bytes and
    // the room to the end; the selection does not move.
    bool read(void * buffer, ucard_t & count) override;
    bool write(void const * buffer, ucard_t & count) override;
    // To size / 8 cells' page + 1 pages (err_index beyond 32-bit pages).
    bool resize(ucard_t const & size, bool keep) override;
    // Selects the cell of the position, adding pages to reach it
    // (err_index for a page beyond 32 bits).
    bool fseek(ucard_t const & position, ucard_t & result) override;
    bool rseek(ucard_t const & offset, ucard_t & result) override;
    // Code 0 caret (a variant of row, column, small, visible), 1 width,
    // 2 height, 3 size (rows x 2^32 + columns); only the caret can be set.
    // A value of another type raises err_type.
    bool ioctlset(std::uint32_t code, rvalue_t const & value) override;
    bool ioctlget(std::uint32_t code, lvalue_t const & value) override;

protected:
    // The driver writes the changed rows of the page; then the changed
    // range is emptied.
    bool showpage(std::uint32_t page);
    bool seekto(ucard_t const & position);
    canvas_t & getcanvasref() noexcept { return screen_; }

private:
    std::uint32_t shown_ = 0;
    string_t title_;
    canvas_t screen_;
};

}  // namespace kvn
