// The voice modem's command executors beyond the dialogue's own: the event
// mask, features, timers, gains, compression and voice settings; calls
// (hanging up, holding, taking, making and dialling); tones; and voice
// transmit and receive with their stop.
#include <vector>

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "cti/ctimod.h"

namespace kvn {

namespace {

// The call executors answer with this: a list whose only element is the call id, so the receiver
// reads the id at index 0.
variant_t onecard(ucard_t v) {
    variant_t list;
    list.appendval(rvalue_t(v));
    return list;
}

// Uptime rather than the time of day: the waits in this file are differences of two readings, and
// those must not jump when the clock is set.
std::uint64_t nowms() noexcept {
    ucard_t ms = 0;
    system_t::getuptime(ms);
    return ms;
}

// A timer of the modem: its query and set lines, the unit of its value in
// milliseconds, the digits its answer has at most, and the range reported.
struct timer_t {
    atcmd_t get;
    atcmd_t set;
    // A period in milliseconds is divided by this before it is sent and multiplied by it again
    // when it is read back.
    std::uint32_t unit;
    // The query turns this into the last index it lets the parser read, digits - 1, because the
    // parsers take their end inclusive.
    std::uint32_t digits;
    std::uint32_t least;
    std::uint32_t most;
};
// The selector 0 to 3 is the index of the row, so the order of the rows is part of the command's
// meaning. The upper bounds are counts times the unit: 255 * 10 is 2550, 50 * 100 is 5000, 255 *
// 1000 is 255000.
constexpr timer_t timers[] = {
    {atc_getvtd, atc_setvtd, 10, 3, 50, 2550},
    {atc_getvra, atc_setvra, 100, 2, 0, 5000},
    {atc_getvrn, atc_setvrn, 1000, 3, 0, 255000},
    {atc_getvit, atc_setvit, 1000, 3, 0, 255000},
};
// The first selector past the known ones. Selectors 0 to 3 go to the modem through the table
// above, 4 to 9 are periods held in the modem's info, and from 10 on a selector is refused.
constexpr std::uint32_t devicetimers = 10;

// The "+VSM" method of each codec.
constexpr std::uint32_t vsmmethods[] = {141, 132, 128, 129, 140};

// The range of a gain in the modem's own steps. A plain level outside it is pulled to the nearer
// bound, and both bounds are reported with a queried gain.
constexpr std::uint32_t leastlevel = 121, mostlevel = 131;

// How many characters of a number the first dial piece takes, and each one
// after it.
constexpr std::uint32_t firstpiece = 12, laterpiece = 15, wholeline = 15;

}  // namespace

// ---- the tables ----------------------------------------------------------------------------

std::uint32_t vmodem_t::codec2vsm(std::uint32_t codec) noexcept { return codec < 5 ? vsmmethods[codec] : codec; }

// The reverse of codec2vsm by a search of the same table: 129 gives 3. A method not in the table
// comes back unchanged, just as codec2vsm passes on a codec of 5 or more, so unknown values
// survive both ways.
std::uint32_t vmodem_t::vsm2codec(std::uint32_t method) noexcept {
    for (std::uint32_t c = 0; c < 5; ++c)
        if (vsmmethods[c] == method) return c;
    return method;
}

// Writes one tone as the modem's text. With divisor 10, a dual tone of 941 and 1336 lasting 100
// becomes 941, 1336 and 10, joined by commas between the opening and closing tokens. An empty
// result means a digit that cannot be sent.
string_t vmodem_t::formattone(tone_t const & tone, std::uint32_t divisor) {
    std::uint32_t first = 0, second = 0;
    tone.getparams(first, second);
    // The division rounds down, and a result of 0 leaves the duration out of the text: with
    // divisor 10 a duration of 9 is sent as none at all. A divisor of 0 counts as 1.
    std::uint32_t const d = tone.getduration() / (divisor == 0 ? 1 : divisor);
    string_t const & comma = gettoken(atk_comma);
    string_t const & blank = gettoken(atk_blank);
    string_t out;
    switch (tone.getkind()) {
        case tone_t::dual:
        case tone_t::single:
        case tone_t::silence: {
            out = gettoken(atk_toneopen);
            // A silence has no first frequency either, so a blank holds its place; a silence of 50
            // with divisor 10 reads blank, blank, 5.
            if (tone.issilence())
                out.append(blank);
            else
                out.append(formatdec(first));
            if (tone.isdual()) out.append(comma).append(formatdec(second));
            if (d != 0) {
                // The blank stands for the second frequency a single tone
                // or a silence does not have.
                if (!tone.isdual()) out.append(comma).append(blank);
                out.append(comma).append(formatdec(d));
            }
            out.append(gettoken(atk_toneclose));
            return out;
        }
        case tone_t::digit: {
            // The range test comes first, so that just 7-bit codes are looked up among the digits.
            // The empty string returned here lets dosendtones leave the tone out of its line.
            if (first > 0x7F || gettoken(atk_dtmf).findch(first) == string_t::npos) return string_t();
            string_t const c(1, 1, first);
            // Without a duration the bare character is enough; the bracketed form is needed only
            // to carry the length.
            if (d == 0) return c;
            out = gettoken(atk_digitopen);
            out.append(c).append(comma).append(formatdec(d)).append(gettoken(atk_digitclose));
            return out;
        }
    }
    // Reached only by a kind outside the four handled above, since each of their branches returns.
    KVN_RAISE(err_range);
}

// Tells whether a number can stand inside a dial command. An empty number is refused as well, so
// dialpieces gets at least one character from dial.
bool vmodem_t::isdialable(string_t const & number) {
    std::uint32_t const n = number.getlength();
    if (n == 0) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = number.getord(i);
        // A control character could end or alter the command line in the middle of the number, and
        // a semicolon has a meaning of its own in a dial command.
        if (c < 0x20 || c == ';' || c == 0x7F) return false;
    }
    return true;
}

