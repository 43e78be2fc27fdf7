// vmodem_t: the line device of a voice modem on a serial port, driven with
// the AT command set and its voice extensions. Its worker turns each
// numbered line command into AT command lines, waits for the modem's final
// result, and turns the shielded event codes of the modem's data stream into
// line events. Two chip families have classes of their own, md56xdev_t
// (Cirrus Logic "CL-MD56xx") and vm536ep_t (Intel "536EP"), which read the
// modem's identity with their own queries; the probe of a generic device
// picks the family the modem's identity names. The phone line builds one on
// each serial port in turn, starts and stops it (which opens the port and
// initialises the modem), probes it and drives the device the probe hands
// back.
#pragma once

#include <atomic>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtsqd.h"
#include "adt/files/adtstm.h"
#include "adt/files/adttty.h"
#include "adt/time/adtdte.h"
#include "cti/ctildv.h"

namespace kvn {

// The entries of a modem's AT command table. Entries that end in a carriage
// return are whole command lines; the others are heads that the executors
// complete.
enum atcmd_t : std::uint32_t {
    atc_none = 0,
    atc_getrevision = 1,  // the revision, into firmware
    atc_getmodel = 2,     // the model, into chipset
    atc_getvendor = 3,    // the manufacturer, into vendor
    atc_reset = 4,        // data mode and reset: the first init step and the closing command
    atc_factory = 5,      // factory settings, echo off, verbose result codes
    atc_lines = 6,        // carrier, DTR, flow control and DSR settings
    atc_voice = 7,        // voice mode, hardware flow control, no inactivity timer
    atc_dial = 8,
    atc_sreg = 9,
    atc_getvls = 10,
    atc_setvls = 11,
    atc_getvem = 12,
    atc_setvem = 13,
    atc_vtx = 14,
    atc_vrx = 15,
    atc_getvra = 16,
    atc_getvrn = 17,
    atc_getvit = 18,
    atc_setvra = 19,
    atc_setvrn = 20,
    atc_setvit = 21,
    atc_getvgm = 22,
    atc_getvgs = 23,
    atc_getvgt = 24,
    atc_getvgr = 25,
    atc_setvgm = 26,
    atc_setvgs = 27,
    atc_setvgt = 28,
    atc_setvgr = 29,
    atc_getvsm = 30,
    atc_setvsm = 31,
    atc_getvtd = 32,
    atc_setvtd = 33,
    atc_getvdr = 34,
    atc_getvsd = 35,
    atc_getvsp = 36,
    atc_setvdr = 37,
    atc_setvsd = 38,
    atc_setvsp = 39,
    atc_setvts = 40,
    atc_setvsps = 41,
    atc_getvsps = 42,
    atc_getvcid = 43,
    atc_setvcid = 44,
    atc_getvcsd = 45,
    atc_setvcsd = 46,
    atc_datadial = 47,  // head of the data-dial frame
    atc_datatail = 48,  // its tail
    atc_count = 49,
};

// The small tokens command lines and replies are built from.
enum attoken_t : std::uint32_t {
    atk_none = 0,
    atk_whitespace = 1,  // CR, LF, tab, vertical tab, blank: trimmed from replies
    atk_hexformat = 2,
    atk_decformat = 3,
    atk_cr = 4,
    atk_comma = 5,
    atk_query = 6,
    atk_blank = 7,  // stands for a missing tone frequency
    atk_digitopen = 8,
    atk_digitclose = 9,
    atk_toneopen = 10,
    atk_toneclose = 11,
    atk_equals = 12,
    atk_piece = 13,  // ends a dial piece that is continued
    atk_dtmf = 14,   // the DTMF alphabet ("!" is the flash)
    atk_ok = 15,
    atk_error = 16,
    atk_connect = 17,
    atk_flash = 18,
    atk_count = 19,
};

class KVN_API vmodem_t : public linedev_t {
    KVN_IDENTITY(tid_vmodem)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static vmodem_t const & sample();
    static bias_t compare(vmodem_t const & a, vmodem_t const & b) noexcept { return a.comparewith(b); }

