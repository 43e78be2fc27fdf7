// condriver_t: the console driver, the one process-wide owner of the
// terminal behind the keyboard terminal and the screen terminal. It counts
// the terminals that use it, puts the terminal into raw mode with xterm mouse
// reporting for the keyboard and onto the alternate screen for the screen,
// reads the terminal's bytes and turns them into console events (with the
// console signals merged in front), writes the changed rows of a canvas page
// as ANSI escape sequences, keeps the caret, and gives the terminal back as
// it found it when its last user leaves. The terminals' bodies only fetch it
// and call the matching operation.
//
// The driver takes no lock: the console terminals of a program are driven
// from one thread. The console signal queue it drains has its own lock.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "adt/files/adtcin.h"
#include "adt/files/adtesc.h"
#include "adt/files/adttrm.h"

namespace kvn {

class canvas_t;
class rgbcol_t;
class string_t;

class KVN_API condriver_t {
public:
    // The process's driver, made on first use, on standard input and output.
    static condriver_t & get();

    // How long repeat events of a held mouse button are apart at least, and
    // how long an unfinished escape sequence waits for its next bytes before
    // it is taken as keys.
    static constexpr std::uint64_t mouserepeatms = 250;
    static constexpr std::uint64_t escapewaitms = 25;

    // ---- use count ----
    // One more user; the first one finds a terminal on both descriptors
    // (false, count unchanged, otherwise).
    bool acquire();
    // One user less; the last one gives the terminal back its modes, its
    // screen, its caret and its title. False when nobody used it.
    bool release();
    std::uint32_t getusecount() const noexcept { return users_; }
    // Points the driver at other descriptors, for example a pseudo-terminal;
    // false while it is in use.
    bool usedevices(int infd, int outfd);
    int getinfd() const noexcept { return infd_; }
    int getoutfd() const noexcept { return outfd_; }

    // ---- the terminals' bodies ----
    // A terminal is on both descriptors.
    bool iscreated() const noexcept;
    // acquire, then raw input with mouse reporting; false, nothing held,
    // for a share mode that denies reading or writing. fd: the descriptor
    // the keyboard terminal's token holds.
    bool openkeyboard(std::uint32_t share, int & fd);
    // acquire, then the alternate screen with the caret hidden and the
    // title set. rows x columns 0 becomes the terminal's size.
    bool openscreen(std::uint32_t share, string_t const & title, std::uint32_t & rows, std::uint32_t & columns,
                    int & fd);
    // release; true.
    bool close();
    // close, then release once more.
    bool closetrash();
    // Hands out, appended to out: the waiting console signals, a mouse
    // repeat when one is due, then the events read from the terminal by the
    // read before. Then reads what the terminal has sent. False when the
    // last read of the terminal failed and nothing was pending.
    bool read(std::deque<cinevent_t> & out);
    // Discards the terminal's unread input and every pending event.
    bool flush();
    // The descriptor is not a terminal.
    bool diverted(int fd) const noexcept;
    bool settitle(string_t const & title);
    // Writes the changed rows of the page (all of it when the change lies
    // on other pages); nothing when nothing changed.
    bool showpage(canvas_t const & canvas, std::uint32_t page);
    // 0xFFFFFFFF keeps the row or the column; a hidden caret keeps its
    // shape.
    bool setcaret(std::uint32_t row, std::uint32_t column, bool small, bool visible);
    bool getcaret(std::uint32_t & row, std::uint32_t & column, bool & small, bool & visible) const;
    // Waits at most nanos for terminal input or a size change.
    bool waitinput(std::uint64_t nanos);

    // ---- the output form, on its own for tests ----
    // The SGR parameter of a colour: 30-37 (40-47 background), 90-97
    // (100-107) when bright.
    static std::uint32_t ansicolor(rgbcol_t const & colour, bool background) noexcept;
    // Rows first..last of the page as ANSI text: each row positioned, every
    // colour change as one SGR sequence, characters in UTF-8 (0 and control
    // characters as spaces), at most columns cells a row.
    static void renderrows(canvas_t const & canvas, std::uint32_t page, std::uint32_t first, std::uint32_t last,
                           std::uint32_t columns, std::string & out);

    condriver_t(condriver_t const &) = delete;
    condriver_t & operator=(condriver_t const &) = delete;

private:
    condriver_t();
    ~condriver_t();

    void restore();
    bool write(std::string const & s) const;
    void readterminal();
    void takeevents(std::vector<cinevent_t> & events);
    void trackkey(cinevent_t & e);
    void trackmouse(cinevent_t & e);
    std::string caretcodes() const;

    int infd_;
    int outfd_;
    std::uint32_t users_ = 0;
    bool failed_ = false;    // the last read of the terminal failed
    bool gone_ = false;      // a read failed: the terminal hung up or broke, so waits no longer poll it
    bool keyboard_ = false;  // raw input and mouse reporting are on
    bool screen_ = false;    // the alternate screen is on
    std::deque<cinevent_t> pending_;
    esckeys_t keys_;
    std::uint64_t lastbytes_ = 0;  // when the terminal last sent bytes (ms)
    std::uint32_t sizechanges_ = 0;
    // Key repeat: the last key's sequence and modifiers, and the count.
    std::uint32_t lastscan_ = 0;
    std::uint32_t lastmods_ = 0;
    std::uint32_t repeat_ = 0;
    bool haskey_ = false;
    // The last mouse event, and whether there is one.
    cinevent_t lastmouse_;
    bool hasmouse_ = false;
    // The caret as the program set it.
    std::uint32_t caretrow_ = 0;
    std::uint32_t caretcol_ = 0;
    bool caretsmall_ = true;
    bool caretvisible_ = false;
};

// What the keyboard and the screen terminal share: the console behind them
// is made, released, opened and closed through the driver, and neither
// locks byte ranges. Not a class of the type table; each terminal derived
// from it is.
class KVN_API conterm_t : public terminal_t {
public:
    conterm_t() = default;
    conterm_t(conterm_t const & other) = default;
    conterm_t & operator=(conterm_t const & other) = default;
    ~conterm_t() override;

    // A terminal is on both of the driver's descriptors.
    bool iscreated() const override;
    // False unless this terminal opened the console.
    bool close() override;
    // One user of the driver less / more.
    bool trash() override;
    bool closetrash() override;
    bool create() override;
    // create(), then open(); a failed open gives the use back.
    bool createopen(std::uint32_t & access, std::uint32_t & share) override;
    bool lock(ucard_t const &, ucard_t const &, std::uint32_t &, bool) override { return false; }
    bool unlock(ucard_t const &, ucard_t const &, std::uint32_t &, bool) override { return false; }
    // The descriptor is not the terminal.
    bool diverted() const override;

private:
    // Unless another terminal opened the console: the driver takes the step
    // and this terminal holds the console no more.
    bool letgo(bool (condriver_t::*step)());
};

}  // namespace kvn
