// The wave audio devices: the abstract wave device (wavedev_t), a worker
// thread with the same three queues as the line device that carries out
// numbered wave commands through virtual executors, and the sound device
// (sounddev_t), which carries them out on the wave bodies of the system
// layer and reports each recording or playback buffer once its device is
// done with it. Commands and events travel as variant_t lists of a fixed
// layout; formats, capabilities, positions and device identities have list
// forms of their own.
#pragma once

#include <atomic>
#include <vector>

#include "adt/containers/adtvnt.h"
#include "adt/system/adtwav.h"
#include "cti/ctidvp.h"

namespace kvn {

// The operations: one number per command. 11 and 12 are none of the
// public interface's; 22 and above are no operations.
enum waveop_t : std::uint32_t {
    wop_none = 0,
    wop_ping = 1,
    wop_sync = 2,
    wop_open = 3,
    wop_close = 4,
    wop_copyin = 5,
    wop_copyout = 6,
    wop_stopio = 7,
    wop_startio = 8,
    wop_resetio = 9,
    wop_breakio = 10,
    wop_querycap = 13,
    wop_querypos = 14,
    wop_queryvol = 15,
    wop_querydevices = 16,
    wop_queryrate = 17,
    wop_querypitch = 18,
    wop_updatevol = 19,
    wop_updaterate = 20,
    wop_updatepitch = 21,
    wop_count = 22,
};

// The one class of wave events.
enum waveevecl_t : std::uint32_t { wec_message = 0 };

// Message codes.
enum wavemsgevent_t : std::uint32_t {
    wme_ready = 1,    // the command queue was found empty
    wme_cmdbeg = 2,   // a command begins
    wme_cmdend = 3,   // its executor returned
    wme_pingok = 4,   // the answer to ping: its argument list
    wme_syncok = 5,   // the answer to sync: [xword_t echo, xword_t delay]
    wme_unkcmd = 6,   // an operation the device does not support
    wme_cmdfail = 7,  // the command failed
    wme_cmdsucc = 8,  // the command succeeded (a copy: its buffer is done)
    wme_cmdcanc = 9,  // the command was cancelled
};

// One wave event: its code, data, the command it belongs to (number, word,
// operation and device) and its class.
struct KVN_API waveevent_t {
    std::uint32_t code = 0;
    variant_t data;
    wavecmd_t cmd;
    waveevecl_t evclass = wec_message;

    waveevent_t() noexcept = default;
    waveevent_t(waveevecl_t cls, std::uint32_t c, wavecmd_t const & id, variant_t const & d)
        : code(c), data(d), cmd(id), evclass(cls) {}
};

// The abstract wave device, on the worker frame of devpump_t. The public
// operations never touch a device: each builds a numbered command and, by
// the type of the caller's result variable, only asks whether the device
// can do it (bool1_t), hands the command back unposted (variant_t) or posts
// it and gives its number (ucard_t); any other type answers false.
class KVN_API wavedev_t : public devpump_t {
    KVN_IDENTITY(tid_wavedev)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static wavedev_t const & sample();
    static bias_t compare(wavedev_t const & a, wavedev_t const & b) noexcept { return a.comparewith(b); }

    wavedev_t();
    wavedev_t(std::uint32_t stacksize, std::uint32_t waveno);
    // Every field; the copy's worker is its own, not started.
    wavedev_t(wavedev_t const & other);
    wavedev_t & operator=(wavedev_t const & other);
    // Stops and joins a worker that still runs.
    ~wavedev_t() noexcept(false) override;