    // The state bits of the modem.
    enum flag_t : std::uint32_t {
        vmf_quit = 0x1,               // set after a command: the worker loop ends
        vmf_created = 0x2,            // initialisation created the terminal: discarded at the end
        vmf_opened = 0x4,             // initialisation opened it: closed at the end
        vmf_dlesub = 0x10000,         // a DLE SUB pair was read: the next read yields a second DLE
        vmf_dleowed = 0x20000,        // a data DLE was written and its pair is still owed
        vmf_etxseen = 0x40000,        // the end-of-data code arrived while receiving voice
        vmf_dtmfon = 0x80000,         // a DTMF tone is in progress
        vmf_inpacket = 0x100000,      // packet characters are being collected
        vmf_playing = 0x200000,       // voice transmit mode is on
        vmf_recording = 0x400000,     // voice receive mode is on
        vmf_wedged = 0x800000,        // the modem did not answer or is not ready
        vmf_rbarmed = 0x1000000,      // ringback timing is running
        vmf_rbwaitfirst = 0x2000000,  // waiting for the first ringback
        vmf_rbwaitend = 0x4000000,    // waiting for the ringback to stop
        vmf_session = 0xFFFF0000,     // what initialisation and closing clear
    };

    // The result masks of a command: the final results it accepts.
    enum result_t : std::uint32_t { res_ok = 1, res_error = 2, res_connect = 4 };

    // Byte values of the voice data stream.
    static constexpr std::uint32_t DLE = 0x10, SUB = 0x1A, ETX = 0x03, CAN = 0x18, ESC = 0x1B, NUL = 0x00;
    // The relay bit of the rows in which the modem holds the line.
    static constexpr std::uint32_t offhookrelay = 0x400000;
    static constexpr std::uint32_t nocall = 0xFFFFFFFFu;

    // The clocks of the dialogue by default, in milliseconds.
    static constexpr std::uint32_t replytimeoutms = 15000;  // a command's wait for its final result
    static constexpr std::uint32_t dtrpausems = 300;        // each half of the DTR drop before init
    static constexpr std::uint32_t charwaitms = 50;         // the wait for the next character of a line
    static constexpr std::uint32_t inittries = 3;
    // The most bytes one idle step reads, so a modem that never stops
    // talking cannot keep the commands waiting.
    static constexpr std::uint32_t idlereadmost = 4096;

    // The modem's state.
    struct KVN_API modeminfo_t {
        date_t lastring;  // time of the last ring or ringback code
        date_t rbtime;    // start of the ringback timing after a dial
        dlist_t calls;    // call records: [xword_t 1 taken, 2 made; ucard_t all ones]
        std::uint32_t flags = 0;
        std::uint32_t ringcount = 0;
        std::uint32_t ringgap = 10000;   // period 4: the longest gap between rings of a burst
        std::uint32_t etxpos = 0;        // where the end-of-data code was seen
        std::uint32_t hintwait = 10000;  // period 5: a dial's wait for the go-ahead
        std::uint32_t lastdtmf = 0;
        ucard_t selcall = ~ucard_t(0);   // the selected call, all ones for none
        std::uint32_t rbfirst = 5000;    // period 6: ringback expected within
        std::uint32_t rbend = 7000;      // period 7: ringback presumed over after
        std::uint32_t cmdpause = 500;    // period 8: pause after every command
        std::uint32_t droppause = 1000;  // period 9: pause after a hang-up
        stack_t holds;                   // the hold stack
        string_t packet;                 // the packet being received
        string_t vendor;
        string_t chipset;
        string_t firmware;

        modeminfo_t();
        modeminfo_t(modeminfo_t const & other) = default;
        modeminfo_t & operator=(modeminfo_t const & other) = default;
        ~modeminfo_t();
    };

    // The line device, an empty stream, empty command values and identity.
    vmodem_t();
    // On serial port number port (the port's line number is port): 115200
    // bits per second, CTS flow control, DTR on, RTS handshake, the other
    // settings standard. Nothing is opened.
    vmodem_t(std::uint32_t stacksize, std::uint32_t port);
    // Every member; the stream shares the other's terminal. The copy's wake
    // and read-ahead are its own.
    vmodem_t(vmodem_t const & other);
    vmodem_t & operator=(vmodem_t const & other);
    // Stops and joins the worker first: it works on this object's members.
    ~vmodem_t() noexcept(false) override;

    bias_t comparewith(vmodem_t const & other) const noexcept { return linedev_t::comparewith(other); }