// Splits a number into complete dial commands, to be sent in order. A number of 30 characters that
// does not fit one line goes as 12, 15 and 3 characters, each with the dial prefix in front.
std::vector<string_t> vmodem_t::dialpieces(string_t const & number, bool data) {
    // The commands come from the generic modem and not from this one's own set.
    vmodem_t const & generic = sample();
    string_t const & prefix = generic.getatcmd(data ? atc_datadial : atc_dial);
    string_t const tail = data ? generic.getatcmd(atc_datatail) : string_t();
    string_t const & cr = gettoken(atk_cr);
    std::uint32_t const n = number.getlength();
    std::vector<string_t> pieces;
    string_t whole(prefix, number);
    whole.append(tail).append(cr);
    // One line is enough when prefix, number, tail and carriage return together stay within 15
    // characters, or when the number alone fits the first piece.
    if (whole.getlength() <= wholeline || n <= firstpiece) {
        pieces.push_back(whole);
        return pieces;
    }
    for (std::uint32_t at = 0; at < n;) {
        std::uint32_t const take = at == 0 ? firstpiece : laterpiece;
        std::uint32_t const count = n - at < take ? n - at : take;
        string_t piece(prefix, number.mid(at, count));
        // Moved on before the test below, so that at < n asks whether more follows. With 27
        // characters the second piece ends exactly at 27, gets the final ending, and no empty
        // third piece arises.
        at += count;
        if (at < n) {
            // A piece with a successor ends in the token for a dial command to be continued; the
            // data tail and the carriage return belong to the last piece alone.
            piece.append(gettoken(atk_piece));
        } else {
            piece.append(tail).append(cr);
        }
        pieces.push_back(piece);
    }
    return pieces;
}

// ---- small helpers of the executors --------------------------------------------------------

bool vmodem_t::cmdsetfailonly(string_t const & line) {
    // Success is silent here, so that a caller can send a second command and still post one answer
    // for the pair. When no result came at all, nothing is posted either, as in cmdset.
    std::uint32_t mask = res_ok | res_error;
    if (!outcmd(line, mask)) return false;
    if (mask == res_ok) return true;
    postfailure();
    return false;
}

// ---- the event mask, features, timers ------------------------------------------------------

void vmodem_t::doresetevmask() { cmdsetxv(true, getatcmd(atc_setvem), dev2vem(getwordparam(0))); }

void vmodem_t::doqueryevmask() {
    // The end is inclusive, so 7 admits the eight hexadecimal digits of a full 32-bit mask.
    std::uint32_t end = 7, vem = 0;
    if (cmdgetxv(true, getatcmd(atc_getvem), 0, end, vem)) postsuccess(words({vem2dev(vem)}));
}