    std::uint32_t getwaveno() const noexcept { return getdevno(); }
    bias_t comparewith(wavedev_t const & other) const noexcept { return pump_t::comparewith(other); }
    bool operator==(wavedev_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(wavedev_t const & o) const noexcept { return !comparewith(o).eq(); }

    // ---- the commands, one per operation of waveop_t ----
    bool ping(std::uint32_t echo, lvalue_t const & result);
    bool sync(std::uint32_t echo, std::uint32_t delayms, lvalue_t const & result);
    bool open(std::uint32_t mode, waveformat_t const & format, waveid_t const & device, lvalue_t const & result);
    bool close(waveid_t const & device, lvalue_t const & result);
    bool copyin(std::uint32_t size, waveid_t const & device, lvalue_t const & result);
    bool copyout(std::uint32_t loops, buffer_t const & data, waveid_t const & device, lvalue_t const & result);
    bool stopio(waveid_t const & device, lvalue_t const & result);
    bool startio(waveid_t const & device, lvalue_t const & result);
    bool resetio(waveid_t const & device, lvalue_t const & result);
    bool breakio(waveid_t const & device, lvalue_t const & result);
    bool querycap(waveid_t const & device, lvalue_t const & result);
    bool querypos(waveid_t const & device, lvalue_t const & result);
    bool queryvol(std::uint32_t channel, waveid_t const & device, lvalue_t const & result);
    bool querydevices(wavetype_t type, lvalue_t const & result);
    bool queryrate(waveid_t const & device, lvalue_t const & result);
    bool querypitch(waveid_t const & device, lvalue_t const & result);
    bool updatevol(std::uint32_t channel, std::uint32_t value, waveid_t const & device, lvalue_t const & result);
    bool updaterate(std::uint32_t value, waveid_t const & device, lvalue_t const & result);
    bool updatepitch(std::uint32_t value, waveid_t const & device, lvalue_t const & result);

    // ---- the queues ----
    // Puts a well-formed command list on the command queue and gives its
    // number; a refused list (see isvalid) posts nothing and answers false.
    bool postcommand(variant_t const & command, ucard_t & number);
    // The oldest event; with nowait false it waits for one.
    bool fetchevent(waveevent_t & event, bool nowait);

    // ---- the list formats ----
    // A command list: ucard_t number, xword_t operation, xword_t word,
    // variant_t device, variant_t arguments.
    static variant_t makecommand(ucard_t number, waveop_t op, std::uint32_t word, waveid_t const & device,
                                 variant_t const & args);
    // The number; the outputs filled. Raises the wrong-type error for a
    // list of the wrong shape.
    static ucard_t parsecommand(variant_t const & command, waveop_t & op, std::uint32_t & word, waveid_t & device,
                                variant_t & args);
    // At least five elements of the five types, the operation not above 21.
    static bool isvalid(variant_t const & command, ucard_t & number);
    static waveevent_t makeevent(std::uint32_t code, wavecmd_t const & id);
    static waveevent_t makeevent(std::uint32_t code, wavecmd_t const & id, variant_t const & data);

    // Records to lists answer true, but pos2vnt raises err_range for a
    // kind outside 1 to 6 and cap2vnt for a device type outside 0 to 2.
    // Lists to records answer false at the first element of the wrong type
    // (with the same raises); vnt2dev and vnt2eve raise the wrong-type
    // error instead. An event list does not carry the device: vnt2eve keeps
    // the device that event held.
    static bool pos2vnt(wavepos_t const & pos, variant_t & list);
    static bool vnt2pos(variant_t const & list, wavepos_t & pos);
    static bool cap2vnt(wavecap_t const & cap, variant_t & list);
    static bool vnt2cap(variant_t const & list, wavecap_t & cap);
    static bool fmt2vnt(waveformat_t const & format, variant_t & list);
    static bool vnt2fmt(variant_t const & list, waveformat_t & format);
    static bool dev2vnt(waveid_t const & device, variant_t & list);
    static bool vnt2dev(variant_t const & list, waveid_t & device);
    static bool eve2vnt(waveevent_t const & event, variant_t & list);
    static bool vnt2eve(variant_t const & list, waveevent_t & event);

protected:
    using pump_t::stop;

    // Closes the devices after the worker loop; nothing here.
    virtual void wavedevtini() {}
    // Opens them before it; false ends the worker at once.
    virtual bool wavedevinit() { return true; }
    // At the top of every loop turn; false ends the loop.
    virtual bool waveidleproc() { return true; }
    // How long the worker may sleep when it finds no command, in
    // milliseconds; a command or a control ends the sleep at once.
    virtual std::uint32_t waveidlewait() { return idletimeoutms; }
    // Whether the operation (with its word) is supported: true here.
    virtual bool wavedevcheck(waveop_t op, std::uint32_t word);
    // Carries out one command; false ends the loop. False here.
    virtual bool wavedevproc(wavecmd_t const & id, variant_t const & args);

    bool postevent(waveevent_t const & event);
    bool fetchhint(waveevent_t & hint, bool nowait);
    variant_t makecommand(waveop_t op, std::uint32_t word, waveid_t const & device, variant_t const & args);
    // Ask wavedevcheck, then answer, hand back or post by result's type.
    bool makereply(waveop_t op, std::uint32_t word, variant_t const & args, waveid_t const & device,
                   lvalue_t const & result);

private:
    // The frame's slots: the wave device's own.
    bool workerinit() override { return wavedevinit(); }
    void workertini() override { wavedevtini(); }
    void workerloop() override;
    bool runcommand(variant_t const & command, wavecmd_t & current);
};

// The wave device on the system layer's wave bodies. Only its worker runs
// the executors and the pending list.
class KVN_API sounddev_t : public wavedev_t {
    KVN_IDENTITY(tid_sounddev)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static sounddev_t const & sample();