    // ---- identity, tables, probe ----
    // The identity texts the class expects: the modem's own for the generic
    // device, the family's for a chip class.
    virtual string_t const & getvendor() const;
    virtual string_t const & getchipset() const;
    // Command n of the class's table; entry 0 (empty) for n of 49 or more.
    virtual string_t const & getatcmd(atcmd_t n) const;
    // Token n; entry 0 (empty) for n of 19 or more.
    static string_t const & gettoken(attoken_t n);
    // Whether a reported text belongs to a family's text: the family's text
    // is a prefix of it, compared exactly, except that where a model text
    // holds a lower-case "x" any decimal digit stands (a "CL-MD56xx" family
    // holds the "CL-MD5650"). False when either text is empty.
    static bool isfamily(string_t const & reported, string_t const & family, bool model);
    // Always true: out takes the chip device whose family the modem's vendor
    // and model name, else a copy of this device.
    bool probe(linedev_p & out) const override;
    // The "+VLS" value of a relay mask and back (a mask outside the table is
    // value 0; a value above 16 is mask 0).
    static std::uint32_t vls2rly(std::uint32_t vls) noexcept;
    static std::uint32_t rly2vls(std::uint32_t mask) noexcept;

    // ---- the clocks, which tests shorten; set before the worker starts ----
    void setreplytimeout(std::uint32_t ms) noexcept { replytimeout_.store(ms); }
    void setdtrpause(std::uint32_t ms) noexcept { dtrpause_.store(ms); }
    void setcharwait(std::uint32_t ms) noexcept { charwait_.store(ms); }
    // One of the device-side periods 4 to 9 (lineperiod_t); false for another.
    // REQUIRES: the worker is not running (it reads them unguarded).
    bool setperiodvalue(lineperiod_t period, std::uint32_t ms) noexcept;

    // ---- the state, read by the worker's owner once the worker is stopped ----
    modeminfo_t const & getmodeminfo() const noexcept { return info_; }
    bool getflags(std::uint32_t mask) const noexcept { return (info_.flags & mask) != 0; }
    bool getquit() const noexcept { return getflags(vmf_quit); }

    // ---- parsing and formatting, shared with the tests ----
    // The first of "OK\r\n" (1), "ERROR\r\n" (2), "CONNECT" (4) whose bit is
    // in mask and that occurs anywhere in reply: mask becomes that bit.
    static bool matchstop(string_t const & reply, std::uint32_t & mask);
    // Digits from start while the index does not pass end (cut to the last
    // index): end becomes the last digit's index. False for an empty text,
    // start past either end, or no digit.
    static bool parsedec(string_t const & text, std::uint32_t start, std::uint32_t & end, std::uint32_t & value);
    static bool parsehex(string_t const & text, std::uint32_t start, std::uint32_t & end, std::uint32_t & value);
    static bool gethexdigit(std::uint32_t c, std::uint32_t & value) noexcept;
    static string_t formatdec(std::uint32_t value);
    static string_t formatdec(std::uint32_t value, string_t const & suffix);
    static string_t formathex(std::uint32_t value);
    static string_t formathex(std::uint32_t value, string_t const & suffix);
    // The whitespace set trimmed from both ends.
    static string_t trimws(string_t const & text);

    // ---- the tables of the executors, shared with the tests ----
    // The "+VEM" mask of a mask of device-event bits (linedevevent_t), and
    // the device-event bits a "+VEM" mask reports. Bits without a partner
    // are dropped both ways.
    static std::uint32_t dev2vem(std::uint32_t devmask) noexcept;
    static std::uint32_t vem2dev(std::uint32_t vemmask) noexcept;
    // The "+VSM" method of a codec (a value above 4 is passed on) and back
    // (a method the table lacks is given as it is).
    static std::uint32_t codec2vsm(std::uint32_t codec) noexcept;
    static std::uint32_t vsm2codec(std::uint32_t method) noexcept;
    // The modem's gain level (121 to 131) of a percentage, and back.
    static std::uint32_t pct2level(std::uint32_t pct) noexcept { return 121 + (pct * 10) / 100; }
    static std::uint32_t level2pct(std::uint32_t level) noexcept { return (level - 121) * 10; }
    // The "+VTS" text of one tone, its duration divided by divisor (a d of 0
    // left out); the empty text for a digit outside the DTMF alphabet.
    // Raises err_range for a tone of no known kind.
    static string_t formattone(tone_t const & tone, std::uint32_t divisor);
    // The command lines that dial number (carriage returns already gone):
    // with data, the data-mode frame. A number that fits one line of 15
    // characters goes whole; a longer one is cut between its characters,
    // so every line holds the whole dial command and the modem joins the
    // pieces into one number: the first line takes 12 characters of it,
    // each further one 15, every line but the last ends in ";" (the modem
    // stays in command state) and the last carries the frame's tail.
    static std::vector<string_t> dialpieces(string_t const & number, bool data);
    // Whether number may be dialled: not empty, and without ";" or a
    // control character, either of which would end the dial command and let
    // the rest of the number run as commands of its own.
    static bool isdialable(string_t const & number);

protected:
    using linedev_t::isvalid;

