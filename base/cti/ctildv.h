// The telephone line as two objects that never call each other: the line
// device (linedev_t), a worker thread that talks to the hardware, and the
// line application (lineapp_t), which runs on its owner's thread and reacts
// to what happens on the line. Commands go to the device, events come back,
// and the application answers the device's questions with hints, each
// through one of the device's queues as a variant_t list of a fixed layout.
// This header holds that vocabulary (operations, command states, event
// classes and codes), the two records of a command's identity and an event,
// the tones a line sends and hears, the device and the application. The
// voice modem (ctimod.h) is the device the phone line drives; the phone-line
// controller of libvocra is an application.
#pragma once

#include "adt/containers/adtvnt.h"
#include "adt/handles/adttpl.h"
#include "cti/ctidvp.h"

namespace kvn {

class dlist_t;

// ---- the vocabulary ----------------------------------------------------------

// The operations: one number per command. 37 and above are no operations.
enum lineop_t : std::uint32_t {
    lop_none = 0,
    lop_ping = 1,
    lop_sync = 2,
    lop_resetrelay = 3,
    lop_queryrelay = 4,
    lop_resetevmask = 5,
    lop_queryevmask = 6,
    lop_resetfeature = 7,
    lop_queryfeature = 8,
    lop_resetperiod = 9,
    lop_queryperiod = 10,
    lop_resetgain = 11,
    lop_querygain = 12,
    lop_resetcodec = 13,
    lop_querycodec = 14,
    lop_resetconf = 15,
    lop_queryconf = 16,
    lop_dropcall = 17,
    lop_hold = 18,
    lop_unhold = 19,
    lop_pickcall = 20,
    lop_acceptcall = 21,
    lop_makecall = 22,
    lop_copyin = 23,
    lop_copyout = 24,
    lop_sendtone = 25,
    lop_sendtones = 26,
    lop_stop = 27,
    lop_play = 28,
    lop_record = 29,
    lop_select = 30,
    lop_selswap = 31,
    lop_seldrop = 32,
    lop_resetreg = 33,
    lop_queryreg = 34,
    lop_flashcall = 35,
    lop_dialcall = 36,
    lop_count = 37,
};

// The state a command handler of the application is told.
enum lcmdstate_t : std::uint32_t {
    lcs_begin = 0,
    lcs_end = 1,
    lcs_fail = 2,
    lcs_success = 3,
    lcs_cancelled = 4,
};

// The classes of events. 3 is not used.
enum lineevecl_t : std::uint32_t {
    lec_device = 0,
    lec_message = 1,
    lec_request = 2,
    lec_extension = 4,
};

// Message codes (class 1).
enum linemsgevent_t : std::uint32_t {
    lme_ready = 1,      // the command queue was found empty; identity of the last command run
    lme_cmdbeg = 2,     // a command begins
    lme_cmdend = 3,     // its executor returned
    lme_rdfail = 4,     // reading from the hardware failed
    lme_wrfail = 5,     // writing a command to the hardware failed
    lme_pingok = 6,     // the answer to ping: empty, or [xword_t identity, string_t text]
    lme_syncok = 7,     // the answer to sync: [xword_t, xword_t]
    lme_unkcmd = 8,     // an operation the device does not support
    lme_wedged = 9,     // hardware that stopped answering could not be brought back
    lme_cmdfail = 10,   // the command failed
    lme_cmdsucc = 11,   // the command succeeded
    lme_cmdcanc = 12,   // the command was cancelled
    lme_rlymodf = 13,   // the relay setting changed: [xword_t mask]
    lme_hookswt = 14,   // the hook switch changed: [bool1_t off hook]
    lme_unwedged = 15,  // hardware that stopped answering was brought back
};

// Device events (class 0): one bit each.
enum linedevevent_t : std::uint32_t {
    lde_eod = 0x1,  // a recording was stopped: [string_t data up to the end mark]
    lde_rgba = 0x2,
    lde_sits = 0x4,     // special information tone
    lde_ring = 0x8,     // ring: [xword_t rings so far]
    lde_busy = 0x10,    // busy tone
    lde_cedrb = 0x20,   // a caller-identification packet begins
    lde_cedrr = 0x40,   // one character of it: [string_t]
    lde_cedre = 0x80,   // its end: [string_t the packet]
    lde_dtmfb = 0x100,  // a DTMF tone begins
    lde_dtmfr = 0x200,  // a DTMF digit: [tone_t]
    lde_dtmfe = 0x400,  // the DTMF tone ends
    lde_dring = 0x800,
    lde_faxin = 0x1000,         // fax calling tone
    lde_faxans = 0x2000,        // answer tone
    lde_sorbxa = 0x4000,        // ringback timing: [xword_t 6 none came, 7 it stopped]
    lde_prehup = 0x8000,        // silence, presumed hang-up
    lde_preeom = 0x10000,       // quiet, presumed end of message
    lde_lcintr = 0x20000,       // loop-current interruption
    lde_lcpolr = 0x40000,       // loop-current polarity reversal
    lde_rxorun = 0x80000,       // receive buffer overrun
    lde_txurun = 0x100000,      // transmit buffer underrun
    lde_datain = 0x200000,      // data calling tone
    lde_lponhk = 0x400000,      // local phone on hook
    lde_xponhk = 0x800000,      // extension phone on hook
    lde_xpoffhk = 0x1000000,    // extension phone off hook
    lde_lpoffhk = 0x2000000,    // local phone off hook
    lde_dataans = 0x4000000,    // data answer tone
    lde_unknown = 0x8000000,    // a code the device does not know: [string_t the code]
    lde_dialtone = 0x10000000,  // dial tone
    lde_ringback = 0x20000000,  // ringback: [xword_t rings so far]
};

// Extension events (class 4): 0 or one bit.
enum lineextevent_t : std::uint32_t {
    lxe_bong = 0,
    lxe_cidcw = 1,
    lxe_callw = 2,
    lxe_tmark = 4,
    lxe_pktctl = 8,  // [xword_t]
    lxe_bautdd = 16,
    lxe_edttdd = 32,
    lxe_bhlcvd = 64,  // [xword_t]
    lxe_stutdt = 128,
    lxe_reorder = 256,
    lxe_v21ch2f = 512,
    lxe_castone = 1024,
    lxe_lostdata = 2048,
};

// Requests (class 2): a yes or no question, answered by a hint whose data
// is [bool1_t answer].
enum linereqevent_t : std::uint32_t { lre_yesno = 1 };

// What ping asks for and what its answer names.
enum lineident_t : std::uint32_t { lid_none = 0, lid_vendor = 1, lid_chipset = 2, lid_firmware = 3 };

// Selectors that the line only carries; the device gives them meaning.
enum linevol_t : std::uint32_t { lvo_microphone = 0, lvo_output = 1, lvo_transmit = 2, lvo_receive = 3 };
enum lineperiod_t : std::uint32_t {
    lpe_toneduration = 0,
    lpe_ringbackgone = 1,
    lpe_ringbacknever = 2,
    lpe_inactivity = 3,
    lpe_ringgap = 4,
    lpe_hintwait = 5,
    lpe_rbfirst = 6,
    lpe_rbend = 7,
    lpe_cmdpause = 8,
    lpe_droppause = 9,
};
enum linecodec_t : std::uint32_t { lco_adpcm4 = 0, lco_ima4 = 1, lco_linear8 = 2, lco_imaadpcm = 3, lco_adpcm2 = 4 };
enum lineconf_t : std::uint32_t { lcf_distinctring = 0, lcf_silence = 1, lcf_handsfree = 2 };
enum linefeature_t : std::uint32_t { lft_callerid = 0, lft_vcsd = 1 };

// ---- tones ---------------------------------------------------------------------

// One element of what a line sends or hears: a dual tone, a DTMF digit, a
// single tone or a stretch of silence, with its duration in milliseconds (0
// leaves the length to the device). A tone with no frequency is a silence,
// and a dual tone always has two.
class KVN_API tone_t : public object_t {
    KVN_ROOT_IDENTITY(tid_tone)

public:
    enum kind_t : std::uint32_t { dual = 0, digit = 1, single = 2, silence = 3 };

    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // A silence of duration 0.
    static tone_t const & sample();