void vmodem_t::doresetfeature() {
    std::uint32_t const feature = getwordparam(0);
    bool const on = getboolparam(1);
    // Past this test whatever is not lft_callerid is treated as lft_vcsd, so a new feature needs a
    // branch of its own in both this method and the query.
    if (feature > lft_vcsd) {
        postfailure();
        return;
    }
    cmdsetv(true, getatcmd(feature == lft_callerid ? atc_setvcid : atc_setvcsd), on ? 1 : 0);
}

void vmodem_t::doqueryfeature() {
    std::uint32_t const feature = getwordparam(0);
    if (feature > lft_vcsd) {
        postfailure();
        return;
    }
    // Index 1 as the last one allows a value of two digits; any value but 0 is reported as on.
    std::uint32_t end = 1, value = 0;
    if (!cmdgetv(true, getatcmd(feature == lft_callerid ? atc_getvcid : atc_getvcsd), 0, end, value)) return;
    variant_t answer;
    bool1_t const on = value != 0;
    answer.appendval(rvalue_t(on));
    postsuccess(answer);
}

namespace {

// The device's own period of selector 4 to 9.
std::uint32_t * periodof(vmodem_t::modeminfo_t & info, std::uint32_t selector) noexcept {
    // The pointer leads into the info itself, so the caller can read or overwrite the period in
    // place. A null result stands for a selector that has no such field.
    switch (selector) {
        case lpe_ringgap:
            return &info.ringgap;
        case lpe_hintwait:
            return &info.hintwait;
        case lpe_rbfirst:
            return &info.rbfirst;
        case lpe_rbend:
            return &info.rbend;
        case lpe_cmdpause:
            return &info.cmdpause;
        case lpe_droppause:
            return &info.droppause;
        default:
            return nullptr;
    }
}

}  // namespace

// Sets a period by one of two ways: a modem timer costs a command and is answered by cmdsetv,
// while one of the device's own periods is just stored and answered at once.
void vmodem_t::doresetperiod() {
    std::uint32_t const selector = getwordparam(0), ms = getwordparam(1);
    if (selector < 4) {
        timer_t const & t = timers[selector];
        // The division rounds down to the timer's unit: 250 ms for selector 1, whose unit is 100,
        // is sent as 2 and so becomes 200 ms.
        cmdsetv(true, getatcmd(t.set), ms / t.unit);
        return;
    }
    std::uint32_t * field = selector < devicetimers ? periodof(info(), selector) : nullptr;
    if (field == nullptr) {
        postfailure();
        return;
    }
    *field = ms;
    postsuccess();
}

void vmodem_t::doqueryperiod() {
    std::uint32_t const selector = getwordparam(0);
    if (selector < 4) {
        timer_t const & t = timers[selector];
        // The digits allowed become an inclusive last index, 3 digits giving 2. With selector 0 an
        // answer of 25 is then reported as 250 ms, with the range 50 to 2550 and the step 10.
        std::uint32_t end = t.digits - 1, value = 0;
        if (cmdgetv(true, getatcmd(t.get), 0, end, value))
            postsuccess(words({value * t.unit, t.least, t.most, t.unit}));
        return;
    }
    std::uint32_t const * field = selector < devicetimers ? periodof(info(), selector) : nullptr;
    if (field == nullptr) {
        postfailure();
        return;
    }
    // A stored period has no device limit, so the whole range of a word is reported, in steps of
    // one millisecond.
    postsuccess(words({*field, 0, 0xFFFFFFFFu, 1}));
}

// ---- gains, compression, voice settings -----------------------------------------------------

void vmodem_t::doresetgain() {
    std::uint32_t const selector = getwordparam(0), value = getwordparam(1);
    bool const percent = getboolparam(2);
    if (selector > lvo_receive) {
        postfailure();
        return;
    }
    // The gain goes to the modem as a level but is reported as a percentage. A percentage given is
    // converted for the modem and reported as it came; a level given is reported converted.
    std::uint32_t level = value, reported = value;
    if (percent) {
        level = pct2level(value);
    } else {
        // Clamped before the conversion, so the reported percentage matches what is really sent:
        // 140 is sent and reported as 131, 100 as 121.
        level = value < leastlevel ? leastlevel : value > mostlevel ? mostlevel : value;
        reported = level2pct(level);
    }
    // The sum needs the gain commands to stand next to each other among the command codes in the
    // order of the selectors. Posting is off in cmdsetv because the answer has to carry the
    // selector and the percentage.
    if (cmdsetv(false, getatcmd(atcmd_t(atc_setvgm + selector)), level))
        postsuccess(words({selector, reported}));
    else
        postfailure();
}

