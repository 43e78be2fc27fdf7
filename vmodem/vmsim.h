// The voice-modem simulator: a modem that lives on the host side of a
// pseudo-terminal and answers the AT dialogue the line devices speak, so a
// serial port pointed at its port side (QORVTEL_COM<n> = portpath()) talks
// to it as to a real modem. It echoes and answers in verbose or numeric
// result codes, knows the identity queries of the generic modem and of the
// two chip families, the reset and settings lines, the S-registers, data
// and voice mode, and the voice settings (+VLS, +VEM, +VSM, gains, timers,
// distinctive ring, silence detection, caller ID). Its call side dials the
// pieces of a number as one number and plays the call progress scripted for
// it (ringback, answer, busy, special tones, hang-up, far-end DTMF), rings
// with caller ID, and carries voice both ways with DLE shielding: what it
// plays to the port (+VRX) at the compression method's rate, what it takes
// from it (+VTX) captured whole. Its clocks can be sped up. It keeps a byte-exact
// transcript of what it received and of what it sent, and it can misbehave
// on purpose: stay silent, answer ERROR, answer late, hang up the line.
//
// Everything the modem does runs on one thread of its own; the public
// operations may be called from any thread. A derived simulator extends
// the dialogue through the virtual command hooks (voice data, rings, call
// progress) and sends what the line hears with send() and sendcode().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvn {
class ptyhost_t;
class ttywake_t;
}  // namespace kvn

namespace vmsim {

// What a modem says of itself.
struct profile_t {
    std::string vendor;    // +GMI
    std::string model;     // +GMM
    std::string revision;  // +GMR
    // The answers to ATI<n>; a number without one answers ERROR.
    std::map<std::uint32_t, std::string> itexts;

    // A V.253 voice modem of no chip family the line devices know.
    static profile_t generic();
    // A Cirrus Logic "CL-MD5650": ATI22 the vendor, ATI3 the model.
    static profile_t cirrus();
    // An Intel "536EP": ATI2 the vendor, ATI3 the model.
    static profile_t intel();
};

// How the modem misbehaves on a command line.
enum class fault_t {
    silence,  // no echo, no answer: the line is taken and nothing comes back
    error,    // echo, then ERROR; the commands are not carried out
    late,     // echo, then the answer after delayms
    close,    // the line is hung up as soon as the command arrives
};

// A fault for the command lines that begin with match (every line when
// empty), for the next times lines (all of them when times is 0).
struct faultrule_t {
    std::string match;
    fault_t kind = fault_t::silence;
    std::uint32_t delayms = 0;
    std::uint32_t times = 0;
};

// The final result codes.
enum class result_t { ok, connect, ring, nocarrier, error, nodialtone, busy, noanswer, none };

// What the far end of a dialled number does, step by step: each step waits
// its time after the one before, then puts its shielded codes on the line.
struct script_t {
    struct step_t {
        std::uint32_t afterms;
        std::string codes;  // event code characters, each sent after a DLE
    };
    std::vector<step_t> steps;

    // count ringbacks, gapms apart, the first gapms after the step before.
    script_t & ringback(std::uint32_t count, std::uint32_t gapms);
    // The far end lifts its receiver: the ringback stops, nothing is sent.
    script_t & answer(std::uint32_t afterms);
    script_t & busy(std::uint32_t afterms);
    script_t & sits(std::uint32_t afterms);
    // The far end hangs up: the modem presumes the call over.
    script_t & hangup(std::uint32_t afterms);
    // The far end presses digits: each tone a begin code, the digit heard
    // three times while it lasts, and an end code.
    script_t & dtmf(std::string const & digits, std::uint32_t afterms);
};

class simmodem_t {
public:
    explicit simmodem_t(profile_t const & profile = profile_t::generic());
    simmodem_t(simmodem_t const &) = delete;
    simmodem_t & operator=(simmodem_t const &) = delete;
    // Stops the modem's thread and closes the line.
    virtual ~simmodem_t();

    // Makes the pseudo-terminal, holds its port side open (so the port's
    // users may come and go) and starts answering; false when the system
    // refuses or it runs already.
    bool start();
    // Stops answering and closes the line.
    void stop();
    // The path of the port side; empty before start and after the line is
    // closed.
    std::string portpath() const;

    // ---- what went over the line ----
    // Every byte received, as received.
    std::string received() const;
    // Every byte sent (echo, answers, codes).
    std::string sent() const;
    // The command lines received, each without its carriage return.
    std::vector<std::string> commandlines() const;
    // The dial strings of the D commands, in order.
    std::vector<std::string> dialled() const;
    // The whole numbers dialled: the pieces of D commands that ended their
    // line with ";" joined to the D command that completed them.
    std::vector<std::string> wholenumbers() const;
    void cleartranscript();
    // Waits at most ms until what was received holds text; true then.
    bool awaitreceived(std::string const & text, std::uint32_t ms) const;
    // Waits at most ms until what was sent holds text.
    bool awaitsent(std::string const & text, std::uint32_t ms) const;

    // ---- faults ----
    void addfault(faultrule_t const & rule);
    void clearfaults();
    // Hangs up the line now: the port's users read a hang-up.
    void closeline();
    // Waits at most ms until the line is hung up (by closeline or a fault).
    bool awaitclosed(std::uint32_t ms) const;

    // ---- what the line hears, sent at once ----
    void send(std::string const & bytes);
    // A shielded event code: DLE and the code.
    void sendcode(char code);

