// ttyterm_t: the terminal over a serial port. It opens the port by number,
// exclusively, applies speed, framing, flow control and the modem-control
// lines from a ttyinfo_t, moves bytes in small chunks with reads that return
// what is waiting, and offers the port's own functions: break, purge, modem
// status, line events, XON/XOFF and DTR/RTS control. The voice modems talk
// through it. Port n (named "COM" n+1) is the device that the setting
// QORVTEL_COM<n+1> names, by default /dev/ttyS<n>.
#pragma once

#include <cstddef>
#include <string>

#include "adt/files/adtstc.h"
#include "adt/system/adttok.h"

namespace kvn {

// The settings of a serial port, twelve 32-bit words.
struct KVN_API ttyinfo_t {
    std::uint32_t databits;   // bits per character (low byte)
    std::uint32_t inqueue;    // the driver's input queue in bytes
    std::uint32_t outqueue;   // the driver's output queue in bytes
    std::uint32_t xonchar;    // low byte
    std::uint32_t xoffchar;   // low byte
    std::uint32_t errorchar;  // replaces a byte received with a parity error (low byte)
    std::uint32_t flowctl;    // ttyflow_t bits
    std::uint32_t dtrmode;    // 1 on, 2 off, anything else handshake
    std::uint32_t rtsmode;    // 1 on, 2 off, 3 handshake, anything else toggle
    // Low byte: 0 odd, 1 none, 2 even, 3 mark, 4 space, anything else none;
    // 0x100 replaces bytes with parity errors by errorchar; 0x200 turns
    // parity checking off.
    std::uint32_t parity;
    std::uint32_t stopbits;  // 0 one, 1 two, 2 one and a half, anything else one
    std::uint32_t baudrate;  // bits per second

    // The parity in force: 0 none, 1 odd, 2 even, 3 mark, 4 space.
    enum parity_t : std::uint32_t { par_none = 0, par_odd = 1, par_even = 2, par_mark = 3, par_space = 4 };
    enum line_t : std::uint32_t { line_on = 1, line_off = 2, line_handshake = 3, line_toggle = 4 };

    bool hasflowctl(std::uint32_t bits) const noexcept { return (flowctl & bits) != 0; }
    parity_t getparity() const noexcept;
    // Received bytes are checked against a parity (there is one and 0x200
    // is clear).
    bool ischecked() const noexcept;
    // Bytes with a parity error are replaced by errorchar (checked, and
    // 0x100 set).
    bool isreplaced() const noexcept { return ischecked() && (parity & 0x100) != 0; }
    // The stop bits in force: 0 one, 1 two, 2 one and a half.
    std::uint32_t getstopbits() const noexcept { return stopbits <= 2 ? stopbits : 0; }
    // How DTR is driven: on, off or handshake.
    line_t getdtrcontrol() const noexcept;
    // How RTS is driven: on, off, handshake or toggle (raised while sending).
    line_t getrtscontrol() const noexcept;
};

// flowctl bits.
enum ttyflow_t : std::uint32_t {
    flow_xonin = 1,     // the port sends XOFF and XON to hold back what it receives
    flow_xonout = 2,    // the port obeys received XOFF and XON
    flow_dsrin = 4,     // received bytes are ignored while DSR is off
    flow_ctsout = 8,    // sending waits for CTS
    flow_dsrout = 16,   // sending waits for DSR
    flow_txafter = 64,  // sending stops after the port has sent XOFF
};

// The modem lines and line errors of a port, as last read.
struct KVN_API ttystat_t {
    std::uint32_t lines;      // ttylines_t bits that are on
    std::uint32_t errors;     // ttyerror_t bits since the last query
    std::uint32_t inqueued;   // bytes waiting in the input queue
    std::uint32_t outqueued;  // bytes waiting in the output queue
};

enum ttylines_t : std::uint32_t { tty_cts = 1, tty_dsr = 2, tty_ring = 4, tty_rlsd = 8 };
enum ttyerror_t : std::uint32_t { tty_ioerror = 1, tty_break = 2, tty_frame = 4, tty_overflow = 8, tty_txfull = 16 };
// Line events of awaitevents.
enum ttyevent_t : std::uint32_t {
    ev_break = 1,
    ev_error = 2,
    ev_cts = 4,
    ev_dsr = 8,
    ev_ring = 16,
    ev_rlsd = 32,
    ev_char = 64,
    ev_txempty = 128,
};

// Undoes the marks that the port puts on received bytes while parity is
// checked: a byte received with an error comes as \377 \0 byte, and a plain
// \377 as \377 \377. The state carries a mark cut off at the end of one read
// into the next.
class KVN_API ttyunmark_t {
public:
    // Decodes the n bytes at p in place and answers how many plain bytes
    // they gave (never more than n). A byte received with an error becomes
    // errorchar when replace is set and stays itself otherwise; each one
    // adds 1 to errors, as does a lone \377 that no mark follows (it is
    // dropped).
    std::size_t decode(unsigned char * p, std::size_t n, bool replace, unsigned char errorchar,
                       std::uint32_t & errors) noexcept;
    // The middle of a mark is pending.
    bool pending() const noexcept { return state_ != 0; }
    void reset() noexcept { state_ = 0; }

private:
    std::uint8_t state_ = 0;  // 0 plain, 1 after \377, 2 after \377 \0
};

// What a wait of a port or pseudo-terminal for input ended on.
enum ttywait_t : std::uint32_t {
    tw_timeout = 0,  // the limit passed
    tw_input = 1,    // bytes are waiting to be read
    tw_woken = 2,    // the wake was raised
    tw_hangup = 3,   // the other end hung up (or the wait failed): nothing more will come
};

// A wake-up that any thread raises to end a wait for input (awaitinput) on
// another thread early, so that a worker can sleep on its port and on its
// work queue at once. It stays raised until lowered. A copy is a wake of its
// own, lowered: the object a wake wakes is never a copy's.
class KVN_API ttywake_t {
public:
    ttywake_t() noexcept;
    ttywake_t(ttywake_t const & other) noexcept;
    ttywake_t & operator=(ttywake_t const & other) noexcept;
    ~ttywake_t();