void vmodem_t::doquerygain() {
    std::uint32_t const selector = getwordparam(0);
    if (selector > lvo_receive) {
        postfailure();
        return;
    }
    // Three digits are enough for a level between 121 and 131. Unlike the set command, the answer
    // holds the raw level, followed by its range and step.
    std::uint32_t end = 2, level = 0;
    if (cmdgetv(true, getatcmd(atcmd_t(atc_getvgm + selector)), 0, end, level))
        postsuccess(words({selector, level, leastlevel, mostlevel, 1}));
}

void vmodem_t::doresetcodec() {
    string_t const & comma = gettoken(atk_comma);
    // Builds the four values as one comma-separated text: codec 1 with 8000, 0 and 0 becomes
    // 132,8000,0,0. The carriage return is added by cmdsett.
    string_t values = formatdec(codec2vsm(getwordparam(0)), comma);
    values.append(formatdec(getwordparam(1), comma));
    values.append(formatdec(getwordparam(2), comma));
    values.append(formatdec(getwordparam(3)));
    cmdsett(true, getatcmd(atc_setvsm), values);
}

void vmodem_t::doquerycodec() {
    string_t t;
    if (!cmdget(true, getatcmd(atc_getvsm), t)) return;
    // The method, then three numbers, each two characters after the end
    // of the one before (a comma between).
    std::uint32_t v[4] = {};
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // The ends are inclusive, so the method may have three digits and each later number five.
        // In 128,8000,0,0 the method ends at index 2, the next number starts at 4 and ends at 7,
        // and the last two are found at 9 and 11.
        std::uint32_t end = start + (i == 0 ? 2 : 4);
        if (!parsedec(t, start, end, v[i])) {
            postfailure();
            return;
        }
        start = end + 2;
    }
    postsuccess(words({vsm2codec(v[0]), v[1], v[2], v[3]}));
}

void vmodem_t::doresetconf() {
    std::uint32_t const setting = getwordparam(0), a = getwordparam(1), b = getwordparam(2);
    switch (setting) {
        case lcf_distinctring:
            cmdsetvp(true, getatcmd(atc_setvdr), a, b);
            return;
        case lcf_silence:
            cmdsetvp(true, getatcmd(atc_setvsd), a, b);
            return;
        case lcf_handsfree:
            // Two commands make up this setting. The first stays silent on success so that cmdsetv
            // posts the single answer, and the second is not sent if the first failed. The
            // carriage return is added here because cmdsetfailonly takes a finished line.
            if (cmdsetfailonly(string_t(getatcmd(atc_setvsps), formatdec(b, gettoken(atk_cr)))))
                cmdsetv(true, getatcmd(atc_setvsp), a);
            return;
        default:
            postfailure();
    }
}

void vmodem_t::doqueryconf() {
    std::uint32_t const setting = getwordparam(0);
    std::uint32_t a = 0, b = 0;
    switch (setting) {
        case lcf_distinctring:
        case lcf_silence:
            if (cmdgetvp(true, getatcmd(setting == lcf_silence ? atc_getvsd : atc_getvdr), a, b))
                postsuccess(words({a, b}));
            return;
        case lcf_handsfree: {
            std::uint32_t end = 1;
            if (!cmdgetv(true, getatcmd(atc_getvsps), 0, end, b)) return;
            // The first parse moved the end back to the last digit it found, to 0 for a one-digit
            // answer. Without setting it again, a two-digit second answer would be cut to its
            // first digit.
            end = 1;
            if (cmdgetv(true, getatcmd(atc_getvsp), 0, end, a)) postsuccess(words({a, b}));
            return;
        }
        default:
            postfailure();
    }
}

// ---- calls ----------------------------------------------------------------------------------

