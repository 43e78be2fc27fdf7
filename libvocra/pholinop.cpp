// The line operations of pholin_t: the one entry perform, the preparation
// of playing and recording, the recording file, and the command handlers
// that carry each operation on once the device reports its commands' states
// (feeding audio, replaying loops, pulling recorded audio into the file).
// Operations post numbered commands and never wait for them; the handlers
// run on the thread that steps the line.
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adttrm.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "dbautl.h"
#include "pholin.h"
#include "pholitem.h"

using namespace kvn;
using kvn::pholitem::chkitem;
using kvn::pholitem::tryword;
using kvn::pholitem::wordat;

namespace {

// How many recorded bytes one copy-in asks for.
constexpr std::uint32_t copyinchunk = 16384;
// The window of the recording file's stream, in bytes.
constexpr std::uint32_t recwindow = 16384;
// The beep that tells the caller that recording starts.
constexpr std::uint32_t beeplow = 1000, beephigh = 1300, beepms = 500;
constexpr std::uint32_t allevents = 0xFFFFFFFFu;

// The relay settings the operations use.
constexpr std::uint32_t relayclosed = 0, relayhold = 1, relayplay = 4, relayaudiohold = 5, relayholdcmd = 7,
                        relayrecord = 14;

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

bool boolat(variant_t const & list, std::uint32_t i) {
    chkitem(list, i, tid_bool1);
    bool1_t b = false;
    list.getvalueat(i, lvalue_t(b), true);
    return b;
}

string_t stringat(variant_t const & list, std::uint32_t i) {
    chkitem(list, i, tid_string);
    string_t s;
    list.getvalueat(i, lvalue_t(s), true);
    return s;
}

buffer_t bufferat(variant_t const & list, std::uint32_t i) {
    chkitem(list, i, tid_buffer);
    buffer_t b;
    list.getvalueat(i, lvalue_t(b), true);
    return b;
}

// The audio of position 0 as a text of bytes; empty when there is none.
string_t audioof(variant_t const & list) {
    if (!list.isvalid(0) || list.gettypeof(0) != tid_buffer) return string_t();
    buffer_t b;
    if (!list.getvalueat(0, lvalue_t(b), true) || !b.hasdata() || b.getsize() == 0) return string_t();
    return string_t(strhdl_t(b.gethdl(), 1, b.getsize()));
}

// The codec arguments (positions 1 to 4) and the values of voice-feature
// setting 1 (positions 5 and 6) of an audio operation.
struct audioargs_t {
    std::uint32_t codec[4] = {};
    std::uint32_t feature[2] = {};
};

bool tryaudioargs(variant_t const & list, audioargs_t & a) {
    for (std::uint32_t i = 0; i < 4; ++i)
        if (!tryword(list, 1 + i, a.codec[i])) return false;
    return tryword(list, 5, a.feature[0]) && tryword(list, 6, a.feature[1]);
}

bool postcodec(linedev_t & device, audioargs_t const & a, lvalue_t const & result) {
    return device.resetcodec(linecodec_t(a.codec[0]), a.codec[1], a.codec[2], a.codec[3], result);
}

// A name that stays one entry of the folder it is joined to: not empty, not
// "." or "..", without a separator, a control character or a character
// outside the 8-bit range.
bool isconfinedname(string_t const & name) {
    std::uint32_t const n = name.getlength();
    if (n == 0) return false;
    bool dotsonly = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = name.getord(i);
        if (c < 0x20 || c == 0x7F || c > 0xFF || c == '/' || c == '\\') return false;
        if (c != '.') dotsonly = false;
    }
    return !(dotsonly && n <= 2);
}

}  // namespace

// ---- the user's media folder ------------------------------------------------------------

bool pholin_t::getmediapath(path_t & path) {
    path_t envi;
    if (!getenvipath(envi)) return false;
    envi.append(s8("media"));
    path = envi;
    return true;
}

bool pholin_t::getmediafile(string_t const & given, file_t & file) {
    path_t media;
    if (!getmediapath(media)) return false;
    string_t name = given;
    if (given.findch('/') != string_t::npos) {
        // A path is taken only when it names an entry directly in the media
        // folder, compared by canonical text.
        file_t asked(path_t(given, false));
        asked.decompose();
        if (asked.getpath().getcanon(false) != path_t(media).getcanon(false)) return false;
        name = asked.getname();
    }
    if (!isconfinedname(name)) return false;
    file = file_t(media, name);
    return true;
}

// ---- the preamble ---------------------------------------------------------------------------