    // The system gave it its descriptors (a wake it refused never wakes).
    bool isopened() const noexcept;
    // True when raised (now or before).
    bool raise() const noexcept;
    // True when lowered (now or before).
    bool lower() const noexcept;

private:
    friend class ttyterm_t;
    friend class ptyhost_t;
    std::int32_t waitfd() const noexcept;

    std::int32_t wait_ = -1;
    std::int32_t raise_ = -1;
};

class KVN_API ttyterm_t : public streamterm_t {
    KVN_IDENTITY(tid_ttyterm)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static ttyterm_t const & sample();
    static bias_t compare(ttyterm_t const &, ttyterm_t const &) noexcept { return bias_t(); }

    // Transfers go in chunks of this many bytes at most.
    static constexpr std::uint32_t chunk = 256;
    // A write waits for room in the output queue at most this long per
    // chunk, plus per byte of it, in milliseconds.
    static constexpr std::uint32_t writeconstms = 100;
    static constexpr std::uint32_t writeperbytems = 10;

    // Port 0, the standard settings.
    ttyterm_t();
    ttyterm_t(std::uint32_t devno, ttyinfo_t const & info);
    // Counters, number, status and settings; the copy holds a duplicate of
    // the descriptor, still owned by the terminal that opened it.
    ttyterm_t(ttyterm_t const & other) = default;
    ttyterm_t & operator=(ttyterm_t const & other) = default;
    ~ttyterm_t() override;

    bias_t comparewith(ttyterm_t const & other) const { return terminal_t::comparewith(other); }

    // 8 data bits, queues of 1024, XON 17, XOFF 19, error character 0, CTS
    // flow control, DTR on, RTS handshake, no parity, one stop bit, 9600.
    static ttyinfo_t getstdinfo() noexcept;
    // "COM" and devno + 1: device 0 is "COM1".
    static string_t getportname(std::uint32_t devno);
    // The system path of port devno: the setting QORVTEL_COM<devno+1> when
    // it is set, else /dev/ttyS<devno>. False when the setting is not a
    // path the port can be (see ispathsetting).
    static bool getportpath(std::uint32_t devno, std::string & path);
    // A setting names a port when it is an absolute path of at most 4095
    // bytes with no zero byte and no control character.
    static bool ispathsetting(std::string const & setting) noexcept;

    std::uint32_t getdevno() const noexcept { return devno_; }
    ttyinfo_t const & getinfo() const noexcept { return info_; }
    ttystat_t const & getstatus() const noexcept { return status_; }
    void resetstat() noexcept { status_ = ttystat_t{}; }
    // Each raises err_inuse while open, then replaces the member(s); new
    // settings take effect at the next open.
    void setdevno(std::uint32_t devno);
    void setinfo(ttyinfo_t const & info);
    void setdata(std::uint32_t devno, ttyinfo_t const & info);