ucard_t vmodem_t::addcallinfo(std::uint32_t kind) {
    // Records a call and returns its id, with all bits set standing for failure. An error raised
    // while the record is stored is turned into that same value, so callers have one case to test.
    try {
        dlist_t & calls = info().calls;
        // The list is made with the first call, which is why other users ask hasdata before
        // touching it.
        if (!calls.hasdata()) calls.create(tid_variant, 1, 4, false);
        variant_t record;
        xword_t const k = kind;
        ucard_t const none = ~ucard_t(0);
        record.appendval(rvalue_t(k)).appendval(rvalue_t(none));
        pos_t const pos = calls.addtail(rvalue_t(record), 0);
        if (pos.isnil()) return none;
        // The id is the record's place in the list: the segment in the upper half and the offset
        // in the lower, so segment 2 and offset 5 give 0x200000005.
        return (ucard_t(pos.getsegment()) << 32) | pos.getoffset();
    } catch (error_t const &) {
        return ~ucard_t(0);
    }
}

bool vmodem_t::delcallinfo(ucard_t) {
    if (info().calls.hasdata()) info().calls.removeall();
    return true;
}

void vmodem_t::dodropcall() {
    modeminfo_t & m = info();
    bool const live = isvalid(m.selcall);
    // With a selected call and more than one on record the line goes to setting 1; otherwise it
    // goes to 0.
    std::uint32_t const vls = live && m.calls.getcount() > 1 ? 1 : 0;
    // The line is switched before the records are touched, so a refusal by the modem leaves the
    // call still selected and recorded.
    if (!cmdsetvls(vls)) {
        postfailure();
        return;
    }
    if (live) {
        delcallinfo(m.selcall);
        m.selcall = ~ucard_t(0);
    }
    // The pause is waited out before success is posted, so whoever waits for the answer does not
    // use the line too early.
    dosleep(m.droppause);
    postsuccess();
}

// Puts the line into a hold setting and remembers the setting to return to. Each stack entry has
// that setting in its upper half and, in its lower half, how many holds in a row were made from
// it.
void vmodem_t::dohold() {
    std::uint32_t const target = rly2vls(getwordparam(0));
    std::uint32_t current = 0;
    if (!cmdgetvls(current)) {
        postfailure();
        return;
    }
    stack_t & holds = info().holds;
    ucard_t count = 1;
    if (!holds.hasdata()) {
        holds.create(tid_ucard, 1, 4);
    } else if (!holds.isempty()) {
        ucard_t top = 0;
        holds.getelt(holds.gettop(), 0, lvalue_t(top), true);
        // A repeated hold from the same setting raises the count of the top entry instead of
        // adding one: from setting 1, an entry of 1 with count 1 becomes 1 with count 2.
        if ((top >> 32) == current) count = (top & 0xFFFFFFFFu) + 1;
    }
    // No command is sent when the line is already in the wanted setting. The stack is changed only
    // after this, so a failed switch leaves no hold to undo.
    if (current != target && !cmdsetvls(target)) {
        postfailure();
        return;
    }
    ucard_t const entry = (ucard_t(current) << 32) + count;
    // A count above 1 can come only from a matching top entry, which is then replaced; in every
    // other case the hold gets a new entry.
    if (count > 1)
        holds.setelt(holds.gettop(), rvalue_t(entry), 0);
    else
        holds.push(rvalue_t(entry), 0);
    postsuccess();
}

void vmodem_t::dounhold() {
    stack_t & holds = info().holds;
    // With this parameter the holds are merely forgotten: the line keeps its setting, and having
    // none to forget is still a success.
    if (getboolparam(0)) {
        if (holds.hasdata()) holds.popall();
        postsuccess();
        return;
    }
    if (!holds.hasdata() || holds.isempty()) {
        postfailure();
        return;
    }
    ucard_t top = 0;
    holds.getelt(holds.gettop(), 0, lvalue_t(top), true);
    if (!cmdsetvls(std::uint32_t(top >> 32))) {
        postfailure();
        return;
    }
    // Taking 1 from the whole entry lowers just the count, since a count of at least 2 cannot
    // borrow from the setting above it. The last hold removes the entry.
    if ((top & 0xFFFFFFFFu) >= 2)
        holds.setelt(holds.gettop(), rvalue_t(ucard_t(top - 1)), 0);
    else
        holds.pop();
    postsuccess();
}