    tone_t() noexcept { setsilence(0); }
    explicit tone_t(std::uint32_t duration) noexcept { setsilence(duration); }
    tone_t(std::uint32_t frequency, std::uint32_t duration) noexcept { setsingle(frequency, duration); }
    tone_t(std::uint32_t frequency1, std::uint32_t frequency2, std::uint32_t duration) noexcept {
        setdual(frequency1, frequency2, duration);
    }
    // The digit at index of text, with the text's character width. Raises
    // err_index when index is not a character of text.
    tone_t(string_t const & text, std::uint32_t index, std::uint32_t duration);
    tone_t(tone_t const & other) noexcept = default;
    tone_t & operator=(tone_t const & other) noexcept = default;
    virtual ~tone_t() = default;

    bool isdual() const noexcept { return kind_ == dual; }
    bool isdigit() const noexcept { return kind_ == digit; }
    bool issingle() const noexcept { return kind_ == single; }
    bool issilence() const noexcept { return kind_ == silence; }
    kind_t getkind() const noexcept { return kind_; }
    std::uint32_t getduration() const noexcept { return duration_; }
    // The first frequency (a digit's character code) and the second (a
    // digit's character width).
    void getparams(std::uint32_t & first, std::uint32_t & second) const noexcept {
        first = first_;
        second = second_;
    }