    // Waits until what the driver holds has been sent; false when closed
    // or when it is not sent within the write time-out of the bytes queued.
    bool drain();
    // Holds the break state ms milliseconds; false when closed.
    bool sendbreak(std::uint32_t ms);
    // Discards the input and/or the output queue; true with nothing to do.
    bool purge(bool input, bool output);
    // Reads the modem lines, the line errors since the last query and the
    // queues into status, and keeps a copy; false when closed.
    bool querystatus(ttystat_t & status);
    // Waits until one of the events of mask happens and reports which in
    // events; true when one is reported. False when closed, for a mask
    // without any event bit, and when the port fails or hangs up. Line and
    // error events are looked for every 10 ms; a wait for received bytes
    // alone sleeps on the port.
    bool awaitevents(std::uint32_t mask, std::uint32_t & events);
    // Waits at most limit until bytes wait to be read or wake (when given)
    // is raised; tw_hangup at once when the port is closed or its other end
    // hung up.
    ttywait_t awaitinput(period_t const & limit, ttywake_t const * wake);

    // ---- terminal operations ----
    // Open, or the port's device is there (held by another program counts).
    bool iscreated() const override;
    // Undetermined against a terminal that is not a serial port; otherwise
    // the port names.
    bias_t compareterm(terminal_t const & other) const override;
    // Only the exclusive share mode 0x7FFFFFFF opens the port; access 2
    // reads, 4 writes.
    bool open(std::uint32_t & access, std::uint32_t & share) override;
    bool createopen(std::uint32_t & access, std::uint32_t & share) override { return open(access, share); }
    bool create() override { return iscreated(); }
    // False unless this terminal opened the port and what it holds has been
    // sent.
    bool close() override;
    bool closetrash() override { return close(); }
    bool commit() override;
    // What is waiting, up to count: false, count 0, when nothing is.
    bool read(void * buffer, ucard_t & count) override;
    // False when no byte could be sent; a partial send is a success.
    bool write(void const * buffer, ucard_t & count) override;
    // 12: the status, then a bool1_t: true unless both CTS and DSR are on.
    bool ioctlget(std::uint32_t code, lvalue_t const & result) override;
    // 3 stop sending, 4 resume, 5/6 clear/set DTR, 7/8 clear/set RTS, 9/10
    // set/clear the break state.
    bool ioctldo(std::uint32_t code) override;
    // 11: awaitevents, an xword_t mask in, an xword_t of events out.
    bool ioctlcall(std::uint32_t code, rvalue_t const & arg, lvalue_t const & result) override;

private:
    bool drainfor(std::int32_t fd);
    // The DSR line is known to be off.
    bool dsroff(std::int32_t fd) const;

    std::uint32_t devno_;
    ttystat_t status_{};
    ttyinfo_t info_;
    // What the port's own counts of line errors were at the last query,
    // and the errors the reads saw since.
    std::uint32_t seen_[5] = {};
    bool counted_ = false;
    std::uint32_t markerrors_ = 0;
    ttyunmark_t unmark_;
};

// The host side of a pseudo-terminal: the device end that a simulator of a
// serial device (the voice-modem simulator, a test) plays. Its port side is
// a terminal device at getportpath() that opens as any serial port, so a
// port's setting can point a port number at it.
class KVN_API ptyhost_t {
public:
    ptyhost_t() = default;
    ptyhost_t(ptyhost_t const &) = delete;
    ptyhost_t & operator=(ptyhost_t const &) = delete;
    ~ptyhost_t() = default;

    // Makes a new pseudo-terminal; false when open already or refused.
    bool open();
    // Closes the host side: the port side sees a hang-up. False when not
    // open.
    bool close();
    bool isopened() const noexcept { return token_.isnotnil(); }
    // The path of the port side; empty when closed.
    std::string const & getportpath() const noexcept { return port_; }
    // What the port side has sent, up to count: false, count 0, when
    // nothing is waiting or the host is closed.
    bool read(void * buffer, ucard_t & count);
    // Sends the count bytes to the port side, waiting at most limit in all
    // while its queue is full; count becomes the bytes that went. False
    // when none went.
    bool write(void const * buffer, ucard_t & count, period_t const & limit);
    // Waits at most limit until the port side has sent bytes; false at the
    // limit and when the port side has been closed by everyone.
    bool awaitinput(period_t const & limit);
    // The same, ending early when wake (when given) is raised.
    ttywait_t awaitinput(period_t const & limit, ttywake_t const * wake);
    // Keeps the port side open in this process, raw, until close: the host
    // side then never sees the hang-up that the last of the port's users
    // closing it would give, and bytes sent while no user has it open wait
    // for the next one. The port's users still open it as any serial port.
    // False when closed or refused; true when held already.
    bool holdport();

private:
    token_t token_;
    token_t held_;
    std::string port_;
};

}  // namespace kvn
