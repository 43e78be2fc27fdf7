// pholin_t: one telephone line driven through one voice modem on behalf of
// one user. It finds a modem on the serial ports and claims that port for
// the process, keeps the user's dialling settings with the calling-area data
// of the user's own number, turns numbers into dial strings, carries out the
// line operations (calling, hanging up, holding, playing, recording), runs
// audio broadcasts and reports the line's name, state and volumes. It starts
// no thread: the modem's line device has its worker, and the line fetches
// that device's events and handles them on the thread that steps it
// (onestep, polldev). The phone-line server owns one per client connection.
#pragma once

#include <cstdint>

#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtstm.h"
#include "adt/types/adtstr.h"
#include "cti/ctildv.h"
#include "pholrec.h"
#include "vocdef.h"

namespace kvn {
class cgienv_t;
class file_t;
class path_t;
class vmodem_t;
}  // namespace kvn

// The library's version text.
VOCRA_API char const * vocraversion();

class VOCRA_API pholin_t : public kvn::lineapp_t {
    KVN_IDENTITY(3035)

public:
    // The bits of the line's own flag word. doreset clears the low 16 bits;
    // the high ones survive it.
    enum flag_t : std::uint32_t {
        plf_idle = 0x1,            // the last step fetched no event
        plf_ready = 0x2,           // the device reported ready after identification
        plf_bcasting = 0x8,        // a broadcast is running
        plf_loopsdone = 0x10,      // the playback loops are used up
        plf_bcastlisten = 0x20,    // the broadcast call is being listened to
        plf_bcastplay = 0x40,      // the broadcast message is playing
        plf_answerwait = 0x80,     // play the broadcast message only on a presumed answer
        plf_lowbits = 0xffff,      // what doreset clears
        plf_identified = 0x10000,  // the identity queries were sent
        plf_paused = 0x20000,      // the line is paused
        plf_scanned = 0x40000,     // a port scan was made
        plf_supdev = 0x80000,      // the scan bound a modem
    };

    // The operations of the process-wide port claims (devicectl).
    enum portop_t : std::uint32_t { pco_claim = 0, pco_release = 1 };

    static constexpr std::uint32_t noport = 0xffffffffu;
    static constexpr std::uint64_t nocall = ~std::uint64_t(0);
    static constexpr std::uint32_t defdevcount = 4;
    // The relay setting of calls once the dialling settings are taken.
    static constexpr std::uint32_t callrelay = 7;
    // How long a scan, and the identification on ready, poll the line.
    static constexpr std::uint32_t scanpollsecs = 40;

    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // A process-wide default instance, built on first use.
    static pholin_t const & sample();
    // The two lines' device handles, as ref_t values.
    static kvn::bias_t compare(pholin_t const & a, pholin_t const & b) { return a.comparewith(b); }

    pholin_t();
    // Every member after lineapp_t's copy, which shares the device handle.
    pholin_t(pholin_t const & other);
    pholin_t & operator=(pholin_t const & other);
    // Neither stops the device nor releases its port: owners call powerdown
    // or stopphone first.
    ~pholin_t() override;

