// The console driver on a terminal: modes, input decoding, page output and
// the caret.
#include "adt/files/adtcdv.h"

#include "adt/containers/adtcol.h"
#include "adt/files/adtcvs.h"
#include "adt/files/adttrm.h"
#include "adt/types/adtstr.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The terminal's modes while the program holds it, and their opposites.
constexpr char const mouseon[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
// Takes back the three modes of mouseon in reverse order.
constexpr char const mouseoff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// Alternate screen, no wrap at the end of a line, caret hidden, the title
// saved on the terminal's title stack, the screen cleared.
constexpr char const screenon[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[22;0t\x1b[0m\x1b[2J";
// Besides undoing screenon, this resets the caret shape that caretcodes() may have set.
constexpr char const screenoff[] = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l\x1b[23;0t";

// Share bits that openkeyboard() and openscreen() refuse, unless the share value is shr_unset.
constexpr std::uint32_t denybits = shr_denyread | shr_denywrite;

// The sixteen colours of the library (bit 0 red, bit 1 blue, bit 2 green,
// bit 3 bright) as ANSI colour numbers (bit 0 red, bit 1 green, bit 2 blue),
// written out so the mapping is plain to see.
constexpr std::uint32_t ansiofmask[8] = {
    0,  // black
    1,  // red
    4,  // blue
    5,  // red + blue: magenta
    2,  // green
    3,  // red + green: yellow
    6,  // blue + green: cyan
    7,  // white
};

// Appends one character as UTF-8. Control characters, surrogates and values above 0x10FFFF become
// a blank, so a cell's content can't act as a terminal command. For example, 0x20AC takes three
// bytes: E2 82 AC.
void pututf8(std::uint32_t cp, std::string & out) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = ' ';
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void putnumber(std::uint32_t n, std::string & out) { out += std::to_string(n); }

// Rows and columns count from 0 here but from 1 on the terminal, so row 0, column 0 is sent as
// 1;1.
void putcursor(std::uint32_t row, std::uint32_t column, std::string & out) {
    out += "\x1b[";
    putnumber(row + 1, out);
    out += ';';
    putnumber(column + 1, out);
    out += 'H';
}

}  // namespace

condriver_t & condriver_t::get() {
    static condriver_t driver;
    return driver;
}

condriver_t::condriver_t() : infd_(0), outfd_(1) {}

condriver_t::~condriver_t() {
    // A program that ends with terminals still open gets its terminal back.
    if (users_ != 0) restore();
}

// Refused while there are users, because restore() must write to the same descriptors whose modes
// were changed. Events and half-decoded bytes of the old input are dropped.
bool condriver_t::usedevices(int infd, int outfd) {
    if (users_ != 0) return false;
    infd_ = infd;
    outfd_ = outfd;
    pending_.clear();
    keys_.reset();
    failed_ = false;
    haskey_ = hasmouse_ = false;
    return true;
}

bool condriver_t::iscreated() const noexcept { return os::conisterminal(infd_) && os::conisterminal(outfd_); }

bool condriver_t::write(std::string const & s) const { return os::conwrite(outfd_, s.data(), s.size()); }

// Counts users. Only the first one checks for a terminal and starts the size watch; each success
// must be matched by one release().
bool condriver_t::acquire() {
    if (users_ != 0) {
        ++users_;
        return true;
    }
    // There is no console to make: without a terminal the driver refuses.
    if (!iscreated()) return false;
    os::conwatchsize();
    // The present count is the baseline, so size changes from before this point cause no resize
    // event.
    sizechanges_ = os::consizechanges();
    users_ = 1;
    return true;
}

// Takes back only the modes that were switched on, then drops the input state. It doesn't touch
// users_; release() brings that to 0 first.
void condriver_t::restore() {
    if (screen_) write(screenoff);
    if (keyboard_) {
        write(mouseoff);
        os::conrawmode(infd_, false);
    }
    screen_ = keyboard_ = false;
    pending_.clear();
    keys_.reset();
    failed_ = false;
}

bool condriver_t::release() {
    if (users_ == 0) return false;
    if (--users_ != 0) return true;
    restore();
    return true;
}

// Each successful call takes one user count, but only the first switches the modes. Later callers
// get the same descriptor.
bool condriver_t::openkeyboard(std::uint32_t share, int & fd) {
    if (share != shr_unset && (share & denybits) != 0) return false;
    if (!acquire()) return false;
    if (!keyboard_) {
        if (!os::conrawmode(infd_, true) || !write(mouseon)) {
            // Raw mode may already be on when the write fails, so it is switched off in either
            // case, and the count just taken is given back.
            os::conrawmode(infd_, false);
            release();
            return false;
        }
        keyboard_ = true;
    }
    fd = infd_;
    return true;
}

bool condriver_t::openscreen(std::uint32_t share, string_t const & title, std::uint32_t & rows, std::uint32_t & columns,
                             int & fd) {
    if (share != shr_unset && (share & denybits) != 0) return false;
    if (!acquire()) return false;
    // The 64-bit product is 0 only when one of the two is 0; in 32 bits, 65536 x 65536 would be 0
    // as well. Then both are replaced by the terminal's size, or by 25 x 80 when it can't be told.
    if (std::uint64_t(rows) * columns == 0) {
        std::uint32_t r = 0;
        std::uint32_t c = 0;
        if (!os::consize(outfd_, r, c)) {
            r = 25;
            c = 80;
        }
        rows = r;
        columns = c;
    }
    if (!screen_) {
        if (!write(screenon)) {
            release();
            return false;
        }
        screen_ = true;
        // screenon hides the caret, and the stored state has to agree with that.
        caretvisible_ = false;
    }
    // Runs for later openers too, so the last title given stands. A failed title doesn't fail the
    // opening.
    settitle(title);
    fd = outfd_;
    return true;
}

bool condriver_t::close() {
    release();
    return true;
}

// Gives back two counts, one for the opening and one for the creation. The answer is that of the
// second release, so it is false when close() already took the last count.
bool condriver_t::closetrash() {
    close();
    return release();
}

bool condriver_t::diverted(int fd) const noexcept { return os::termkind(fd) != os::tk_char; }

bool condriver_t::settitle(string_t const & title) {
    if (users_ == 0) return false;
    // Control characters would end the title early and run as commands of
    // the terminal: they are left out.
    std::string s = "\x1b]2;";
    for (std::uint32_t i = 0; i < title.getlength(); ++i) {
        std::uint32_t const cp = title[i];
        // Skipped here because pututf8() would put blanks in their place.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
        pututf8(cp, s);
    }
    s += '\x07';
    return write(s);
}

// ---- input ----

bool condriver_t::read(std::deque<cinevent_t> & out) {
    // A failure noted by an earlier readterminal() is reported only when no events wait. Otherwise
    // this call delivers the events and answers true, and a later call that finds the input still
    // failing notes it again.
    bool const failed = failed_;
    if (failed && pending_.empty()) {
        failed_ = false;
        return false;
    }
    cinevent_t signal;
    // Events of the shared queue go out ahead of those from the terminal.
    cinqueue_t & q = cinqueue_t::getqueue();
    while (q.receive(signal)) out.push_back(signal);
    // While a button is held (words[3] is not 0) and mouserepeatms is reached, a repeat is made
    // from the last mouse event. Its action loses the press bit 2 and gains 16, so a plain press,
    // 2, becomes 16.
    if (hasmouse_ && lastmouse_.getdetail().words[3] != 0 && lastmouse_.getmillisec() >= mouserepeatms) {
        lastmouse_.setwhen();
        cinevent_t e = lastmouse_;
        std::uint32_t & action = e.getdetailref().words[5];
        action = (action & ~2u) | 16u;
        out.push_back(e);
    }
    for (cinevent_t const & e : pending_) out.push_back(e);
    pending_.clear();
    if (failed) {
        failed_ = false;
        return true;
    }
    // What this collects goes into pending_ and out with the next call; waitinput() returns at
    // once while events wait there.
    readterminal();
    return true;
}

// Reads until the terminal has nothing more, decodes the bytes, adds a resize event if needed and
// passes all to takeevents(). On a read error, events decoded before it are still kept.
void condriver_t::readterminal() {
    std::vector<cinevent_t> events;
    unsigned char buf[4096];
    bool any = false;
    for (;;) {
        std::int64_t const n = os::conread(infd_, buf, sizeof buf);
        if (n < 0) {
            failed_ = true;
            gone_ = true;
            break;
        }
        if (n == 0) break;
        keys_.feed(buf, std::size_t(n), events);
        any = true;
    }
    std::uint64_t const now = os::uptimems();
    // An escape byte may be a key of its own or the start of a longer sequence. Unfinished bytes
    // are therefore kept until escapewaitms has passed without new input, and only then flushed as
    // they are.
    if (any)
        lastbytes_ = now;
    else if (keys_.haspending() && now - lastbytes_ >= escapewaitms)
        keys_.flush(events);
    std::uint32_t const changes = os::consizechanges();
    // Only a difference in the count matters, so several changes between two reads give one event
    // with the size as it is now.
    if (changes != sizechanges_) {
        sizechanges_ = changes;
        std::uint32_t rows = 0;
        std::uint32_t cols = 0;
        if (os::consize(outfd_, rows, cols)) {
            cindetail_t d{};
            d.words[0] = rows;
            d.words[1] = cols;
            events.push_back(cinevent_t(cik_resize, d));
        }
    }
    takeevents(events);
}

// Works in order of arrival, since both trackers compare an event with the one before. They change
// the event in place, so it must be queued after them.
void condriver_t::takeevents(std::vector<cinevent_t> & events) {
    for (cinevent_t & e : events) {
        if (e.getkind() == cik_key)
            trackkey(e);
        else if (e.getkind() == cik_mouse)
            trackmouse(e);
        pending_.push_back(e);
    }
}

// Writes the repeat count into words[3]: the same scan and modifier words three times in a row
// give 0, 1, 2. Another key or other modifiers start again at 0.
void condriver_t::trackkey(cinevent_t & e) {
    cindetail_t & d = e.getdetailref();
    std::uint32_t const scan = d.words[4];
    std::uint32_t const mods = d.words[6];
    if (haskey_ && scan == lastscan_ && mods == lastmods_) {
        ++repeat_;
    } else {
        lastscan_ = scan;
        lastmods_ = mods;
        repeat_ = 0;
        haskey_ = true;
    }
    d.words[3] = repeat_;
}

// Derives the action bits from the button masks of this event and the last: 1 for a release, 2 for
// a press. From mask 1 to 3 adds 2, from 3 to 1 adds 1, and from 1 to 2 adds both. With the mask
// unchanged and a button held, action 4 becomes 8.
void condriver_t::trackmouse(cinevent_t & e) {
    cindetail_t & d = e.getdetailref();
    std::uint32_t const now = d.words[3];
    std::uint32_t const before = hasmouse_ ? lastmouse_.getdetail().words[3] : 0;
    std::uint32_t & action = d.words[5];
    if (now == before) {
        if (now != 0 && action == 4) action = 8;
    } else if (before != 0) {
        if (before & ~now) action |= 1;
        if (now & ~before) action |= 2;
    } else {
        action |= 2;
    }
    // Stored after the action is corrected, because read() builds its repeats from this copy.
    lastmouse_ = e;
    hasmouse_ = true;
}

// Drops input at all three stages: bytes in the terminal, bytes half decoded and events not yet
// delivered. Events in the cinqueue_t queue stay.
bool condriver_t::flush() {
    bool const ok = os::condiscard(infd_);
    pending_.clear();
    keys_.reset();
    return ok;
}

bool condriver_t::waitinput(std::uint64_t nanos) {
    // Half-decoded bytes count as input, so that the caller goes on to read(), where their waiting
    // time is checked.
    if (!pending_.empty() || keys_.haspending()) return true;
    // A terminal that hung up stays readable for ever (it reports the
    // hang-up at once); waiting on it would spin, so the wait then sleeps
    // its time (or until the size changes).
    return os::conwait(gone_ ? -1 : infd_, nanos);
}

// ---- output ----

std::uint32_t condriver_t::ansicolor(rgbcol_t const & colour, bool background) noexcept {
    // The low three mask bits choose the colour and getflags() the brightness. Blue, mask 2, maps
    // to 4: 34 or bright 94 as foreground, 44 or bright 104 as background.
    std::uint32_t const base = ansiofmask[colour.getmask() & 7u];
    bool const bright = colour.getflags() != 0;
    return (background ? (bright ? 100u : 40u) : (bright ? 90u : 30u)) + base;
}

// Draws rows first to last, both included, cut to the canvas and to the given columns. Each row
// starts with its own cursor move, as the terminal doesn't wrap.
void condriver_t::renderrows(canvas_t const & canvas, std::uint32_t page, std::uint32_t first, std::uint32_t last,
                             std::uint32_t columns, std::string & out) {
    std::uint32_t const cols = canvas.getcolcount() < columns ? canvas.getcolcount() : columns;
    bool known = false;
    rgbpair_t current;
    for (std::uint32_t row = first; row <= last && row < canvas.getrowcount(); ++row) {
        putcursor(row, 0, out);
        coutcell_t const * cells = canvas.peekcells(canvas.tellcell(page, row, 0), canvas.getcolcount());
        for (std::uint32_t c = 0; c < cols; ++c) {
            coutcell_t const & cell = cells[c];
            // Colour codes are sent only when the colour changes, across rows too. known forces
            // them for the first cell, when current holds no colour that was sent.
            if (!known || cell.getcolor() != current) {
                current = cell.getcolor();
                known = true;
                out += "\x1b[0;";
                putnumber(ansicolor(current.getfg(), false), out);
                out += ';';
                putnumber(ansicolor(current.getbg(), true), out);
                out += 'm';
            }
            pututf8(cell.getch(), out);
        }
    }
    out += "\x1b[0m";
}

// Moves the caret even when it is hidden. The shape, underline for small and block otherwise, is
// sent only with a visible caret.
std::string condriver_t::caretcodes() const {
    std::string s;
    putcursor(caretrow_, caretcol_, s);
    if (caretvisible_)
        s += caretsmall_ ? "\x1b[4 q\x1b[?25h" : "\x1b[2 q\x1b[?25h";
    else
        s += "\x1b[?25l";
    return s;
}

bool condriver_t::showpage(canvas_t const & canvas, std::uint32_t page) {
    if (!canvas.haspage(page) || canvas.getrowcount() == 0 || canvas.getcolcount() == 0) return false;
    std::uint32_t lrow = 0;
    std::uint32_t lcol = 0;
    std::uint32_t urow = 0;
    std::uint32_t ucol = 0;
    std::uint32_t const lpage = canvas.getlbpage(lrow, lcol);
    std::uint32_t const upage = canvas.getubpage(urow, ucol);
    // The canvas reports no span to show, so there is nothing to write and the call succeeds.
    if (lpage == canvas_t::none) return true;
    std::uint32_t first = 0;
    std::uint32_t last = canvas.getrowcount() - 1;
    // Only when both ends of the span lie on this page is the output limited to its rows;
    // otherwise the whole page is drawn.
    if (lpage == page && upage == page) {
        first = lrow;
        last = urow;
    }
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    if (!os::consize(outfd_, rows, cols)) {
        rows = canvas.getrowcount();
        cols = canvas.getcolcount();
    }
    if (first >= rows) return true;  // below the terminal's last row
    // A 40-row canvas on a 25-row terminal ends at row 24. rows can't be 0 here, since the test
    // above would have returned.
    if (last >= rows) last = rows - 1;
    // The caret is hidden while cells are drawn, and caretcodes() puts it back at the end of the
    // same write.
    std::string out = "\x1b[?25l";
    renderrows(canvas, page, first, last, cols, out);
    out += caretcodes();
    return write(out);
}

bool condriver_t::setcaret(std::uint32_t row, std::uint32_t column, bool small, bool visible) {
    if (users_ == 0) return false;
    // 0xFFFFFFFF keeps the stored row or column. The size is stored only for a visible caret, so
    // hiding it keeps the shape for the next time.
    if (row != 0xFFFFFFFFu) caretrow_ = row;
    if (column != 0xFFFFFFFFu) caretcol_ = column;
    if (visible) caretsmall_ = small;
    caretvisible_ = visible;
    return write(caretcodes());
}

// Answers from the stored state; the terminal itself isn't asked.
bool condriver_t::getcaret(std::uint32_t & row, std::uint32_t & column, bool & small, bool & visible) const {
    if (users_ == 0) return false;
    row = caretrow_;
    column = caretcol_;
    small = caretsmall_;
    visible = caretvisible_;
    return true;
}

// ---- conterm_t -------------------------------------------------------------------

conterm_t::~conterm_t() = default;

bool conterm_t::iscreated() const { return condriver_t::get().iscreated(); }

// Only the object that owns the token may let go; others get false and the driver's count stays.
// The step's own result is dropped, and clearing the token keeps a second call from giving back
// the count again.
bool conterm_t::letgo(bool (condriver_t::*step)()) {
    if (!isopened() || gettok().getowner() != this) return false;
    (condriver_t::get().*step)();
    gettokref().nilify();
    return true;
}

bool conterm_t::close() { return letgo(&condriver_t::close); }

// Gives back one count, the counterpart of create(), without looking at the token.
bool conterm_t::trash() { return condriver_t::get().release(); }

bool conterm_t::closetrash() { return letgo(&condriver_t::closetrash); }

bool conterm_t::create() { return condriver_t::get().acquire(); }

bool conterm_t::createopen(std::uint32_t & access, std::uint32_t & share) {
    if (!create()) return false;
    if (open(access, share)) return true;
    // A failed open gives back the count that create() took. After a success that count stays, and
    // closetrash() returns it together with the one for the opening.
    trash();
    return false;
}

bool conterm_t::diverted() const { return condriver_t::get().diverted(getfd()); }

}  // namespace kvn