bool pholin_t::resetparams(variant_t const & list) {
    if (!getflags(plf_scanned)) return false;
    linedev_t * device = getdevptr(true);
    if (device == nullptr || getflags(plf_paused)) return false;
    if (!device->hasstarted()) {
        if (!startexec()) return false;
        device->ping(lid_none, lvalue_t(lastcmdno));
    }
    doreset();
    setparams(list);
    basecmdno = lastcmdno;
    return true;
}

// ---- perform ----------------------------------------------------------------------------------

bool pholin_t::perform(lineop_t op) { return perform(op, variant_t()); }

bool pholin_t::perform(lineop_t op, variant_t const & list) {
    if (!resetparams(list)) return false;
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return false;
    lvalue_t const result(lastcmdno);
    switch (op) {
        case lop_resetrelay:
            return device->resetrelay(getrelaymask(wordat(params, 0)), result);
        case lop_resetgain:
            return device->resetgain(linevol_t(wordat(params, 0)), wordat(params, 1), boolat(params, 2), result);
        case lop_dropcall:
            device->stop(true, result);
            return device->dropcall(result);
        case lop_hold: {
            buffer_t const audio = bufferat(params, 0);
            holdrelay = getrelaymask(audio.hasdata() && audio.getsize() != 0 ? relayaudiohold : relayhold);
            return device->hold(getrelaymask(relayholdcmd), result);
        }
        case lop_unhold:
            device->stop(true, result);
            device->resetconf(lcf_handsfree, 1, 0, result);
            return device->unhold(false, result);
        case lop_acceptcall:
            return device->acceptcall(getrelaymask(wordat(params, 0)), result);
        case lop_makecall:
        case lop_dialcall: {
            string_t number = getrundemo() ? getdemophone() : stringat(params, 0);
            if (!doxform(number, true)) return false;
            device->resetconf(lcf_handsfree, 1, 0, result);
            std::uint32_t const mask = getrelaymask(gethoverelay());
            if (op == lop_makecall) return device->makecall(mask, mask, 0, number, result);
            return device->dialcall(mask, mask, 0, number, result);
        }
        case lop_stop: {
            bool const ok = device->stop(boolat(params, 0), result);
            closestream();
            return ok;
        }
        case lop_play:
        case lop_record:
            return playrecd(*device, op);
        case lop_flashcall:
            return device->flashcall(wordat(params, 0), result);
        default:
            return false;
    }
}

// ---- playing and recording ------------------------------------------------------------------

bool pholin_t::playrecd(linedev_t & device, lineop_t op) {
    lvalue_t const result(lastcmdno);
    audioargs_t a;
    for (std::uint32_t i = 0; i < 4; ++i) a.codec[i] = wordat(params, 1 + i);
    bool const offhook = isoffhook();
    device.stop(true, result);
    a.feature[0] = wordat(params, 5);
    a.feature[1] = wordat(params, 6);
    device.resetevmask(allevents, result);
    device.resetconf(lcf_handsfree, 0, 0, result);
    device.resetconf(lcf_silence, a.feature[0], a.feature[1], result);
    if (op == lop_play) {
        if (!offhook && !device.resetrelay(getrelaymask(relayplay), result)) return false;
        if (!postcodec(device, a, result)) return false;
        return device.play(result);
    }
    tone_t const beep(beeplow, beephigh, beepms);
    if (!openstream(device)) return false;
    bool const posted = (offhook || device.resetrelay(getrelaymask(relayrecord), result)) &&
                        postcodec(device, a, result) && device.sendtone(beep, result) && device.record(result);
    // A recording that cannot start keeps no file open.
    if (!posted) recstream.close();
    return posted;
}

// ---- the recording file ------------------------------------------------------------------------

bool pholin_t::openstream(linedev_t &) {
    file_t target;
    if (!getmediafile(stringat(params, 0), target)) return false;
    if (recstream.isopened()) recstream.close();
    path_t media;
    if (!getmediapath(media) || !diskfs_t().create(media, false)) return false;
    diskfs_t fs;
    if (!diskfs_t::lookup(target.getpath(), fs) || !fs.isnamed()) return false;
    // The old file goes first, then the new one is made afresh: creating it
    // exclusively never follows a link left in its place to a file elsewhere.
    if (!fs.trash(target) || !fs.createnew(target)) return false;
    recstream = streak_t(fs, target, 1, recwindow);
    return recstream.createopen(acc_read | acc_write, shr_denyread | shr_denywrite);
}

bool pholin_t::writestream(linedev_t &, lineevent_t const & event) {
    if (!event.data.isvalid(0) || event.data.gettypeof(0) != tid_string) return false;
    string_t bytes;
    if (!event.data.getvalueat(0, lvalue_t(bytes), true)) return false;
    std::uint32_t const n = bytes.getlength();
    if (n == 0) return true;
    if (!recstream.isopened()) return false;
    return recstream.writestr(bytes, n) == n && recstream.flush(false);
}

