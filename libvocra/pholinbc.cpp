// The broadcast of pholin_t: one recorded message played to one called
// party with nobody at the computer. The line dials, listens to the call
// until the modem presumes it answered, plays the message with its loops and
// hangs up when the message ran out or the call failed, was busy, rang out
// or was hung up. Everything after the start is driven by the device's
// events on the thread that steps the line.
#include "adt/types/adterr.h"
#include "pholin.h"
#include "pholitem.h"

using namespace kvn;
using kvn::pholitem::tryword;
using kvn::pholitem::wordat;

namespace {

constexpr std::uint32_t allevents = 0xFFFFFFFFu;
// The relay setting of the broadcast call, while dialling and once it stands.
constexpr std::uint32_t relaybcast = 5;
// How long ending a broadcast polls the line, in seconds.
constexpr std::uint32_t endpollsecs = 10;
// The most ring-backs a broadcast call waits through.
constexpr std::uint32_t mostringbacks = 7;
// How the broadcast listens: linear 8-bit audio at 8000 samples a second.
constexpr std::uint32_t listenrate = 8000;
// The transmit gain of the message, in percent.
constexpr std::uint32_t bcastgain = 100;
// The values of the presumed-answer event that start the message: no
// ring-back came at all, or the ring-back stopped.
constexpr std::uint32_t answernever = 6, answergone = 7;

std::uint32_t firstword(lineevent_t const & event) {
    std::uint32_t value = 0;
    return tryword(event.data, 0, value) ? value : 0;
}

}  // namespace

// ---- start and end ---------------------------------------------------------------------------

bool pholin_t::sendbcast(bool answerwait, string_t & number, variant_t const & list) {
    if (getrundemo()) number = getdemophone();
    if (!resetparams(list)) return false;
    if (!doxform(number, true)) return false;
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return false;
    std::uint32_t const silence1 = wordat(params, 5), silence2 = wordat(params, 6), timer = wordat(params, 8);
    endbcast();
    lvalue_t const result(lastcmdno);
    device->resetevmask(allevents, result);
    device->resetconf(lcf_handsfree, 0, 0, result);
    device->resetperiod(lpe_rbend, timer, result);
    device->resetperiod(lpe_rbfirst, timer, result);
    device->resetconf(lcf_silence, silence1, silence2, result);
    setflags(plf_bcasting, true);
    setflags(plf_answerwait, answerwait);
    std::uint32_t const mask = getrelaymask(relaybcast);
    if (device->makecall(mask, mask, 0, number, result)) return true;
    setflags(plf_bcasting, false);
    return false;
}

void pholin_t::endbcast() {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return;
    lvalue_t const result(lastcmdno);
    device->stop(true, result);
    device->dropcall(result);
    device->dropcall(result);
    polldev(endpollsecs);
    setflags(plf_bcasting, false);
}

// ---- listening and playing ------------------------------------------------------------------------

void pholin_t::waitbcast() {
    if (getflags(plf_bcastlisten)) return;
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return;
    std::uint32_t silence1 = 0, silence2 = 0, timer = 0;
    if (!tryword(params, 5, silence1) || !tryword(params, 6, silence2) || !tryword(params, 8, timer)) {
        setflags(plf_bcastlisten, false);
        return;
    }
    lvalue_t const result(lastcmdno);
    device->resetperiod(lpe_ringbackgone, timer, result);
    device->resetperiod(lpe_ringbacknever, timer, result);
    device->resetconf(lcf_silence, silence1, silence2, result);
    bool const listening = device->resetcodec(lco_linear8, listenrate, 0, 0, result) &&
                           device->resetevmask(allevents, result) && device->record(result);
    setflags(plf_bcastlisten, listening);
}

void pholin_t::playbcast() {
    if (getflags(plf_bcastplay)) return;
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return;
    std::uint32_t codec[4] = {};
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (!tryword(params, 1 + i, codec[i])) {
            setflags(plf_bcastplay, false);
            return;
        }
    }
    lvalue_t const result(lastcmdno);
    bool const playing = device->stop(true, result) &&
                         device->resetcodec(linecodec_t(codec[0]), codec[1], codec[2], codec[3], result) &&
                         device->resetgain(lvo_transmit, bcastgain, true, result) && device->play(result);
    setflags(plf_bcastplay, playing);
}

// ---- the broadcast's events ------------------------------------------------------------------------

bool pholin_t::onsorbxa(lineevent_t & event) {
    if (!isbcasting() || !getflags(plf_answerwait)) return true;
    std::uint32_t const why = firstword(event);
    if (why == answernever || why == answergone) playbcast();
    return true;
}

bool pholin_t::onrbga(lineevent_t &) {
    if (isbcasting()) playbcast();
    return true;
}

bool pholin_t::onring(lineevent_t &) {
    if (isbcasting()) endbcast();
    return true;
}

bool pholin_t::onbusy(lineevent_t &) {
    if (isbcasting()) endbcast();
    return true;
}

bool pholin_t::onringback(lineevent_t & event) {
    if (isbcasting() && firstword(event) > mostringbacks) endbcast();
    return true;
}
