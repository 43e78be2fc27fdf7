// conio_t: the console as a device for a full-screen text program: an input
// stream of console events over the keyboard terminal and an output stream
// of character cells over the screen terminal. On the input side it fetches
// events, posts events to itself in front of or behind what waits, sends one
// synchronously, and runs the event pump: fetch, transform, dispatch, in
// loops that end on a kind and source of event, a time-out, or a key or
// button pressed and released. On the output side it reports the screen's
// size, moves and shapes the caret, and copies canvases onto the screen.
// The console item tree derives from it and supplies the dispatch.
//
// Positions are in records: on the input one event (80 bytes), on the
// output one cell (8 bytes), so an output position is a cell index.
#pragma once

#include "adt/files/adtcin.h"
#include "adt/files/adtstm.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtbuf.h"

namespace kvn {

class canvas_t;
class period_t;
class union_t;

class KVN_API conio_t : public object_t {
    KVN_ROOT_IDENTITY(tid_conio)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static conio_t const & sample();
    static bias_t compare(conio_t const &, conio_t const &) noexcept { return bias_t(); }

    // The longest the default idle loop sleeps waiting for console input
    // before the loop looks again (signals and posted events among it).
    static constexpr std::uint64_t idlewaitms = 50;

    // ---- construction ----
    // No streams.
    conio_t();
    conio_t(streak_p const & in, streak_p const & out);
    // A complete console: a keyboard terminal with the default key map and
    // a screen terminal of rows x columns with the title, each under a
    // stream with windows of size1 and size2 bytes; the output stream closes
    // and trashes its terminal when it closes. Both are opened, or the
    // console has no streams.
    conio_t(std::uint32_t rows, std::uint32_t columns, std::uint32_t size1, std::uint32_t size2, std::uint32_t access,
            std::uint32_t share, string_t const & title);
    // Share the two stream handles.
    conio_t(conio_t const & other);
    conio_t & operator=(conio_t const & other);
    virtual ~conio_t();

    // ---- streams ----
    bool hascin() const noexcept { return cin_.isnotnil(); }
    bool hascout() const noexcept { return cout_.isnotnil(); }
    bool isopened() const;
    // err_notopen unless isopened().
    void chkisopened() const;
    streak_p getcin() const { return cin_; }
    streak_p getcout() const { return cout_; }
    void setcin(streak_p const & in) { cin_ = in; }
    void setcout(streak_p const & out) { cout_ = out; }
    void setcinout(streak_p const & in, streak_p const & out) {
        cin_ = in;
        cout_ = out;
    }
    // The input handles, then the output handles.
    bias_t comparewith(conio_t const & other) const;

    // ---- caret and size (the screen terminal's device controls) ----
    bool getcaret(std::uint32_t & row, std::uint32_t & column, bool & small, bool & visible);
    // 0xFFFFFFFF keeps the row or the column.
    bool setcaret(std::uint32_t row, std::uint32_t column, bool small, bool visible);
    // 0 when the control fails.
    std::uint32_t tellnrows();
    std::uint32_t tellncols();
    // (rows x page + row) x columns + column. REQUIRES: a screen.
    std::uint32_t tellcell(std::uint32_t page, std::uint32_t row, std::uint32_t column);
    std::uint32_t tellpage(std::uint32_t cell, std::uint32_t & row, std::uint32_t & column);
    bool seekset(std::uint32_t cell);
    bool seekset(std::uint32_t page, std::uint32_t row, std::uint32_t column);
    // False when the position does not fit 32 bits.
    bool seekget(std::uint32_t & cell);
    bool seekget(std::uint32_t & page, std::uint32_t & row, std::uint32_t & column);
    // Flushes the output with commit: the screen shows its selected page.
    bool paint();

    // ---- input ----
    bool fetch(cinevent_t & event);
    bool unfetch(cinevent_t & event, bool head) { return head ? posthead(event) : posttail(event); }
    // In front of every waiting event; source 0x200.
    bool posthead(cinevent_t & event);
    // Behind every waiting event; source 0x400.
    bool posttail(cinevent_t & event);
    // Dispatched at once with source 0x800; the input is not touched.
    bool sendsync(cinevent_t & event, union_t & result);