void pholin_t::closestream() {
    if (!recstream.isopened()) return;
    recstream.close();
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return;
    lvalue_t const result(lastcmdno);
    device->stop(true, result);
    device->resetrelay(getrelaymask(relayclosed), result);
}

// ---- the command handlers -----------------------------------------------------------------------

bool pholin_t::onplay(lcmdstate_t state, lineevent_t &) {
    if (state == lcs_fail) {
        if (isbcasting()) endbcast();
        return true;
    }
    if (state != lcs_success) return true;
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return true;
    // The audio goes out only once the play command has started, while the
    // worker holds still.
    if (!device->control(ctl_pause, false)) return true;
    string_t const audio = audioof(params);
    if (!audio.isempty()) device->copyout(audio, lvalue_t(lastcmdno));
    device->control(ctl_resume, false);
    return true;
}

bool pholin_t::oncopyout(lcmdstate_t state, lineevent_t &) {
    if (state != lcs_success) return true;
    std::uint32_t loops = 0;
    if (!tryword(params, 7, loops) || loops == 0) {
        setflags(plf_loopsdone, true);
        return true;
    }
    params.setvalueat(7, rvalue_t(xword_t(loops - 1)), true);
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return true;
    lvalue_t const result(lastcmdno);
    // The pass just written plays out before the next one starts.
    device->stop(false, result);
    device->play(result);
    return true;
}

bool pholin_t::onhold(lcmdstate_t state, lineevent_t &) {
    if (state == lcs_fail) {
        if (isbcasting()) endbcast();
        return true;
    }
    if (state != lcs_success) return true;
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return true;
    lvalue_t const result(lastcmdno);
    audioargs_t a;
    if (audioof(params).isempty() || !tryaudioargs(params, a)) {
        device->resetconf(lcf_handsfree, 0, 0, result);
        device->resetrelay(holdrelay, result);
        return true;
    }
    device->stop(true, result);
    device->resetevmask(allevents, result);
    device->resetconf(lcf_handsfree, 0, 0, result);
    device->resetconf(lcf_silence, a.feature[0], a.feature[1], result);
    device->resetrelay(holdrelay, result);
    postcodec(*device, a, result);
    device->play(result);
    return true;
}

bool pholin_t::onrecord(lcmdstate_t state, lineevent_t &) {
    if (state == lcs_fail) {
        if (getflags(plf_bcastlisten)) endbcast();
        return true;
    }
    if (state != lcs_success) return true;
    linedev_t * device = getdevptr(true);
    if (device != nullptr) device->copyin(copyinchunk, lvalue_t(lastcmdno));
    return true;
}

bool pholin_t::oncopyin(lcmdstate_t state, lineevent_t & event) {
    if (state != lcs_success && state != lcs_fail) return true;
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return true;
    if (state == lcs_fail) {
        // A copy-in fails when the modem's data pauses for longer than its
        // wait for the next byte; while the recording file is open the
        // recording goes on, as it does until something stops it.
        if (recstream.isopened() && !getflags(plf_bcastlisten)) device->copyin(copyinchunk, lvalue_t(lastcmdno));
        return true;
    }
    device->copyin(copyinchunk, lvalue_t(lastcmdno));
    if (!getflags(plf_bcastlisten)) writestream(*device, event);
    return true;
}

bool pholin_t::ondropcall(lcmdstate_t state, lineevent_t &) {
    if (state == lcs_success) callid = nocall;
    return true;
}

bool pholin_t::onmakecall(lcmdstate_t state, lineevent_t & event) {
    if (state == lcs_fail) {
        if (isbcasting()) endbcast();
        callid = nocall;
        return true;
    }
    if (state != lcs_success) return true;
    ucard_t id = nocall;
    if (event.data.isvalid(0) && event.data.gettypeof(0) == tid_ucard) event.data.getvalueat(0, lvalue_t(id), true);
    callid = id;
    if (isbcasting()) waitbcast();
    return true;
}

// ---- the events that end playing or recording ------------------------------------------------

bool pholin_t::onprehup(lineevent_t &) {
    if (getflags(plf_bcastlisten))
        endbcast();
    else
        closestream();
    return true;
}

bool pholin_t::onpreeom(lineevent_t & event) { return onprehup(event); }

bool pholin_t::ontxurun(lineevent_t &) {
    if (!getflags(plf_loopsdone)) return true;
    if (isbcasting())
        endbcast();
    else
        closestream();
    return true;
}