    // ---- the modem's own slots ----
    // Answers true and sends nothing: the flash length is the modem's own.
    virtual bool setflashtime(std::uint32_t) { return true; }
    // The initialisation sequence: up to three attempts of DTR drop, reset,
    // factory settings, line settings, identity and voice mode.
    virtual bool initcmd();
    // DTR drop and the reset line; true on OK.
    virtual bool finicmd();
    // A wedged modem is initialised again: message 15 when that works, 9
    // when not; true when the modem answers.
    virtual bool unwedge();
    // A shielded code met at position: the data characters the current read
    // has handed on so far (those a packet takes are not among them).
    virtual void acceptdle(std::uint32_t code, std::uint32_t position);
    // The codes acceptdle does not know: extension events, else onunknown.
    virtual void acceptdlex(std::uint32_t code, std::uint32_t position);

    // ---- the device hooks ----
    bool linedevinit() override;
    void linedevtini() override;
    bool lineidleproc() override;
    bool linewaitproc(period_t const & period) override;
    bool linedevcap(lineop_t op, std::uint32_t word) override;
    bool linedevproc(linecmdi_t const & id, variant_t const & args) override;
    void wakeworker() noexcept override;

    // ---- writing ----
    // One character by the DLE rules; err_state for a shielded DLE or SUB.
    bool writech(std::uint32_t ch, bool shielded);
    bool writechdone();
    // Characters start to end (cut to the last); end becomes the last one
    // written. False when nothing was; err_narrow when text does not fit
    // the terminal's width.
    bool writestr(bool shielded, string_t const & text, std::uint32_t start, std::uint32_t & end);

    // ---- reading ----
    // One character or shielded code; false when none came within the wait
    // for a character.
    bool readch(std::uint32_t & ch, bool & isevent, bool & complete);
    // Data characters up to term; term becomes the last one read.
    bool readln(std::uint32_t & term, string_t & line);
    // Up to count data characters; count becomes how many.
    bool readstr(std::uint32_t & count, string_t & data);
    // Input waits now (nothing is waited for).
    bool inputwaiting();

    // ---- replies and commands ----
    bool respmatch(std::uint32_t & mask);
    bool respmatch(string_t & reply, std::uint32_t & mask);
    bool outcmd(string_t const & command, std::uint32_t & mask);
    bool outcmd(string_t const & command, std::uint32_t & mask, string_t & reply);
    bool cmdsetv(bool post, string_t const & command, std::uint32_t value);
    bool cmdsetvp(bool post, string_t const & command, std::uint32_t a, std::uint32_t b);
    bool cmdsetxv(bool post, string_t const & command, std::uint32_t value);
    bool cmdsett(bool post, string_t const & command, string_t const & text);
    bool cmdgetv(bool post, string_t const & command, std::uint32_t start, std::uint32_t & end, std::uint32_t & value);
    bool cmdgetxv(bool post, string_t const & command, std::uint32_t start, std::uint32_t & end, std::uint32_t & value);
    bool cmdgetvp(bool post, string_t const & command, std::uint32_t & a, std::uint32_t & b);
    bool cmdgett(bool post, string_t const & command, std::uint32_t start, std::uint32_t & end, string_t & text);
    bool cmdgett(bool post, string_t const & command, std::uint32_t n, bool fromend, string_t & text);
    bool cmdsetvls(std::uint32_t vls);
    bool cmdgetvls(std::uint32_t & vls);
    bool cmdswapvls(std::uint32_t vls, std::uint32_t & old);