    // ---- the call side ----
    // Every time-out and pause of the call side (scripts, rings, the pace
    // of voice data) runs factor times faster; 1 is the real timing.
    void setspeedup(std::uint32_t factor);
    // The far end of number (a whole number, as wholenumbers() gives it).
    void setscript(std::string const & number, script_t const & script);
    // count rings gapms apart, starting now; with a caller-ID text, its
    // packet (shielded) follows the first ring.
    void ring(std::uint32_t count, std::uint32_t gapms, std::string const & callerid = std::string());
    // The bytes the modem plays to the port after +VRX (shielded on the
    // way); when they run out the line carries nothing until the stop.
    void setrecording(std::string const & bytes);
    // The voice bytes sent to the port so far in this voice receive, as
    // they were before shielding.
    std::string voicesent() const;
    // The voice bytes taken from the port since the last +VTX, unshielded,
    // and whether its end (DLE ETX) came; how many DLE CAN it met.
    std::string voicetaken() const;
    bool voicetxended() const;
    std::uint32_t voicecancels() const;
    // Waits at most ms until n voice bytes were sent in this voice receive.
    bool awaitvoicesent(std::size_t n, std::uint32_t ms) const;
    // Waits at most ms until the modem is back in command state.
    bool awaitcommandstate(std::uint32_t ms) const;

    // ---- the modem's state, as the dialogue left it ----
    std::uint32_t getsreg(std::uint32_t n) const;
    std::uint32_t getfclass() const;
    std::uint32_t getvls() const;
    bool getecho() const;
    bool getverbose() const;
    // The value last set by an extended command (+VGT, #VCSD ...), as
    // given; empty when never set.
    std::string getsetting(std::string const & name) const;

    static constexpr char DLE = 0x10;

protected:
    // ---- the dialogue, on the modem's thread, under its lock ----
    // One command of a command line. The kinds: '=' set, '?' read, 't' test
    // (=?), 'x' action. info receives information text, one line a line.
    virtual result_t extended(std::string const & name, char kind, std::string const & args,
                              std::vector<std::string> & info);
    // A dial string (without D, up to the ';' that ends it); stay tells
    // whether a ';' ended it (the modem stays in command state).
    virtual result_t dial(std::string const & number, bool stay, std::vector<std::string> & info);
    // The settings of a reset (Z) or of the factory (&F).
    virtual void reset();
    // Whether the modem takes command lines now (not in voice transmit or
    // receive).
    bool incommandstate() const { return voice_ == voice_t::none; }
    // The voice commands +VTX and +VRX; a voice command of another name
    // answers ERROR.
    result_t voicecommand(std::string const & name, char kind);

    // Puts bytes on the line, at once or after ms. Under the lock.
    void emit(std::string const & bytes);
    void emitafter(std::string const & bytes, std::uint32_t ms);
    // The words and digits of a result in the present mode.
    std::string resulttext(result_t r) const;
    std::string infotext(std::string const & text) const;

    profile_t profile_;
    std::uint32_t sregs_[256];
    std::uint32_t fclass_ = 0;
    std::uint32_t vls_ = 0;
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    std::map<std::string, std::string> settings_;
    mutable std::mutex lock_;

private:
    // What a byte due on the line belongs to: a voice receive's data and
    // a call's progress are dropped when they end.
    enum class duekind_t { plain, voice, call };
    struct due_t {
        std::uint64_t at;
        std::string bytes;
        duekind_t kind = duekind_t::plain;
        std::string raw;  // voice data before shielding
    };
    enum class voice_t { none, transmit, receive };

    void queue(std::string const & bytes, std::uint64_t ms, duekind_t kind, std::string const & raw = std::string());
    void dropdue(duekind_t kind);
    std::uint32_t scaled(std::uint64_t ms) const;
    // One byte from the port while voice flows.
    void voicebyte(char c);
    void endvoice();
    // A whole number dialled: its script starts.
    void numberdialled(std::string const & number);

    void run();
    void take(std::string const & bytes);
    void commandline(std::string const & line);
    // The commands of one line after "AT"; the final result.
    result_t execute(std::string const & body, std::vector<std::string> & info);
    result_t basic(char cmd, std::string const & body, std::size_t & at, std::vector<std::string> & info,
                   bool & resetdone);
    result_t sregister(std::string const & body, std::size_t & at, std::vector<std::string> & info);
    faultrule_t const * faultfor(std::string const & line);
    void writeout(std::string const & bytes);
    void flushdue();
    void hangup();

    std::unique_ptr<kvn::ptyhost_t> host_;
    std::unique_ptr<kvn::ttywake_t> wake_;
    std::thread thread_;
    bool stopping_ = false;
    // A hang-up asked from outside, carried out by the modem's thread.
    bool closing_ = false;
    // The last use of a rule that was used up.
    faultrule_t spent_;
    bool running_ = false;
    std::string port_;
    std::string line_;
    std::string received_;
    std::string sent_;
    std::vector<std::string> lines_;
    std::vector<std::string> dialled_;
    std::vector<std::string> numbers_;
    // The pieces of a number whose D commands ended in ";" so far.
    std::string pending_;
    std::map<std::string, script_t> scripts_;
    std::uint32_t speedup_ = 1;
    voice_t voice_ = voice_t::none;
    bool dleheld_ = false;
    std::string recording_;
    std::string voicesent_;
    std::string voicetaken_;
    bool txended_ = false;
    std::uint32_t cancels_ = 0;
    std::vector<faultrule_t> faults_;
    std::vector<due_t> due_;
    mutable std::condition_variable changed_;
};

}  // namespace vmsim