    void setsilence(std::uint32_t duration) noexcept;
    // A frequency of 0 makes a silence.
    void setsingle(std::uint32_t frequency, std::uint32_t duration) noexcept;
    // The code is not tested against the DTMF set.
    void setdigit(std::uint32_t code, std::uint32_t width, std::uint32_t duration) noexcept;
    // One frequency of 0 makes a single tone of the other.
    void setdual(std::uint32_t frequency1, std::uint32_t frequency2, std::uint32_t duration) noexcept;

    // Kind (dual < digit < single < silence), then the first and second
    // fields; the duration takes no part.
    bias_t comparewith(tone_t const & other) const noexcept;
    static bias_t compare(tone_t const & a, tone_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(tone_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(tone_t const & o) const noexcept { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    kind_t kind_ = silence;
    std::uint32_t duration_ = 0;
    std::uint32_t first_ = 0;
    std::uint32_t second_ = 0;
};

// ---- commands and events ----------------------------------------------------

// The identity of a command: its number (0 for none; a device numbers its
// commands from 1), a parameter word and the operation.
struct KVN_API linecmdi_t {
    ucard_t cmdno = 0;
    std::uint32_t param = 0;
    lineop_t op = lop_none;

    linecmdi_t() noexcept = default;
    linecmdi_t(ucard_t number, std::uint32_t word, lineop_t operation) noexcept
        : cmdno(number), param(word), op(operation) {}
    bool operator==(linecmdi_t const & o) const noexcept { return cmdno == o.cmdno && param == o.param && op == o.op; }
    bool operator!=(linecmdi_t const & o) const noexcept { return !(*this == o); }
};

// One line event: its code (by class a message code, a device-event bit, a
// request code or an extension code), its data, the identity of the command
// it belongs to (zero for none) and its class.
struct KVN_API lineevent_t {
    std::uint32_t code = 0;
    variant_t data;
    linecmdi_t cmd;
    lineevecl_t evclass = lec_device;

    lineevent_t() noexcept = default;
    lineevent_t(lineevecl_t cls, std::uint32_t c, linecmdi_t const & id, variant_t const & d)
        : code(c), data(d), cmd(id), evclass(cls) {}
};

// ---- the device ----------------------------------------------------------------

class linedev_t;
class lineapp_t;

// The abstract line device: a worker thread with three queues (the frame
// of devpump_t). Commands come in from any thread; the worker carries them
// out one at a time through the virtual executors that a subclass supplies,
// and posts what the hardware reports as events, which the line application
// fetches; the application answers the device's requests on the hint
// queue. The public
// operations never touch the hardware: each builds a numbered command and,
// by the type of the caller's result variable, only asks whether the device
// can do it (bool1_t), hands the command back unposted (variant_t) or posts
// it and gives its number (ucard_t); any other type answers false.
class KVN_API linedev_t : public devpump_t {
    KVN_IDENTITY(tid_linedev)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static linedev_t const & sample();
    static bias_t compare(linedev_t const & a, linedev_t const & b) noexcept { return a.comparewith(b); }

    linedev_t();
    linedev_t(std::uint32_t stacksize, std::uint32_t lineno);
    // Every field: the numbering goes on from the other's, the queues hold
    // copies of its items. The copy's worker is its own, not started.
    linedev_t(linedev_t const & other);
    linedev_t & operator=(linedev_t const & other);
    // Stops and joins a worker that still runs.
    ~linedev_t() noexcept(false) override;

    std::uint32_t getlineno() const noexcept { return getdevno(); }
    bias_t comparewith(linedev_t const & other) const noexcept { return pump_t::comparewith(other); }
    bool operator==(linedev_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(linedev_t const & o) const noexcept { return !comparewith(o).eq(); }

    // ---- the commands, one per operation of lineop_t ----
    bool ping(lineident_t id, lvalue_t const & result);
    bool sync(std::uint32_t echo, std::uint32_t delayms, lvalue_t const & result);
    bool resetrelay(std::uint32_t mask, lvalue_t const & result);
    bool queryrelay(lvalue_t const & result);
    bool resetevmask(std::uint32_t mask, lvalue_t const & result);
    bool queryevmask(lvalue_t const & result);
    bool resetfeature(linefeature_t feature, bool on, lvalue_t const & result);
    bool queryfeature(linefeature_t feature, lvalue_t const & result);
    bool resetperiod(lineperiod_t period, std::uint32_t value, lvalue_t const & result);
    bool queryperiod(lineperiod_t period, lvalue_t const & result);
    bool resetgain(linevol_t gain, std::uint32_t value, bool percent, lvalue_t const & result);
    bool querygain(linevol_t gain, lvalue_t const & result);
    bool resetcodec(linecodec_t codec, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3, lvalue_t const & result);
    bool querycodec(lvalue_t const & result);
    bool resetconf(lineconf_t conf, std::uint32_t a, std::uint32_t b, lvalue_t const & result);
    bool queryconf(lineconf_t conf, lvalue_t const & result);
    bool dropcall(lvalue_t const & result);
    bool hold(std::uint32_t mask, lvalue_t const & result);
    bool unhold(bool all, lvalue_t const & result);
    bool pickcall(std::uint32_t mask, lvalue_t const & result);
    bool acceptcall(std::uint32_t mask, lvalue_t const & result);
    bool makecall(std::uint32_t dialmask, std::uint32_t callmask, std::uint32_t flags, string_t const & number,
                  lvalue_t const & result);
    bool copyin(std::uint32_t count, lvalue_t const & result);
    bool copyout(string_t const & data, lvalue_t const & result);
    bool sendtone(tone_t const & tone, lvalue_t const & result);
    // A list of tone_t.
    bool sendtones(dlist_t const & tones, lvalue_t const & result);
    bool stop(bool abort, lvalue_t const & result);
    bool play(lvalue_t const & result);
    bool record(lvalue_t const & result);
    bool select(ucard_t const & call, lvalue_t const & result);
    bool selswap(ucard_t const & call, lvalue_t const & result);
    bool seldrop(ucard_t const & call, lvalue_t const & result);
    bool resetreg(std::uint32_t reg, std::uint32_t value, lvalue_t const & result);
    bool queryreg(std::uint32_t reg, lvalue_t const & result);
    bool flashcall(std::uint32_t time, lvalue_t const & result);
    bool dialcall(std::uint32_t dialmask, std::uint32_t callmask, std::uint32_t flags, string_t const & number,
                  lvalue_t const & result);

    // ---- the queues ----
    // Puts a well-formed command list on the command queue and gives its
    // number; a refused list (see isvalid) posts nothing and answers false.
    bool postcommand(variant_t const & command, ucard_t & number);
    // Only a request event is taken as a hint; anything else answers false.
    bool posthint(lineevent_t const & hint);
    // The oldest event; with nowait false it waits for one.
    bool fetchevent(lineevent_t & event, bool nowait);

    // ---- the list formats ----
    // A command list: ucard_t number, xword_t operation, xword_t word,
    // variant_t arguments.
    static variant_t makecommand(ucard_t number, lineop_t op, std::uint32_t word, variant_t const & args);
    // The number; the three outputs filled. Raises err_type (err_index)
    // for a list of the wrong shape.
    static ucard_t parsecommand(variant_t const & command, lineop_t & op, std::uint32_t & word, variant_t & args);
    // At least four elements of the four types, the operation not above 36.
    static bool isvalid(variant_t const & command, ucard_t & number);
    static lineevent_t makeevent(lineevecl_t cls, std::uint32_t code, linecmdi_t const & id);
    static lineevent_t makeevent(lineevecl_t cls, std::uint32_t code, linecmdi_t const & id, variant_t const & data);
    // An event list: xword_t code, variant_t data, ucard_t number, xword_t
    // word, xword_t operation, xword_t class. vnt2eve raises err_type for a
    // list of the wrong types.
    static bool eve2vnt(lineevent_t const & event, variant_t & list);
    static bool vnt2eve(variant_t const & list, lineevent_t & event);

    // ---- the device's own slots ----
    // Examines the hardware and hands back the device to use in this one's
    // place; false here.
    virtual bool probe(handle_t<linedev_t> & out) const;

protected:
    using pump_t::stop;

    // Closes the hardware after the worker loop; nothing here.
    virtual void linedevtini() {}
    // Opens the hardware before it; false ends the worker at once.
    virtual bool linedevinit() { return true; }
    // At the top of every loop turn; false ends the loop.
    virtual bool lineidleproc() { return true; }
    // How the worker waits when there is no command: until one comes, a
    // control is sent, or period passes. True.
    virtual bool linewaitproc(period_t const & period);
    // Whether the operation (with its word) is supported: true here.
    virtual bool linedevcap(lineop_t op, std::uint32_t word);
    // Carries out one command; false ends the loop. False here.
    virtual bool linedevproc(linecmdi_t const & id, variant_t const & args);

    bool postevent(lineevent_t const & event);
    bool fetchhint(lineevent_t & hint, bool nowait);
    bool fetchhint(lineevent_t & hint, period_t const & limit);
    // The command list with the next number.
    variant_t makecommand(lineop_t op, std::uint32_t word, variant_t const & args);
    // Ask the capability, then answer, hand back or post by result's type.
    bool makereply(lineop_t op, std::uint32_t word, variant_t const & args, lvalue_t const & result);

private:
    // The frame's slots: the line's own.
    bool workerinit() override { return linedevinit(); }
    void workertini() override { linedevtini(); }
    // The worker's turns: one command, or the wait when there is none.
    void workerloop() override;
    bool runcommand(variant_t const & command, linecmdi_t & current);
};

using linedev_p = handle_t<linedev_t>;

// ---- the application ---------------------------------------------------------------

// The application side of a line: bound to one device through a handle, it
// starts the device's worker, takes the events the worker posts and hands
// each to a virtual handler; it keeps the off-hook state, the relay mask and
// the identity texts that arrive as messages. A program drives a line by
// deriving from it and overriding handlers. Used by one thread.
class KVN_API lineapp_t : public object_t {
    KVN_ROOT_IDENTITY(tid_lineapp)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static lineapp_t const & sample();
    // The device handles alone.
    static bias_t compare(lineapp_t const & a, lineapp_t const & b) { return a.comparewith(b); }

    static constexpr std::uint32_t offhookflag = 0x1;
    // How long the default idle step waits for an event at most, in
    // milliseconds.
    static constexpr std::uint32_t idlewaitms = 100;

    lineapp_t() noexcept = default;
    explicit lineapp_t(linedev_p const & device) : device_(device) {}
    // The device handle is shared.
    lineapp_t(lineapp_t const & other) = default;
    lineapp_t & operator=(lineapp_t const & other) = default;
    // Releases the handle; the device is not stopped.
    virtual ~lineapp_t();

    bias_t comparewith(lineapp_t const & other) const { return device_.comparewith(other.device_); }
    bool operator==(lineapp_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(lineapp_t const & o) const { return !comparewith(o).eq(); }

    bool hasdevice() const noexcept { return device_.isnotnil(); }
    // The bound device, the one object every holder of its handle shares
    // (never a copy made on write: a device is a running worker); none: null
    // with quiet, else err_nilhdl (pointer) or err_nilread (handle).
    linedev_t * getdevptr(bool quiet);
    linedev_t const * getdevhdl(bool quiet) const;
    // Raises err_inuse when the bound device's worker has started.
    void setdevice(linedev_p const & device);

    bool getflags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    bool isoffhook() const noexcept { return getflags(offhookflag); }
    std::uint32_t getrelay() const noexcept { return relay_; }
    string_t const & getvendor() const noexcept { return vendor_; }
    string_t const & getchipset() const noexcept { return chipset_; }
    string_t const & getfirmware() const noexcept { return firmware_; }

    // Run events until one matches both masks (the device class, 0, never
    // does): true then. The timed forms answer false once the period has
    // passed, tested before each fetch; the last leaves the match in event.
    bool loopuntil(std::uint32_t classmask, std::uint32_t codemask);
    bool loopuntil(std::uint32_t classmask, std::uint32_t codemask, period_t const & period);
    bool loopuntil(std::uint32_t classmask, std::uint32_t codemask, period_t const & period, lineevent_t & event);

    // ---- the loop ----
    // Starts the worker, then events (or idle steps) until endexec.
    virtual bool execute();
    virtual bool step(bool nowait, lineevent_t & event);
    virtual bool step(bool nowait);
    // Between polls that found no event: waits for the next event, at most
    // idlewaitms, so that the loops never spin.
    virtual void doidle();
    virtual bool endexec() { return true; }
    virtual bool startexec();

    // ---- routing ----
    // By class; raises err_range for a class without a router.
    virtual bool dispatch(lineevent_t & event);
    // By code; raises err_range for a code without a handler.
    virtual bool ondevevent(lineevent_t & event);
    virtual bool onmsgevent(lineevent_t & event);
    virtual bool onreqevent(lineevent_t & event);
    virtual bool onextevent(lineevent_t & event);

    // ---- device events, in the order of the handler table ----
    virtual bool oneod(lineevent_t &) { return true; }
    virtual bool onrgba(lineevent_t &) { return true; }
    virtual bool onring(lineevent_t &) { return true; }
    virtual bool onbusy(lineevent_t &) { return true; }
    virtual bool onsits(lineevent_t &) { return true; }
    virtual bool oncedrb(lineevent_t &) { return true; }
    virtual bool oncedrr(lineevent_t &) { return true; }
    virtual bool oncedre(lineevent_t &) { return true; }
    virtual bool ondtmfb(lineevent_t &) { return true; }
    virtual bool ondtmfr(lineevent_t &) { return true; }
    virtual bool ondtmfe(lineevent_t &) { return true; }
    virtual bool ondring(lineevent_t &) { return true; }
    virtual bool onfaxin(lineevent_t &) { return true; }
    virtual bool onfaxans(lineevent_t &) { return true; }
    virtual bool onsorbxa(lineevent_t &) { return true; }
    virtual bool onprehup(lineevent_t &) { return true; }
    virtual bool onpreeom(lineevent_t &) { return true; }
    virtual bool onlcintr(lineevent_t &) { return true; }
    virtual bool onlcpolr(lineevent_t &) { return true; }
    virtual bool onrxorun(lineevent_t &) { return true; }
    virtual bool ontxurun(lineevent_t &) { return true; }
    virtual bool ondatain(lineevent_t &) { return true; }
    virtual bool onlponhk(lineevent_t &) { return true; }
    virtual bool onxponhk(lineevent_t &) { return true; }
    virtual bool onxpoffhk(lineevent_t &) { return true; }
    virtual bool onlpoffhk(lineevent_t &) { return true; }
    virtual bool ondataans(lineevent_t &) { return true; }
    virtual bool onunknown(lineevent_t &) { return true; }
    virtual bool ondialtone(lineevent_t &) { return true; }
    virtual bool onringback(lineevent_t &) { return true; }

    // ---- messages, message code c reaching the c-th ----
    virtual bool onmsgready(lineevent_t &) { return true; }
    virtual bool onmsgcmdbeg(lineevent_t & event) { return onmsgcmd(lcs_begin, event); }
    virtual bool onmsgcmdend(lineevent_t & event) { return onmsgcmd(lcs_end, event); }
    virtual bool onmsgrdfail(lineevent_t &) { return true; }
    virtual bool onmsgwrfail(lineevent_t &) { return true; }
    // Empty data: true. [xword_t identity, string_t text]: identity 1 is
    // kept as the vendor, 2 the chipset, 3 the firmware, any other nothing;
    // true. Other data: false, nothing kept.
    virtual bool onmsgpingok(lineevent_t & event);
    virtual bool onmsgsyncok(lineevent_t &) { return true; }
    virtual bool onmsgunkcmd(lineevent_t &) { return true; }
    virtual bool onmsgwedged(lineevent_t &) { return true; }
    virtual bool onmsgcmdfail(lineevent_t & event) { return onmsgcmd(lcs_fail, event); }
    virtual bool onmsgcmdsucc(lineevent_t & event) { return onmsgcmd(lcs_success, event); }
    virtual bool onmsgcmdcanc(lineevent_t & event) { return onmsgcmd(lcs_cancelled, event); }
    // [xword_t mask] becomes the relay; other data: false.
    virtual bool onmsgrlymodf(lineevent_t & event);
    // [bool1_t off hook] sets or clears the flag; other data: false.
    virtual bool onmsghookswt(lineevent_t & event);
    virtual bool onmsgunwedged(lineevent_t &) { return true; }

    // ---- requests: the default answer is no ----
    virtual bool onreqyesno(lineevent_t & event);

    // ---- extension events ----
    virtual bool onbong(lineevent_t &) { return true; }
    virtual bool oncidcw(lineevent_t &) { return true; }
    virtual bool oncallw(lineevent_t &) { return true; }
    virtual bool ontmark(lineevent_t &) { return true; }
    virtual bool onpktctl(lineevent_t &) { return true; }
    virtual bool onbautdd(lineevent_t &) { return true; }
    virtual bool onedttdd(lineevent_t &) { return true; }
    virtual bool onbhlcvd(lineevent_t &) { return true; }
    virtual bool onstutdt(lineevent_t &) { return true; }
    virtual bool onreorder(lineevent_t &) { return true; }
    virtual bool onv21ch2f(lineevent_t &) { return true; }
    virtual bool oncastone(lineevent_t &) { return true; }
    virtual bool onlostdata(lineevent_t &) { return true; }

    // ---- command states ----
    // By the event's operation; 0 or above 36 raises err_range.
    virtual bool onmsgcmd(lcmdstate_t state, lineevent_t & event);
    virtual bool onrstreg(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onrstgain(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onrstconf(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onrstcodec(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onrstrelay(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onrstevmask(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onrstperiod(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onrstfeature(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onqryreg(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onqrygain(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onqryconf(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onqrycodec(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onqryrelay(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onqryevmask(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onqryperiod(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onqryfeature(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onping(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onsync(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onstop(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onplay(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onhold(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onunhold(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onrecord(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool oncopyin(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onselect(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onselswap(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onseldrop(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool oncopyout(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onsendtone(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onsendtones(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool ondropcall(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onpickcall(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onmakecall(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool ondialcall(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onflashcall(lcmdstate_t, lineevent_t &) { return true; }
    virtual bool onacceptcall(lcmdstate_t, lineevent_t &) { return true; }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    void setflags(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }
    void setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept { flags_ = (flags_ | on) & ~off; }

private:
    std::uint32_t flags_ = 0;
    std::uint32_t relay_ = 0;
    string_t vendor_;
    string_t firmware_;
    string_t chipset_;
    linedev_p device_;
};

}  // namespace kvn