    // ---- posting, with the current command's identity ----
    bool postmsgevent(std::uint32_t code);
    bool postmsgevent(std::uint32_t code, variant_t const & values);
    bool postdevevent(std::uint32_t bit);
    bool postdevevent(std::uint32_t bit, variant_t const & values);
    bool postextevent(std::uint32_t code);
    bool postextevent(std::uint32_t code, variant_t const & values);
    bool postfailure() { return postmsgevent(lme_cmdfail); }
    bool postsuccess() { return postmsgevent(lme_cmdsucc); }
    bool postsuccess(variant_t const & values) { return postmsgevent(lme_cmdsucc, values); }
    bool postcancell() { return postmsgevent(lme_cmdcanc); }

    // ---- the command's values ----
    std::uint32_t getwordparam(std::uint32_t i) const;
    bool getboolparam(std::uint32_t i) const;
    string_t getstrparam(std::uint32_t i) const;
    ucard_t getucardparam(std::uint32_t i) const;
    linecmdi_t const & getcmdid() const noexcept { return cmdid_; }
    // The current command as a command list.
    variant_t getcommand() const;

    // ---- small queries ----
    // Within ringgap of the last ring.
    bool isringing() const;
    bool isvalid(ucard_t id) const;
    bool isrelayowner(ucard_t id) const;
    variant_t getcallinfo(ucard_t id) const;

    // ---- ringback timing ----
    void doclrbxa() noexcept;
    void dosorbna(date_t const & now) noexcept;
    void dosorbga(date_t const & when) noexcept;
    void dosorbxa();
    // Milliseconds until the ringback timing's next limit (0 when due),
    // all ones while it does not run.
    std::uint32_t rbwaitleft() const;

    // ---- state ----
    void setflags(std::uint32_t mask, bool on) noexcept {
        info_.flags = on ? (info_.flags | mask) : (info_.flags & ~mask);
    }
    void setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept { info_.flags = (info_.flags | on) & ~off; }
    void setquit(bool on) noexcept { setflags(vmf_quit, on); }
    modeminfo_t & info() noexcept { return info_; }
    streak_t & stream() noexcept { return stream_; }
    // Puts another terminal under the stream (tests and harnesses read from
    // a pipe); the old one is let go, not closed.
    void attachterminal(terminal_p const & terminal);
    // The worker pauses for ms milliseconds (nothing for 0).
    static void dosleep(std::uint32_t ms) noexcept;

    // ---- the call side of the executors ----
    // Dials number: mode 0x1 asks the application first (cancelled tells a
    // no), 0x2 dials in data mode. False when the modem refused a piece or
    // the question went unanswered.
    bool dial(std::uint32_t mode, string_t const & number, bool & cancelled);
    // Asks the application whether to dial, with a yes-or-no request; false
    // when the request could not be posted or no answer came in hintwait.
    bool dialhint(bool & cancelled);
    // Appends a call record of kind (1 taken, 2 made): its identifier, all
    // ones when none could be made. delcallinfo empties the whole list.
    ucard_t addcallinfo(std::uint32_t kind);
    bool delcallinfo(ucard_t id);
    // The stop steps: voice transmit or receive ended (abort drops what is
    // still to play). True when the modem confirmed, or nothing flowed.
    bool dostop(bool abort);
    // Reads the answer that ends voice receive into reply: the data still
    // on its way, the end-of-data code, then the result, which is looked
    // for only after that code. etxpos becomes the code's place in reply.
    bool awaitvoiceend(string_t & reply, std::uint32_t & mask);

private:
    // One executor of a line operation.
    using executor_t = void (vmodem_t::*)();
    static executor_t executorof(lineop_t op) noexcept;
    void dispatchcmd(lineop_t op);

    void doping();
    void dosync();
    void doresetrelay();
    void doqueryrelay();
    void doresetevmask();
    void doqueryevmask();
    void doresetfeature();
    void doqueryfeature();
    void doresetperiod();
    void doqueryperiod();
    void doresetgain();
    void doquerygain();
    void doresetcodec();
    void doquerycodec();
    void doresetconf();
    void doqueryconf();
    void dodropcall();
    void dohold();
    void dounhold();
    void dopickcall();
    void doacceptcall();
    void domakecall();
    void dodialcall();
    void docopyin();
    void docopyout();
    void dosendtone();
    void dosendtones();
    void dostop();
    void doplay();
    void dorecord();
    void doselect();
    void doselswap();
    void doresetreg();
    void doqueryreg();
    void doflashcall();
    void dounsupported();