void vmodem_t::takecall() {
    bool const accept = getcmdid().op == lop_acceptcall;
    // An answer needs a ring; picking the line up must not take a caller.
    if (isringing() != accept) {
        postfailure();
        return;
    }
    // The record is made before the line is switched, so running out of room for it leaves the
    // line alone. If the switch then fails, the record is withdrawn again.
    ucard_t const id = addcallinfo(1);
    if (id == ~ucard_t(0)) {
        postfailure();
        return;
    }
    if (cmdsetvls(rly2vls(getwordparam(0)))) {
        info().selcall = id;
        postsuccess(onecard(id));
        return;
    }
    delcallinfo(id);
    postfailure();
}

void vmodem_t::dopickcall() { takecall(); }
void vmodem_t::doacceptcall() { takecall(); }

// Switches the line to the dialling setting, dials, and then switches it to the setting for the
// call. With newcall a record is made and selected; without it the dialling goes on in the
// selected call, whose id is answered.
void vmodem_t::placecall(bool newcall) {
    std::uint32_t const dialmask = getwordparam(0), callmask = getwordparam(1), mode = getwordparam(2);
    string_t const number = getstrparam(3);
    if (!cmdsetvls(rly2vls(dialmask))) {
        postfailure();
        return;
    }
    bool cancelled = false;
    if (!dial(mode, number, cancelled)) {
        postfailure();
        return;
    }
    // A cancelled dialling is a success for dial, so this has to be tested apart from its result
    // before any record is made.
    if (cancelled) {
        postcancell();
        return;
    }
    ucard_t id = info().selcall;
    if (newcall) {
        id = addcallinfo(2);
        if (id == ~ucard_t(0)) {
            postfailure();
            return;
        }
    }
    if (!cmdsetvls(rly2vls(callmask))) {
        // A call made here goes again; a call that was dialled on keeps its
        // record, as nothing of it changed.
        if (newcall) delcallinfo(id);
        postfailure();
        return;
    }
    // The new call is selected only now that both switches and the dialling have succeeded.
    if (newcall) {
        info().selcall = id;
        dosorbna(date_t::getnow(false));
    }
    postsuccess(onecard(id));
}

void vmodem_t::domakecall() { placecall(true); }
void vmodem_t::dodialcall() { placecall(false); }

// Asks whoever receives the events whether to dial and waits for a yes or no. False means that no
// usable answer came in time; true means an answer came, with cancelled set if it was no.
bool vmodem_t::dialhint(bool & cancelled) {
    if (!postevent(makeevent(lec_request, lre_yesno, getcmdid()))) return false;
    std::uint64_t const start = nowms(), limit = info().hintwait;
    for (;;) {
        // Worked out anew in each round, so that answers to other commands do not stretch the
        // wait: with a limit of 5000 and 1200 spent, 3800 ms remain.
        std::uint64_t const spent = nowms() - start;
        if (spent >= limit) return false;
        lineevent_t hint;
        if (!fetchhint(hint, period_t(double(limit - spent), itv_millisec))) return false;
        // An answer to an earlier question is no answer to this one.
        if (hint.cmd.cmdno != getcmdid().cmdno) continue;
        if (hint.data.getcount() == 0 || hint.data.gettypeof(0) != tid_bool1) return false;
        bool1_t yes = false;
        hint.data.getvalueat(0, lvalue_t(yes), false);
        cancelled = !yes;
        return true;
    }
}

// Bit 0 of mode asks for permission first and bit 1 chooses the data form of the command. True
// means dialled or cancelled, so the caller must look at cancelled as well.
bool vmodem_t::dial(std::uint32_t mode, string_t const & number, bool & cancelled) {
    cancelled = false;
    if ((mode & 0x1) != 0) {
        if (!dialhint(cancelled)) return false;
        if (cancelled) return true;
    }
    string_t clean = number;
    // Carriage returns are taken out before the check, which would otherwise refuse the number for
    // holding a control character.
    clean.removeach(gettoken(atk_cr));
    if (!isdialable(clean)) return false;
    for (string_t const & piece : dialpieces(clean, (mode & 0x2) != 0)) {
        std::uint32_t mask = res_ok | res_error;
        // Each piece must be answered with OK before the next is sent; the first one that is not
        // ends the dialling.
        if (!outcmd(piece, mask) || mask != res_ok) return false;
    }
    return true;
}

