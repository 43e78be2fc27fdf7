// cinevent_t: the one record through which everything reaches a console
// program of the library: keystrokes, mouse actions, a change of the screen
// buffer's height, the console control signals and the messages the views of
// the text-mode interface send one another. The console driver builds key,
// mouse and resize events; the control handler here, once the program sets
// it, turns SIGINT, SIGTERM and SIGHUP into signal events on the
// process-wide console signal queue (cinqueue_t), which the process object
// and the console driver read.
//
// An event is a plain value: copied by value, compared by its fields. It
// has a serialised form of its fields, so containers and unions that hold
// events serialise like any other.
#pragma once

#include "adt/types/adtbia.h"

namespace kvn {

// The kind of an event, bits 0-7 of its flags; each kind is one bit.
enum cinkind_t : std::uint32_t {
    cik_none = 0,
    cik_signal = 1,
    cik_key = 2,
    cik_mouse = 4,
    cik_resize = 8,
    cik_message = 16,
};

// Where an event came from, bits 8-15; 0 means there is no event.
enum cinsource_t : std::uint32_t {
    cis_none = 0,
    cis_device = 0x100,
    cis_posthead = 0x200,
    cis_posttail = 0x400,
    cis_sendsync = 0x800,
};

// How the console item tree delivers an event its sink does not take,
// bits 16-23.
enum cinmethod_t : std::uint32_t {
    cim_rootcast = 0x10000,
    cim_unicast = 0x20000,
    cim_deepcast = 0x40000,
    cim_broadcast = 0x80000,
    cim_multicast = 0x100000,
};

// The route the text-mode interface gives an event, bits 24-31.
enum cinroute_t : std::uint32_t {
    cir_direct = 0,
    cir_zorder = 0x1000000,
    cir_position = 0x2000000,
};

// The signal codes of word 0 of a signal event's detail.
enum cinsignal_t : std::uint32_t {
    cig_close = 1,
    cig_interrupt = 2,
    cig_break = 3,
    cig_logoff = 4,
    cig_shutdown = 5,
};

// Words 0 to 6 of a key event's detail.
struct cinkey_t {
    std::uint32_t ch;
    std::uint32_t keycode;
    std::uint32_t state;
    std::uint32_t repeat;
    std::uint32_t scan;
    std::uint32_t printable;
    std::uint32_t modifiers;
};

// Eight words whose meaning follows the event's kind. For a signal, word 0
// is the signal code (cinsignal_t) and word 1 the system's signal number
// (0 when the event was not made from a system signal).
struct KVN_API cindetail_t {
    std::uint32_t words[8];

    std::uint32_t getword(std::uint32_t i) const noexcept { return words[i & 7]; }
    void setword(std::uint32_t i, std::uint32_t v) noexcept { words[i & 7] = v; }
    // Words 0 to 6 as a key; setkey leaves word 7 as it is.
    cinkey_t getkey() const noexcept;
    void setkey(cinkey_t const & key) noexcept;
    bool operator==(cindetail_t const & o) const noexcept;
    bool operator!=(cindetail_t const & o) const noexcept { return !(*this == o); }
};

static_assert(sizeof(cinkey_t) == 28 && sizeof(cindetail_t) == 32);

class KVN_API cinevent_t {
    KVN_RECORD_IDENTITY(tid_cinevent)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // A default event, made on first use.
    static cinevent_t const & sample();

    // All ones: no item.
    static constexpr ucard_t nosink = ~ucard_t(0);

    // ---- construction ----
    // when now, sink 0, what 0, where 0, flags 0x10100 (device, rootcast,
    // no kind), sender all ones, zero detail.
    cinevent_t() noexcept;
    // when now, sink and sender all ones, flags kind | 0x10100.
    cinevent_t(cinkind_t const & kind, cindetail_t const & detail) noexcept;
    // when now, the sink given, sender all ones, flags kind | route | method
    // with the device source bit.
    cinevent_t(cinkind_t const & kind, ucard_t const & sink, cinroute_t const & route, cinmethod_t const & method,
               cindetail_t const & detail) noexcept;
    cinevent_t(cinevent_t const &) noexcept = default;
    cinevent_t & operator=(cinevent_t const &) noexcept = default;

    // when now, sink 0, what 0, where 0, flags 0x10100, zero detail; the
    // sender stays.
    void reset() noexcept;

    // ---- reading ----
    double getwhen() const noexcept { return when_; }
    ucard_t getsink() const noexcept { return sink_; }
    ucard_t getsender() const noexcept { return sender_; }
    std::uint32_t getwhat() const noexcept { return what_; }
    std::uint32_t getflags() const noexcept { return flags_; }
    std::uint32_t getkind() const noexcept { return flags_ & 0xFFu; }
    std::uint32_t getsource() const noexcept { return flags_ & 0xFF00u; }
    std::uint32_t getmethod() const noexcept { return flags_ & 0xFF0000u; }
    std::uint32_t getroute() const noexcept { return flags_ & 0xFF000000u; }
    cindetail_t const & getdetail() const noexcept { return detail_; }
    cindetail_t & getdetailref() noexcept { return detail_; }
    // Column from the low half, row from the high half, each signed.
    void getwhere(std::int32_t & x, std::int32_t & y) const noexcept;
    // Whole milliseconds from when to now; 0 when when lies in the future.
    std::uint64_t getmillisec() const noexcept;
    // The current UTC moment as a Julian day number (days since noon of
    // 24 November -4713, the time of day as the fraction).
    static double getnow() noexcept;