    // makecall and dialcall: the two relay settings around the dial; a new
    // call record for makecall.
    void placecall(bool newcall);
    // pickcall and acceptcall: a call record of kind 1 and the relay.
    void takecall();
    // Sends a set line and posts only its failure (ERROR); true on OK.
    bool cmdsetfailonly(string_t const & line);
    // The stop of a recording: the shielded stop code, then the wait for
    // the modem's result after the end of its voice data.
    bool stoprecording(bool abort);

    // The reply routines' common ending: on OK the text of the trimmed
    // reply, on ERROR (with post) the failure.
    bool cmdget(bool post, string_t const & command, string_t & trimmed);
    bool cmdset(bool post, string_t const & command);
    // One identity query of initialisation: the trimmed reply less its
    // "OK"; false for a reply of two characters or fewer.
    bool readident(atcmd_t n, string_t & text);
    // Closes what initialisation opened.
    void closeterminal();
    // Bytes from the terminal into the read-ahead: waits at most waitms for
    // them. False when none came; hungup_ tells a hang-up from silence.
    bool fillin(std::uint64_t waitms);
    // The top of each turn of a wait for a reply that began at start (ms of
    // the uptime clock) and may last limit ms: false once the limit has
    // passed, or when no input came and the modem hung up; otherwise true,
    // with ready telling whether input waits to be read.
    bool replyinput(std::uint64_t start, std::uint64_t limit, bool & ready);
    bool getunit(std::uint32_t & unit, std::uint64_t waitms);
    bool putunit(std::uint32_t unit);
    std::uint32_t charwidth() const;
    // Waits for input at most ms; false at the limit or on a hang-up.
    bool awaitinput(std::uint64_t ms);

    streak_t stream_;
    variant_t values_;
    linecmdi_t cmdid_;
    modeminfo_t info_;
    ttywake_t wake_;
    // The read-ahead of the worker: bytes read from the terminal and not
    // yet taken.
    std::string inbuf_;
    std::size_t inpos_ = 0;
    // What a read of voice data met after the modem's end-of-data code:
    // the start of its final result, looked at by the stop.
    string_t afterend_;
    bool hungup_ = false;
    std::atomic<std::uint32_t> replytimeout_{replytimeoutms};
    std::atomic<std::uint32_t> dtrpause_{dtrpausems};
    std::atomic<std::uint32_t> charwait_{charwaitms};
};

using vmodem_p = handle_t<vmodem_t>;

// The Cirrus Logic "CL-MD56xx" chipsets: identity by "ATI" queries, and "N1"
// in the factory-settings line.
class KVN_API md56xdev_t : public vmodem_t {
    KVN_IDENTITY(tid_md56xdev)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static md56xdev_t const & sample();
    static bias_t compare(md56xdev_t const & a, md56xdev_t const & b) noexcept { return a.comparewith(b); }

    md56xdev_t() = default;
    md56xdev_t(std::uint32_t stacksize, std::uint32_t port) : vmodem_t(stacksize, port) {}
    md56xdev_t(md56xdev_t const & other) = default;
    md56xdev_t & operator=(md56xdev_t const & other) = default;
    ~md56xdev_t() noexcept(false) override;

    // "Cirrus Logic, Inc." and "CL-MD56xx".
    string_t const & getvendor() const override;
    string_t const & getchipset() const override;
    // Entries 0 to 7 of its own; the rest are the generic device's.
    string_t const & getatcmd(atcmd_t n) const override;
};

// The Intel "536EP" chipsets: identity by "ATI" queries.
class KVN_API vm536ep_t : public vmodem_t {
    KVN_IDENTITY(tid_vm536ep)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static vm536ep_t const & sample();
    static bias_t compare(vm536ep_t const & a, vm536ep_t const & b) noexcept { return a.comparewith(b); }

    vm536ep_t() = default;
    vm536ep_t(std::uint32_t stacksize, std::uint32_t port) : vmodem_t(stacksize, port) {}
    vm536ep_t(vm536ep_t const & other) = default;
    vm536ep_t & operator=(vm536ep_t const & other) = default;
    ~vm536ep_t() noexcept(false) override;

    // "Intel Corporation" and "536EP".
    string_t const & getvendor() const override;
    string_t const & getchipset() const override;
    string_t const & getatcmd(atcmd_t n) const override;
};

}  // namespace kvn