void vmodem_t::doselect() {
    ucard_t const id = getucardparam(0);
    if (!isvalid(id)) {
        postfailure();
        return;
    }
    ucard_t const before = info().selcall;
    info().selcall = id;
    // The answer names the call selected until now, so the requester can go back to it. It has all
    // bits set after the selected call was dropped.
    postsuccess(onecard(before));
}

void vmodem_t::doselswap() { postfailure(); }

void vmodem_t::doflashcall() {
    // A flash whose length the modem could not take is no flash at all.
    if (!setflashtime(getwordparam(0))) {
        postfailure();
        return;
    }
    bool cancelled = false;
    // The flash is sent as if it were a number, with mode 0: no question beforehand and no data
    // form.
    if (dial(0, gettoken(atk_flash), cancelled))
        postsuccess();
    else
        postfailure();
}

// ---- tones --------------------------------------------------------------------------------

void vmodem_t::dosendtone() {
    tone_t tone;
    values_.getvalueat(0, lvalue_t(tone), false);
    // The duration is sent divided by 10, so 250 goes out as 25.
    cmdsett(true, getatcmd(atc_setvts), formattone(tone, 10));
}

void vmodem_t::dosendtones() {
    dlist_t tones;
    values_.getvalueat(0, lvalue_t(tones), false);
    if (!tones.hasdata() || tones.isempty() || tones.gettypeid() != tid_tone) {
        postfailure();
        return;
    }
    // The list goes out as one command, its tones parted by a comma and a blank.
    string_t const separator(gettoken(atk_comma), gettoken(atk_blank));
    string_t line;
    pos_t pos = tones.gethead();
    while (pos.isnotnil()) {
        tone_t tone;
        tones.getelt(pos, 0, lvalue_t(tone), true);
        string_t const t = formattone(tone, 10);
        // A tone that formattone could not write is passed over together with its separator, so no
        // empty place is left in the line.
        if (!t.isempty()) {
            if (!line.isempty()) line.append(separator);
            line.append(t);
        }
        if (!tones.movenext(pos, true)) break;
    }
    cmdsett(true, getatcmd(atc_setvts), line);
}

// ---- voice transmit and receive ----------------------------------------------------------------

void vmodem_t::docopyin() {
    std::uint32_t count = getwordparam(0);
    // Taken before the read, so that comparing it with the flag afterwards shows whether the end
    // of the voice data fell into this very block.
    bool const ended = getflags(vmf_etxseen);
    string_t data;
    if (!readstr(count, data)) {
        postfailure();
        return;
    }
    // What follows the end of the voice data is the modem's result, not
    // sound: it is kept for the stop.
    if (!ended && getflags(vmf_etxseen)) {
        // The place counts from the start of this block. With the end at 100 and 108 characters
        // read, 100 are answered as sound and 8 are kept for the stop.
        std::uint32_t const at = info().etxpos;
        if (at < data.getlength()) {
            afterend_ = data.mid(at);
            data.truncate(at);
        }
        if (data.isempty()) {
            postfailure();
            return;
        }
    }
    variant_t answer;
    answer.appendval(rvalue_t(data));
    postsuccess(answer);
}

void vmodem_t::docopyout() {
    string_t const data = getstrparam(0);
    std::uint32_t end = string_t::npos;
    if (data.isempty() || !writestr(false, data, 0, end)) {
        postfailure();
        return;
    }
    // writestr leaves the index of the last character written, so one more is the count. It can be
    // smaller than the data when the port stopped taking characters, and the sender has to go on
    // from there.
    postsuccess(words({end + 1}));
}

void vmodem_t::doplay() {
    if (getflags(vmf_playing)) {
        postsuccess();
        return;
    }
    std::uint32_t mask = res_connect | res_error;
    // The recording test stands first, so no command goes out while sound is being received. The
    // modem shows with CONNECT that it takes voice data; an OK would not match this mask.
    if (getflags(vmf_recording) || !outcmd(getatcmd(atc_vtx), mask) || mask != res_connect) {
        postfailure();
        return;
    }
    // Set only after the command, as outcmd refuses to send while this flag is on.
    setflags(vmf_playing, true);
    postsuccess();
}

