// rphclient_t: the program's handle on one phone line. Locally every
// operation goes straight to the client's own controller; in remote mode
// the same operation goes to a phone-line service (rphsvr.h) as a numbered
// function, and the controller of that connection does the work. The static
// wrap and unwrap members pack the line records into lists for both sides.
#pragma once

#include <cstdint>

#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "adt/services/adtrpc.h"
#include "adt/system/adtatm.h"
#include "adt/system/adtlck.h"
#include "adt/types/adtstr.h"
#include "pholin.h"
#include "pholrec.h"
#include "vocdef.h"

namespace kvn {
class cgienv_t;
class config_t;
}  // namespace kvn

// The function codes of the phone-line RPC. The numbers are those of the wire.
enum rphfunc_t : std::uint32_t {
    rph_isready = 1,
    rph_isbcasting = 2,
    rph_islocalno = 3,
    rph_hassupdev = 4,
    rph_getrundemo = 5,
    rph_getvolume = 6,
    rph_getstate = 7,
    rph_getdevname = 8,
    rph_setdevinfo = 9,
    rph_setenv = 16,
    rph_stopphone = 17,
    rph_pausephone = 18,
    rph_resumephone = 19,
    rph_sendbcast = 20,
    rph_perform = 21,
    rph_performparams = 22,
    rph_onestep = 23,
    rph_polldev = 24,
    rph_doxform = 25,
    // Sent by the client, answered by no service.
    rph_startphone = 32,
    rph_restartphone = 33,
};

class VOCRA_API rphclient_t : public kvn::rpccli_t {
    KVN_IDENTITY(kvn::typeid_t(3038))

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static rphclient_t const & sample();
    static kvn::bias_t compare(rphclient_t const &, rphclient_t const &) noexcept { return kvn::bias_t(); }

    // The flags word's one bit.
    static constexpr std::uint32_t remotebit = 1;

    // Local, no stream, read time-out 300 seconds.
    rphclient_t();
    // The client part, the lock object and the flags; a fresh phone line.
    rphclient_t(rphclient_t const & other);
    // The client part, the lock object and the flags; the phone line stays.
    rphclient_t & operator=(rphclient_t const & other);
    ~rphclient_t() override;

    // ---- packing of the line records ----
    static kvn::union_t wrap(lcadata_t const & lca);
    static kvn::union_t wrap(telvol_t const & vol);
    static kvn::union_t wrap(litelca_t const & state);
    // Strict, in item order; false at the first item that does not read
    // (fields read before it keep their new values).
    static bool unwrap(kvn::union_t const & packed, lcadata_t & lca);
    static bool unwrap(kvn::union_t const & packed, telvol_t & vol);
    static bool unwrap(kvn::union_t const & packed, litelca_t & state);
    // Item i of a list that is itself a list, into packed: a union holding a
    // list, or the list as the item (as it arrives from the wire).
    static bool getnested(kvn::variant_t const & list, std::uint32_t i, kvn::union_t & packed);

    // ---- the phone line, by mode ----
    bool isready();
    bool isbcasting();
    bool islocalno(kvn::string_t const & number);
    bool hassupdev();
    bool getrundemo();
    telvol_t getvolume();
    litelca_t getstate();
    kvn::string_t getdevname();
    void setdevinfo(std::uint32_t count, kvn::vector_t const & phones);
    bool setenv(lcadata_t const & lca, kvn::cgienv_t const & form, bool scan);
    bool stopphone();
    bool startphone();
    bool pausephone();
    bool resumephone();
    bool restartphone();
    // The caller's number is not rewritten.
    bool broadcast(bool answerwait, kvn::string_t const & number, kvn::variant_t const & params);
    // The number becomes the transformed one, whether or not the rules took it.
    bool doxform(kvn::string_t & number, bool rules);
    // One step that does not wait for an event.
    void stroke();
    // Always true: the line is there to talk on.
    bool istalking() const noexcept { return true; }

    // ---- line operations ----
    bool setgain(kvn::variant_t const & params) { return perform1(kvn::lop_resetgain, params); }
    bool dropcall() { return perform1(kvn::lop_dropcall); }
    bool holdcall(kvn::variant_t const & params) { return perform1(kvn::lop_hold, params); }
    bool unholdcall() { return perform1(kvn::lop_unhold); }
    bool makecall(kvn::variant_t const & params) { return perform1(kvn::lop_makecall, params); }
    bool stopsound(kvn::variant_t const & params) { return perform1(kvn::lop_stop, params); }
    bool playsound(kvn::variant_t const & params) { return perform1(kvn::lop_play, params); }
    bool recordsound(kvn::variant_t const & params) { return perform1(kvn::lop_record, params); }
    bool flashcall(kvn::variant_t const & params) { return perform1(kvn::lop_flashcall, params); }
    bool dialcall(kvn::variant_t const & params) { return perform1(kvn::lop_dialcall, params); }

    // Powers the line down and up and points the client at the service of
    // the entry "rphcli" (items "service", "host", "port", "phrase"). False
    // when the entry is missing; the client ends local.
    bool powerup(kvn::config_t const & config);
    // Local: the phone line powers down. Remote: the stream disconnects.
    void powerdown();
    // True when the client ends in the mode asked for.
    bool setlocal(bool local);
    bool islocal() const noexcept { return !getflags(remotebit); }

    // The pass phrase used unless the installation names another.
    static kvn::string_t getstdphrase();

protected:
    bool perform1(kvn::lineop_t op);
    bool perform1(kvn::lineop_t op, kvn::variant_t const & params);
    void onestep(bool nowait);
    void polldev(std::uint32_t seconds);
    pholin_t & getphoneref() noexcept { return phone_; }
    pholin_t const & getphone() const noexcept { return phone_; }
    std::uint32_t getflags() const noexcept { return flags_.echo(); }
    bool getflags(std::uint32_t mask) const noexcept { return (flags_.echo() & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept;
    void setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept;
    bool lockmutex() noexcept { return lock_.awaitlock(); }
    bool unlockmutex() noexcept { return lock_.unlock(); }
    bool setcfg(kvn::config_t const & config);

    // ---- the remote twins; the caller holds the lock ----
    bool rbool(std::uint32_t code, kvn::rvalue_t const & arg);
    telvol_t rgetvolume();
    litelca_t rgetstate();
    kvn::string_t rgetdevname();
    bool rdoxform(kvn::string_t & number, bool rules);

private:
    template <class R, class F>
    R remote(R failed, F && call);

    kvn::mutex_t lock_;
    kvn::atomval_t flags_;
    pholin_t phone_;
};