    // ---- writing ----
    void setwhen() noexcept { when_ = getnow(); }
    void setwhen(double jdno) noexcept { when_ = jdno; }
    // Each clears its field's bits in flags and puts the new value in.
    void setkind(std::uint32_t kind) noexcept { setbits(0xFFu, kind); }
    void setsource(std::uint32_t source) noexcept { setbits(0xFF00u, source); }
    void setmethod(std::uint32_t method) noexcept { setbits(0xFF0000u, method); }
    void setroute(std::uint32_t route) noexcept { setbits(0xFF000000u, route); }
    void setsink(ucard_t sink) noexcept { sink_ = sink; }
    void setsender(ucard_t sender) noexcept { sender_ = sender; }
    void setwhat(std::uint32_t what) noexcept { what_ = what; }
    void setdetail(cindetail_t const & detail) noexcept { detail_ = detail; }
    // x into the low half, y into the high half.
    void setwhere(std::int32_t x, std::int32_t y) noexcept;

    // ---- comparison: sink, what, when, where, then the flags word; the
    // sender and the detail do not take part ----
    bias_t comparewith(cinevent_t const & other) const noexcept;
    static bias_t compare(cinevent_t const & a, cinevent_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(cinevent_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(cinevent_t const & o) const noexcept { return !comparewith(o).eq(); }

    // The fields in order (when as an 8-byte float, sink, what, where,
    // flags, sender, the eight detail words), without the record's gaps. A
    // failed read leaves the event and pos as they were. An event is
    // written whole, so events travel in packets and containers like other
    // values instead of answering false.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    void setbits(std::uint32_t mask, std::uint32_t v) noexcept { flags_ = (flags_ & ~mask) | (v & mask); }

    // The record image of the keyboard terminal: 80 bytes, the gaps after
    // what and flags carry nothing.
    double when_;
    ucard_t sink_;
    std::uint32_t what_;
    ucard_t where_;
    std::uint32_t flags_;
    ucard_t sender_;
    cindetail_t detail_;
};

// ---------------------------------------------------------------------------
// cinqueue_t: the process-wide console signal queue, oldest first. Every
// operation holds the queue's spin lock; at most 101 events wait, a post into
// a fuller queue drops the 50 oldest first. Signals caught by the control
// handler are turned into events by the first queue operation after them, on
// the calling thread and under the lock, so they keep the order in which
// they arrived however many threads use the queue at once.
class KVN_API cinqueue_t {
public:
    // The process-wide queue, made on first use (also when several threads
    // ask at once) and destroyed at process exit.
    static cinqueue_t & getqueue();

    static constexpr std::uint32_t highwater = 100;
    static constexpr std::uint32_t dropcount = 50;

    // Appends a copy at the tail; false when the lock cannot be taken.
    bool post(cinevent_t const & event);
    // Moves the oldest event into event; false, event unchanged, when none
    // waits or the lock cannot be taken.
    bool receive(cinevent_t & event);
    // As receive, but waits up to limit (counted from the call) for an event
    // to be posted or a signal to arrive, sleeping in the kernel meanwhile;
    // whichever thread turns a signal into an event, or counts the queue, a
    // waiter wakes while an event waits. A limit of 0 does not wait; a
    // negative one is 0. A wait the system refuses ends the call at once.
    bool receive(cinevent_t & event, period_t const & limit);
    // How many events wait.
    std::uint32_t getcount();
    // Removes every waiting event (and signals not yet turned into events).
    void clear();

    cinqueue_t(cinqueue_t const &) = delete;
    cinqueue_t & operator=(cinqueue_t const &) = delete;

private:
    cinqueue_t();
    ~cinqueue_t();
    struct impl_t;
    impl_t * impl_;
};

// The console control handler: while it is set, SIGINT (interrupt), SIGTERM
// (shut-down) and SIGHUP (close) become signal events on the console signal
// queue instead of ending the process. The library never sets it by itself:
// until the program calls attachctrlhandler, and again after
// detachctrlhandler, the three signals keep their own actions.
// attachctrlhandler installs it once: a second call while it is installed
// changes nothing and answers true; false, nothing installed, when the
// system refuses the handler's pipe or a disposition (a later call tries
// again). detachctrlhandler restores the dispositions found at installation;
// false when the system refuses one (the handler then counts as set still).
KVN_API bool attachctrlhandler();
KVN_API bool detachctrlhandler();
KVN_API bool isctrlhandlerattached();

}  // namespace kvn