void vmodem_t::dorecord() {
    if (getflags(vmf_recording)) {
        postsuccess();
        return;
    }
    std::uint32_t mask = res_connect | res_error;
    if (getflags(vmf_playing) || !outcmd(getatcmd(atc_vrx), mask) || mask != res_connect) {
        postfailure();
        return;
    }
    // Remains of an earlier recording are cleared, or the next stop could take an old result for
    // its own.
    afterend_.empty();
    setflags(vmf_etxseen, false);
    setflags(vmf_recording, true);
    postsuccess();
}

void vmodem_t::dostop() {
    if (dostop(getboolparam(0)))
        postsuccess();
    else
        postfailure();
}

// The stop itself, apart from its answer, which the method above posts. With neither transmit nor
// receive under way there is nothing to do, and that is a success.
bool vmodem_t::dostop(bool abort) {
    if (getflags(vmf_playing)) {
        // An abort first sends DLE CAN to discard the sound still waiting in the modem; DLE ETX
        // then ends the data in both cases.
        if (abort && !writech(CAN, true)) return false;
        if (!writech(ETX, true)) return false;
        std::uint32_t mask = res_ok | res_error;
        // respmatch is called directly because outcmd sends nothing while a voice flag is on. The
        // flag falls only after OK, so a failed stop can be tried again.
        if (!respmatch(mask) || mask != res_ok) return false;
        setflags(vmf_playing, false);
        return true;
    }
    if (getflags(vmf_recording)) return stoprecording(abort);
    return true;
}

bool vmodem_t::stoprecording(bool abort) {
    // A modem that ended its voice data on its own has left voice receive
    // already: its result is what came after the end.
    bool const ended = getflags(vmf_etxseen);
    bool ok = ended || writech(abort ? '!' : ESC, true);
    string_t reply;
    if (ok) {
        std::uint32_t mask = res_ok | res_error;
        ok = awaitvoiceend(reply, mask) && mask == res_ok;
    }
    if (ok) setflags(vmf_recording, false);
    if (getflags(vmf_etxseen)) {
        setflags(vmf_etxseen, false);
        // If the end was seen earlier, the reply holds no sound and the event carries an empty
        // string. Otherwise the reply up to the end is the last sound: with the end at 30 in a
        // reply of 40, 30 characters are posted.
        std::uint32_t const at = ended ? 0 : info().etxpos;
        variant_t data;
        data.appendval(rvalue_t(at < reply.getlength() ? reply.left(at) : reply));
        postdevevent(lde_eod, data);
    }
    afterend_.empty();
    return ok;
}

// Collects input until a final result follows the end of the voice data. The reply receives
// everything read, sound included, and etxpos tells where the sound stops in it.
bool vmodem_t::awaitvoiceend(string_t & reply, std::uint32_t & mask) {
    reply.empty();
    bool found = getflags(vmf_etxseen);
    if (found) {
        reply = afterend_;
        // The kept text begins after the end code, so place 0 makes the whole reply count as the
        // modem's answer.
        info().etxpos = 0;
        std::uint32_t m = mask;
        if (matchstop(reply, m)) {
            mask = m;
            return true;
        }
    }
    std::uint64_t const limit = replytimeout_.load();
    std::uint64_t const start = nowms();
    std::uint32_t const lf = 0x0A;
    for (bool ready = false; replyinput(start, limit, ready);) {
        if (!ready) continue;
        // The end code's place counts from the start of everything read
        // here, not of the one line it came in.
        std::uint32_t const base = reply.getlength();
        std::uint32_t term = lf;
        string_t line;
        // False also when nothing but shielded codes came in, the end code among them; so the flag
        // is looked at before this result is.
        bool const got = readln(term, line);
        if (!found && getflags(vmf_etxseen)) {
            found = true;
            // With 80 characters gathered before and the end at 12 in this line, the place becomes
            // 92.
            info().etxpos += base;
        }
        if (got) reply.append(line);
        if (!found) continue;
        // Only what came after the voice data is the answer: bytes of sound
        // that look like a result end nothing.
        std::uint32_t const at = info().etxpos;
        std::uint32_t m = mask;
        if (at < reply.getlength() && matchstop(reply.mid(at), m)) {
            mask = m;
            return true;
        }
        if (hungup_) break;
    }
    // No result came in time or the modem hung up, so its state is unknown and the dialogue is
    // marked as stuck.
    setflags(vmf_wedged, true);
    return false;
}

}  // namespace kvn