    bool pump();
    bool pump(cinevent_t & event, union_t & result);
    // Until an event of a kind in kinds and a source in sources has been
    // dispatched (or the period has elapsed: false).
    bool pumpuntil(std::uint32_t kinds, std::uint32_t sources);
    bool pumpuntil(std::uint32_t kinds, std::uint32_t sources, period_t const & period);
    bool pumpuntil(std::uint32_t kinds, std::uint32_t sources, period_t const & period, cinevent_t & event,
                   union_t & result);
    // As pumpuntil, but the events that do not match are dropped.
    bool waituntil(std::uint32_t kinds, std::uint32_t sources);
    bool waituntil(std::uint32_t kinds, std::uint32_t sources, period_t const & period);
    bool waituntil(std::uint32_t kinds, std::uint32_t sources, period_t const & period, cinevent_t & event);

    // Until a key or a mouse button has been pressed and released; with
    // dispatch set the events the wait does not judge are dispatched.
    bool awaitpress(bool dispatch);
    bool awaitpress(cinevent_t & event, bool dispatch);
    bool awaitpress(cinevent_t & event, period_t const & period, bool dispatch);
    bool awaitbpress(bool dispatch);
    bool awaitbpress(cinevent_t & event, bool dispatch);
    bool awaitbpress(cinevent_t & event, period_t const & period, bool dispatch);
    bool awaitkpress(bool dispatch);
    bool awaitkpress(cinevent_t & event, bool dispatch);
    bool awaitkpress(cinevent_t & event, period_t const & period, bool dispatch);

    // ---- output copies: true when every cell reached the output ----
    bool bltcanvas(canvas_t const & canvas);
    bool bltpage(canvas_t const & canvas, std::uint32_t page, std::uint32_t count);
    bool blthline(canvas_t const & canvas, std::uint32_t page, std::uint32_t row, std::uint32_t count);
    bool bltvline(canvas_t const & canvas, std::uint32_t page, std::uint32_t column, std::uint32_t count);
    bool bltpoint(canvas_t const & canvas, std::uint32_t page, std::uint32_t row, std::uint32_t column,
                  std::uint32_t count);
    // False, nothing written, when the first cell lies after the second.
    bool bltregion(canvas_t const & canvas, std::uint32_t page1, std::uint32_t row1, std::uint32_t column1,
                   std::uint32_t page2, std::uint32_t row2, std::uint32_t column2);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // ---- the loop hooks ----
    // Waits a little for console input (the default yields no CPU while
    // nothing happens).
    virtual void idleloop();
    virtual bool endloop(std::uint32_t & code);
    virtual bool startloop(std::uint32_t & code);
    virtual bool transform(cinevent_t & event);
    virtual bool dispatch(cinevent_t & event, union_t & result);

protected:
    std::uint32_t loop();
    streak_t & getcinref() { return *cin_; }
    streak_t & getcoutref() { return *cout_; }
    streak_t const & getcincref() const { return *cin_; }
    streak_t const & getcoutcref() const { return *cout_; }

    // Buffers of cells taken from a canvas in index order: from its first
    // cell, from the first cell of its selected page (pages of them), from
    // column 0 of its selected row (rows of them), from its selected cell
    // (count of them), or from its selected cell to the given one.
    buffer_t getfullbuf(canvas_t const & canvas, std::uint32_t & count);
    buffer_t getpagebuf(canvas_t const & canvas, std::uint32_t pages, std::uint32_t & count);
    buffer_t getrowbuf(canvas_t const & canvas, std::uint32_t rows, std::uint32_t & count);
    buffer_t getpointbuf(canvas_t const & canvas, std::uint32_t n, std::uint32_t & count);
    buffer_t getregionbuf(canvas_t const & canvas, std::uint32_t page, std::uint32_t row, std::uint32_t column,
                          std::uint32_t & count);

private:
    enum class judge_t { any, buttons, keys };
    bool await(judge_t judge, cinevent_t & event, period_t const * period, bool dispatch);
    bool pumpwait(std::uint32_t kinds, std::uint32_t sources, period_t const * period, cinevent_t & event,
                  union_t * result);
    // Moves a keyboard terminal's input that stands before its head there.
    bool startinput();
    bool writecells(std::uint32_t cell, buffer_t const & cells, std::uint32_t count);
    buffer_t cellsfrom(canvas_t const & canvas, ucard_t const & first, ucard_t const & n, std::uint32_t & count);

    streak_p cin_;
    streak_p cout_;
};

}  // namespace kvn