    kvn::bias_t comparewith(pholin_t const & other) const { return lineapp_t::comparewith(other); }
    bool operator==(pholin_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(pholin_t const & o) const { return !comparewith(o).eq(); }
    bool serialize(kvn::packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(kvn::packetbuf_t const &, std::uint32_t &) noexcept { return false; }
    bool powerup() { return true; }

    // ---- settings ----
    // Takes the dialling settings of form and the calling-area data lca,
    // and with scan looks for a modem on the ports; true. A port claimed by
    // an earlier scan of this line is not released (call powerdown first):
    // when the new scan binds another modem while the earlier device's
    // worker runs, lineapp_t::setdevice raises err_inuse.
    bool setenv(lcadata_t const & lca, kvn::cgienv_t const & form, bool scan);
    // The demonstration phone numbers (string_t elements) and the number of
    // ports a scan tries (0 to count - 1).
    void setdevinfo(std::uint32_t count, kvn::vector_t const & phones);
    bool getrundemo() const { return !demophones.isempty(); }

    // ---- the device worker ----
    // False without a device; clears paused, then the worker's answer.
    bool startphone();
    // False without a device or when the worker refuses to stop; else waits
    // for its thread. Clears paused.
    bool stopphone();
    // Hangs up and blocks the operations until resumed; false without a
    // device.
    bool pausephone();
    bool resumephone();
    bool restartphone();
    // stopphone, then the port is released; true.
    bool powerdown();

    // ---- stepping ----
    // One event of the device to its handler; with nowait the step returns
    // at once when none is queued, else it waits for one. Nothing without a
    // device.
    void onestep(bool nowait) { dostep(nowait); }
    // Steps until the line is ready (isready) or seconds have passed. Between
    // steps that found nothing it waits on the device's event queue, at most
    // until the time is up, so it never spins.
    void polldev(std::uint32_t seconds);

    bool isready() const noexcept { return getflagsand(plf_ready | plf_idle); }
    bool hassupdev() const noexcept { return getflags(plf_supdev); }
    bool isbcasting() const noexcept { return getflags(plf_bcasting); }

    // ---- what the line reports ----
    // The volumes, held recomputed: holdrelay is not 0 and is the device's
    // current relay mask.
    telvol_t getvolume() const;
    litelca_t const & getstate() const noexcept { return linestate; }
    // "NO LINE" without a modem; else "LINE #<port> | <chipset> | <firmware>
    // | <vendor>".
    kvn::string_t getdevname() const;

    // ---- dialling rules ----
    // Whether number (used as it is, not cleaned) is local: fewer than 6
    // characters, or its first two triples are an exchange of the calling
    // area.
    bool islocalno(kvn::string_t const & number) const;
    // Rewrites number in place into its dial string; with rules the local and
    // long-distance rules apply. False when they refuse the call; number then
    // holds the cleaned number.
    bool doxform(kvn::string_t & number, bool rules) const;
    // The dial string with the calling-card PIN blanked out ("****"), for
    // every text that goes to a log or a page.
    kvn::string_t maskdial(kvn::string_t const & dial) const;

    // ---- line operations and broadcast ----
    bool perform(kvn::lineop_t op);
    bool perform(kvn::lineop_t op, kvn::variant_t const & params);
    // Places one broadcast call; number is rewritten into its dial string
    // (or replaced by a demonstration number). True when the call was placed.
    bool sendbcast(bool answerwait, kvn::string_t & number, kvn::variant_t const & params);

    // ---- the user's media folder ----
    // Recordings are written only here: the environment folder followed by
    // "media". False when the environment folder cannot be worked out.
    static bool getmediapath(kvn::path_t & path);
    // The file a caller's recording path names: a single name (no
    // separator, not "." or "..", no control character), or a path whose
    // folder is the media folder itself and whose last element is such a
    // name. False for anything else, file unchanged.
    static bool getmediafile(kvn::string_t const & given, kvn::file_t & file);

    // ---- the handlers ----
    // Ready and idle.
    bool endexec() override { return isready(); }
    // Stale events (of commands posted before the current operation) reach
    // no handler.
    bool dispatch(kvn::lineevent_t & event) override;
    bool onmsgcmd(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;
    // The first ready message sends the identity queries and polls; every
    // one sets ready.
    bool onmsgready(kvn::lineevent_t & event) override;
    // Says yes to the questions about makecall and dialcall; no answer to the
    // others.
    bool onreqyesno(kvn::lineevent_t & event) override;
    // A gain change that succeeded stores the new value by selector.
    bool onrstgain(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;

    // The line operations' command handlers.
    bool onplay(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;
    bool onhold(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;
    bool onrecord(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;
    bool oncopyin(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;
    bool oncopyout(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;
    bool ondropcall(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;
    bool onmakecall(kvn::lcmdstate_t state, kvn::lineevent_t & event) override;
    // The device events that end playing or recording.
    bool onprehup(kvn::lineevent_t & event) override;
    bool onpreeom(kvn::lineevent_t & event) override;
    bool ontxurun(kvn::lineevent_t & event) override;
    // The broadcast's device events.
    bool onring(kvn::lineevent_t & event) override;
    bool onbusy(kvn::lineevent_t & event) override;
    bool onsorbxa(kvn::lineevent_t & event) override;
    bool onringback(kvn::lineevent_t & event) override;
    // Plays the broadcast message while a broadcast runs; the dispatch never
    // calls it. True.
    virtual bool onrbga(kvn::lineevent_t & event);

protected:
    void initialize();
    // Tries ports 0 to devcount - 1 when scan; port becomes the bound one,
    // all ones for none.
    void scandevice(bool scan, std::uint32_t & port);
    // Claims (pco_claim) or releases (pco_release) port for the process,
    // under the process-wide lock: true only when the port set changed. The
    // set is built on first use with this line's devcount and keeps its
    // size. Any other operation answers false.
    bool devicectl(std::uint32_t op, std::uint32_t port);
    // Any (all) of the bits of mask in the line's own flags; these hide
    // lineapp_t's of the same names.
    bool getflags(std::uint32_t mask) const noexcept { return (flags & mask) != 0; }
    bool getflagsand(std::uint32_t mask) const noexcept { return (flags & mask) == mask; }
    void setflags(std::uint32_t mask, bool on) noexcept { flags = on ? (flags | mask) : (flags & ~mask); }
    std::uint32_t getttydevno() const noexcept { return linestate.ttydevno; }
    std::uint32_t gethoverelay() const noexcept { return linestate.hoverelay; }
    // The relay mask of relay setting n (0 to 16) of the voice modem; 0 for
    // any other n.
    static std::uint32_t getrelaymask(std::uint32_t n) noexcept;
    // The next demonstration number of the process-wide rotation; empty
    // when there are none, or the element there is no string_t.
    kvn::string_t getdemophone() const;
    void setparams(kvn::variant_t const & list) { params = list; }
    // The preamble of every operation: false when not scanned, without a
    // device, paused, or when the stopped worker cannot be started.
    bool resetparams(kvn::variant_t const & list);
    // Drains the device's command, event and hint queues and clears the low
    // flag bits.
    void doreset();
    void dostep(bool nowait);
    bool playrecd(kvn::linedev_t & device, kvn::lineop_t op);
    bool openstream(kvn::linedev_t & device);
    bool writestream(kvn::linedev_t & device, kvn::lineevent_t const & event);
    void closestream();
    void endbcast();
    void waitbcast();
    void playbcast();
    // Called on each modem the line builds or binds, before its worker
    // starts; nothing here. A derived line may tune the modem's clocks.
    virtual void prepmodem(kvn::vmodem_t & modem) { (void)modem; }

    std::uint32_t flags = 0;
    // Every command the line posts names this as its result place, so it
    // holds the number of the command posted last.
    kvn::ucard_t lastcmdno = 0;
    // lastcmdno when the current operation started: events of commands at
    // or below it are dropped.
    kvn::ucard_t basecmdno = 0;
    kvn::ucard_t callid = nocall;
    std::uint32_t holdrelay = 0;
    std::uint32_t devcount = defdevcount;
    kvn::vector_t demophones;
    kvn::streak_t recstream;
    telvol_t volume{};
    litelca_t linestate;
    kvn::variant_t params;
    bool usebuddy = false;
    kvn::string_t pincode;
    kvn::string_t accessno;

private:
    // While the identity queries are answered: the number of the last one.
    // A ready message of an earlier command does not end that poll.
    kvn::ucard_t identcmdno = 0;
};

using pholin_p = kvn::handle_t<pholin_t>;