    static constexpr std::uint32_t quitflag = 0x1;
    // While buffers are out, how often the worker looks whether one is
    // done, in milliseconds.
    static constexpr std::uint32_t pendingpollms = 1;
    // How long the end of the worker waits by default for outstanding
    // buffers before it resets their devices, in milliseconds.
    static constexpr std::uint32_t tinilimitms = 5000;

    sounddev_t();
    sounddev_t(std::uint32_t stacksize, std::uint32_t waveno);
    // The copy has no pending buffers: they belong to the other's worker.
    sounddev_t(sounddev_t const & other);
    sounddev_t & operator=(sounddev_t const & other);
    ~sounddev_t() noexcept(false) override;

    bool getquit() const noexcept { return getflags(quitflag); }
    bool getflags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    // The number of buffers handed to devices and not yet taken back.
    std::uint32_t countpending() const noexcept { return pendcount_.load(); }
    // The bound on the end's wait for outstanding buffers; set it before
    // the worker starts.
    std::uint32_t gettinilimit() const noexcept { return tinilimit_; }
    void settinilimit(std::uint32_t ms) noexcept { tinilimit_ = ms; }

protected:
    void setquit(bool on) noexcept { setflags(quitflag, on); }
    void setflags(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }
    void setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept { flags_ = (flags_ | on) & ~off; }

    void wavedevtini() override;
    bool waveidleproc() override;
    std::uint32_t waveidlewait() override;
    bool wavedevproc(wavecmd_t const & id, variant_t const & args) override;

    std::uint32_t getwordparam(std::uint32_t i) const;
    buffer_t getbufparam(std::uint32_t i) const;
    variant_t getvntparam(std::uint32_t i) const;

    bool postmsgevent(std::uint32_t code);
    bool postmsgevent(std::uint32_t code, variant_t const & data);
    bool postmsgevent(wavecmd_t const & id, std::uint32_t code);
    bool postmsgevent(wavecmd_t const & id, std::uint32_t code, variant_t const & data);
    bool postsuccess() { return postmsgevent(wme_cmdsucc); }
    bool postsuccess(variant_t const & data) { return postmsgevent(wme_cmdsucc, data); }
    bool postfailure() { return postmsgevent(wme_cmdfail); }
    bool postcancell() { return postmsgevent(wme_cmdcanc); }
    bool dounsupported() { return postmsgevent(wme_unkcmd); }
    void dosleep(std::uint32_t ms);

    void enlist(waveblock_t * block, waveid_t const & device);
    void delist();

    void doping();
    void dosync();
    void doopen();
    void doclose();
    void docopyin();
    void docopyout();
    void dostopio();
    void dostartio();
    void doresetio();
    void dobreakio();
    void doquerycap();
    void doquerypos();
    void doqueryvol();
    void doquerydevs();
    void doqueryrate();
    void doquerypitch();
    void doupdatevol();
    void doupdaterate();
    void doupdatepitch();

private:
    // Posts 8 (with data) when ok, else 7.
    bool outcome(bool ok, variant_t const & data = variant_t());
    // The device of the current command.
    waveid_t const & device() const noexcept { return current_.id; }

    variant_t args_;
    wavecmd_t current_;
    std::uint32_t flags_ = 0;
    std::uint32_t tinilimit_ = tinilimitms;
    // Frees the blocks of the pending list that are done, without a message.
    void reclaimdone();

    // A buffer handed over and the device it went to.
    struct pendbuf_t {
        waveblock_t * block = nullptr;
        waveid_t device;
    };
    // The buffers handed over, in order; the cursor goes round them.
    std::vector<pendbuf_t> pending_;
    std::size_t cursor_ = 0;
    std::atomic<std::uint32_t> pendcount_{0};
};

}  // namespace kvn
