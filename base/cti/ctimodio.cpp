// The voice modem's serial dialogue: DLE shielding both ways, reading lines
// and voice data with the hand-over of shielded codes, the wait for a final
// result, the routines that send one command and read its answer, number
// parsing and formatting, and the posting of events.
#include <cstring>
#include <string>

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "cti/ctimod.h"

namespace kvn {

namespace {

// Read twice to measure a span; the single value has no use of its own.
std::uint64_t nowms() noexcept {
    ucard_t ms = 0;
    system_t::getuptime(ms);
    return ms;
}

period_t millis(std::uint64_t ms) { return period_t(double(ms), itv_millisec); }

variant_t one(rvalue_t const & v) {
    variant_t list;
    list.appendval(v);
    return list;
}

// A string of one character of width w.
string_t charof(std::uint32_t code, std::uint32_t w) { return string_t(w, 1, code); }

// Characters gathered for a line or for voice data, appended to the target
// in pieces of 80.
class gather_t {
public:
    // The target is emptied at once, so a read that brings nothing leaves an empty string and not
    // what the caller had in it.
    gather_t(string_t & target, std::uint32_t width) : target_(target), width_(width) { target_.empty(); }
    void put(std::uint32_t code) {
        if (width_ == 1) {
            held_[fill_++] = static_cast<unsigned char>(code);
        } else {
            // A wide character is stored in the machine's own byte order, while getunit and the
            // line carry the high byte first.
            std::uint16_t const c = static_cast<std::uint16_t>(code);
            std::memcpy(held_ + fill_, &c, 2);
            fill_ += 2;
        }
        ++count_;
        // Characters take one or two bytes and 80 is a multiple of both, so the buffer fills
        // exactly and is emptied before it could overrun.
        if (fill_ >= sizeof held_) spill();
    }
    // Must be called once more after the last put, since up to 79 bytes may still be held back
    // from the target.
    void spill() {
        if (fill_ != 0) target_.append(strhdl_t(held_, width_, fill_));
        fill_ = 0;
    }
    // Counts characters and not bytes, including those not yet handed to the target; this is the
    // place readln and readstr report for a shielded code.
    std::uint32_t count() const noexcept { return count_; }

private:
    string_t & target_;
    std::uint32_t width_;
    unsigned char held_[80];
    std::uint32_t fill_ = 0;
    std::uint32_t count_ = 0;
};

}  // namespace

// ---- the terminal underneath -----------------------------------------------------------

std::uint32_t vmodem_t::charwidth() const {
    // Without a terminal, or with a record size other than 2, characters are one byte wide, so the
    // callers have just two cases to handle.
    std::uint32_t const w = stream_.hasterminal() ? stream_.getrecsz() : 1;
    return w == 2 ? 2 : 1;
}

// Waits for input and tells in hungup_ why none came: true for a closed port or a lost line, false
// when the time merely ran out. The flag is set afresh by each call.
bool vmodem_t::awaitinput(std::uint64_t ms) {
    hungup_ = false;
    terminal_t * t = stream_.getterminal(true);
    if (t == nullptr || !stream_.isopened()) {
        hungup_ = true;
        return false;
    }
    // This kind of terminal reports a hang-up as a result of its own, so no guess from the clock
    // is needed.
    if (auto * tty = dynamic_cast<ttyterm_t *>(t)) {
        ttywait_t const r = tty->awaitinput(millis(ms), nullptr);
        if (r == tw_hangup) hungup_ = true;
        return r == tw_input;
    }
    // Another terminal tells no hang-up from the time-out: a wait that ends
    // early without input is one that will never see any.
    std::uint64_t const start = nowms();
    if (t->awaitio(false, millis(ms))) return true;
    if (nowms() - start < ms) hungup_ = true;
    return false;
}

// Moves one block of up to 256 bytes from the terminal into the input buffer, waiting at most
// waitms. False means that nothing was added, and hungup_ then tells whether waiting longer makes
// sense.
bool vmodem_t::fillin(std::uint64_t waitms) {
    if (!stream_.isopened()) {
        hungup_ = true;
        return false;
    }
    buffer_t b;
    ucard_t n = 256;
    auto const take = [&] {
        // The read changes n to the number of bytes it got, so the size has to be set again for
        // every attempt.
        n = 256;
        return stream_.readbuf(b, n) && n != 0;
    };
    // A port tells by its descriptor what waits; any other terminal is read
    // first and waited on only when it gave nothing.
    bool const port = dynamic_cast<ttyterm_t *>(stream_.getterminal(true)) != nullptr;
    bool got = !port && take();
    if (!got) {
        if (!awaitinput(waitms)) return false;
        // Ready to read, yet nothing to take: the other end is gone.
        if (!take()) {
            hungup_ = true;
            return false;
        }
    }
    hungup_ = false;
    // The bytes already consumed are dropped before new ones are added, which keeps the buffer
    // from growing over a long dialogue.
    if (inpos_ != 0) {
        inbuf_.erase(0, inpos_);
        inpos_ = 0;
    }
    inbuf_.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
    return true;
}

// One step of a wait for a reply. False ends the caller's loop, for time used up or a hang-up;
// true with ready unset means that nothing has come yet and the loop goes round again.
bool vmodem_t::replyinput(std::uint64_t start, std::uint64_t limit, bool & ready) {
    std::uint64_t const spent = nowms() - start;
    if (spent >= limit) return false;
    // The modem is waited for on its descriptor with the time left; one
    // that hung up will never answer.
    ready = inpos_ < inbuf_.size() || fillin(limit - spent);
    return ready || !hungup_;
}

bool vmodem_t::getunit(std::uint32_t & unit, std::uint64_t waitms) {
    std::uint32_t const w = charwidth();
    unsigned char bytes[2];
    for (std::uint32_t k = 0; k < w; ++k) {
        if (inpos_ >= inbuf_.size() && !fillin(waitms)) return false;
        bytes[k] = static_cast<unsigned char>(inbuf_[inpos_++]);
    }
    // The high byte comes first on the line: 0x12 followed by 0x34 is read as 0x1234.
    unit = w == 1 ? bytes[0] : (std::uint32_t(bytes[0]) << 8) | bytes[1];
    return true;
}

// Does not wait, but may already move bytes into the buffer, where the next read finds them.
bool vmodem_t::inputwaiting() { return inpos_ < inbuf_.size() || fillin(0); }

bool vmodem_t::putunit(std::uint32_t unit) { return stream_.writech(unit & getwdmask(charwidth())); }

// ---- writing ------------------------------------------------------------------------

bool vmodem_t::writech(std::uint32_t ch, bool shielded) {
    ch &= getwdmask(charwidth());
    // A shielded DLE or SUB would look like the pairs that stand for one or two DLEs of data, so
    // it cannot be sent as a code.
    if (shielded && (ch == DLE || ch == SUB)) KVN_RAISE(err_state);
    // A data DLE is sent at once, but its second half waits for the next character. One DLE before
    // A travels as DLE DLE A, two DLEs in a row as DLE SUB.
    if (getflags(vmf_dleowed)) {
        if (!shielded && ch == DLE) {
            // Two data DLEs travel as DLE SUB.
            setflags(vmf_dleowed, false);
            return putunit(SUB);
        }
        // The next character is not a second data DLE, so the pair is closed with a DLE before
        // anything else goes out.
        setflags(vmf_dleowed, false);
        if (!putunit(DLE)) return false;
    }
    if (shielded && !putunit(DLE)) return false;
    if (!putunit(ch)) return false;
    setflags(vmf_dleowed, !shielded && ch == DLE);
    return true;
}

// Closes the pair of a DLE that was the last character written. Without it the receiver would pair
// that DLE with whatever is sent next.
bool vmodem_t::writechdone() {
    if (!getflags(vmf_dleowed)) return true;
    setflags(vmf_dleowed, false);
    return putunit(DLE);
}

// Writes the characters from start to end, both included, and leaves in end the index of the last
// one written. An end beyond the text is cut back, so npos means up to the last character.
bool vmodem_t::writestr(bool shielded, string_t const & text, std::uint32_t start, std::uint32_t & end) {
    std::uint32_t const n = text.getlength();
    if (n == 0 || start >= n || start > end) return false;
    if (end >= n) end = n - 1;
    std::uint32_t const w = charwidth();
    string_t fitted = text;
    // The text is brought to the width of the line first; one that cannot be converted raises an
    // error before anything is sent.
    if (text.getwidth() != w) {
        bool const ok = text.getwidth() > w ? text.narrow(w, fitted) : text.widen(w, fitted);
        if (!ok) KVN_RAISE(err_narrow);
    }
    std::uint32_t written = 0, last = start;
    for (std::uint32_t i = start; i <= end; ++i) {
        if (!writech(fitted.getord(i), shielded)) break;
        ++written;
        last = i;
    }
    // A write that broke off halfway still counts as done, and the caller sees from end how far it
    // got. Only a write without a single character fails.
    if (written == 0) return false;
    writechdone();
    end = last;
    return true;
}

// ---- reading ------------------------------------------------------------------------

bool vmodem_t::readch(std::uint32_t & ch, bool & isevent, bool & complete) {
    complete = true;
    isevent = false;
    // The second DLE of a DLE SUB is handed out from memory, without reading any input.
    if (getflags(vmf_dlesub)) {
        setflags(vmf_dlesub, false);
        ch = DLE;
        return true;
    }
    std::uint64_t const wait = charwait_.load();
    std::uint32_t u = 0;
    if (!getunit(u, wait)) return false;
    if (u != DLE) {
        ch = u;
        return true;
    }
    // A DLE whose pair cannot be read is dropped.
    if (!getunit(u, wait)) return false;
    if (u == DLE) {
        ch = DLE;
    } else if (u == SUB) {
        // One pair on the line stands for two characters. DLE SUB A is read as DLE with complete
        // unset, then DLE, then A.
        ch = DLE;
        complete = false;
        setflags(vmf_dlesub, true);
    } else {
        // Whatever else follows a DLE is a code of the modem and not data; the caller passes it on
        // and does not store it.
        isevent = true;
        ch = u;
    }
    return true;
}

// Reads up to and including the character given in term, or until the input pauses for longer than
// the wait for one character. On success term holds the last character read, which shows whether
// the line was complete.
bool vmodem_t::readln(std::uint32_t & term, string_t & line) {
    std::uint32_t const w = charwidth();
    std::uint32_t const mask = getwdmask(w);
    gather_t into(line, w);
    std::uint32_t last = 0, ch = 0;
    bool isevent = false, complete = true;
    while (readch(ch, isevent, complete)) {
        if (isevent) {
            // The count so far tells at which place in the line the code arrived; the code itself
            // takes no place there.
            acceptdle(ch, into.count());
            continue;
        }
        last = ch;
        // Inside a packet the characters go to the packet and into an event each, so they are
        // missing from the line and from its count.
        if (getflags(vmf_inpacket)) {
            info_.packet.append(charof(ch, w));
            postdevevent(lde_cedrr, one(rvalue_t(charof(ch, w))));
        } else {
            into.put(ch);
        }
        // The first DLE of a DLE SUB does not end the line, as its second half would be left over
        // for the next read.
        if (complete && (ch & mask) == (term & mask)) break;
    }
    into.spill();
    // False does not mean that the line was silent: codes and packet characters may have been
    // handled without anything being gathered.
    if (into.count() == 0) return false;
    term = last;
    return true;
}

bool vmodem_t::readstr(std::uint32_t & count, string_t & data) {
    std::uint32_t const w = charwidth();
    std::uint32_t const want = count;
    gather_t into(data, w);
    std::uint32_t ch = 0;
    bool isevent = false, complete = true;
    // The block is not cut between the two DLEs of a DLE SUB, so it can be one longer than asked:
    // if the tenth of 10 characters is the first DLE, 11 are returned and count says so.
    while (into.count() < want || !complete) {
        if (!readch(ch, isevent, complete)) break;
        if (isevent) {
            acceptdle(ch, into.count());
            continue;
        }
        if (getflags(vmf_inpacket)) {
            info_.packet.append(charof(ch, w));
            postdevevent(lde_cedrr, one(rvalue_t(charof(ch, w))));
        } else {
            into.put(ch);
        }
    }
    into.spill();
    count = into.count();
    return count != 0;
}

// ---- replies --------------------------------------------------------------------------

bool vmodem_t::matchstop(string_t const & reply, std::uint32_t & mask) {
    struct stop_t {
        attoken_t token;
        std::uint32_t bit;
    };
    static constexpr stop_t stops[] = {{atk_ok, res_ok}, {atk_error, res_error}, {atk_connect, res_connect}};
    for (stop_t const & s : stops) {
        // Results the caller did not ask for are passed over. On a match the mask shrinks to the
        // one bit found: OK or ERROR asked for and ERROR read leaves res_error.
        if ((mask & s.bit) == 0) continue;
        // The token may stand anywhere in the reply, so echoes, values and line ends around it do
        // no harm.
        if (reply.find(gettoken(s.token)) != string_t::npos) {
            mask = s.bit;
            return true;
        }
    }
    return false;
}

bool vmodem_t::respmatch(std::uint32_t & mask) {
    string_t reply;
    return respmatch(reply, mask);
}

// Collects lines until the reply holds one of the results in mask. Once the time is up or the
// modem hangs up, the dialogue is marked as stuck and the result is false.
bool vmodem_t::respmatch(string_t & reply, std::uint32_t & mask) {
    reply.empty();
    std::uint64_t const limit = replytimeout_.load();
    std::uint64_t const start = nowms();
    std::uint32_t const lf = 0x0A;
    for (bool ready = false; replyinput(start, limit, ready);) {
        if (!ready) continue;
        std::uint32_t term = lf;
        string_t line;
        // An empty read may come from shielded codes alone, so just a hang-up ends the wait early.
        if (!readln(term, line)) {
            if (hungup_) break;
            continue;
        }
        reply.append(line);
        // The whole reply is searched and not the new line alone, so a result that arrived in two
        // parts is still found.
        if (matchstop(reply, mask)) return true;
    }
    setflags(vmf_wedged, true);
    return false;
}

// ---- commands ---------------------------------------------------------------------------

bool vmodem_t::outcmd(string_t const & command, std::uint32_t & mask) {
    string_t reply;
    return outcmd(command, mask, reply);
}

bool vmodem_t::outcmd(string_t const & command, std::uint32_t & mask, string_t & reply) {
    // While sound is passing, the modem would take a command for voice data; the voice stop has to
    // come first.
    if (getflags(vmf_playing | vmf_recording)) return false;
    // What waits unread belongs to nothing sent yet (a late answer to a
    // command that timed out, an unsolicited line): it goes, its shielded
    // codes decoded, so the reply is matched only against what follows.
    std::uint32_t drained = 0;
    // The limit keeps a modem that goes on sending from holding up the command. A read that yields
    // no text counts as one, so that it too brings the loop nearer to its end.
    while (drained < idlereadmost && inputwaiting()) {
        std::uint32_t term = 0x0A;
        string_t line;
        if (readln(term, line))
            drained += line.getlength();
        else
            ++drained;
    }
    std::uint32_t end = string_t::npos;
    // A command written in part is a failure: end + 1 is the number of characters sent and has to
    // equal the length.
    if (command.isempty() || !writestr(false, command, 0, end) || end + 1 != command.getlength()) {
        postmsgevent(lme_wrfail);
        return false;
    }
    return respmatch(reply, mask);
}

// Sends a command that is answered by OK or ERROR alone. With post set, either result is posted as
// the command's answer; if no result came at all, nothing is posted here.
bool vmodem_t::cmdset(bool post, string_t const & command) {
    std::uint32_t mask = res_ok | res_error;
    if (!outcmd(command, mask)) return false;
    if (mask == res_ok) {
        if (post) postsuccess();
        return true;
    }
    if (post) postfailure();
    return false;
}

bool vmodem_t::cmdget(bool post, string_t const & command, string_t & trimmed) {
    std::uint32_t mask = res_ok | res_error;
    string_t reply;
    if (!outcmd(command, mask, reply)) return false;
    if (mask != res_ok) {
        if (post) postfailure();
        return false;
    }
    // Only the white space at both ends goes. The result token still follows the value, and the
    // number parsers stop in front of it.
    trimmed = trimws(reply);
    return true;
}

bool vmodem_t::cmdsetv(bool post, string_t const & command, std::uint32_t value) {
    return cmdset(post, string_t(command, formatdec(value, gettoken(atk_cr))));
}

// The values 5 and 30 become the command followed by 5, a comma, 30 and a carriage return.
bool vmodem_t::cmdsetvp(bool post, string_t const & command, std::uint32_t a, std::uint32_t b) {
    string_t line(command, formatdec(a, gettoken(atk_comma)));
    line.append(formatdec(b, gettoken(atk_cr)));
    return cmdset(post, line);
}

bool vmodem_t::cmdsetxv(bool post, string_t const & command, std::uint32_t value) {
    return cmdset(post, string_t(command, formathex(value, gettoken(atk_cr))));
}

bool vmodem_t::cmdsett(bool post, string_t const & command, string_t const & text) {
    string_t line(command, text);
    line.append(gettoken(atk_cr));
    return cmdset(post, line);
}

// Reads one number from the reply. On entry end is the last index that may be read, on success the
// index of the last digit, so a caller that uses it again has to set it again.
bool vmodem_t::cmdgetv(bool post, string_t const & command, std::uint32_t start, std::uint32_t & end,
                       std::uint32_t & value) {
    string_t t;
    if (!cmdget(post, command, t)) return false;
    if (parsedec(t, start, end, value)) return true;
    if (post) postfailure();
    return false;
}

bool vmodem_t::cmdgetxv(bool post, string_t const & command, std::uint32_t start, std::uint32_t & end,
                        std::uint32_t & value) {
    string_t t;
    if (!cmdget(post, command, t)) return false;
    if (parsehex(t, start, end, value)) return true;
    if (post) postfailure();
    return false;
}

bool vmodem_t::cmdgetvp(bool post, string_t const & command, std::uint32_t & a, std::uint32_t & b) {
    string_t t;
    if (!cmdget(post, command, t)) return false;
    std::uint32_t enda = string_t::npos, endb = string_t::npos;
    // The second number starts two places after the last digit of the first, skipping one
    // separator: in 5,30 the first ends at 0 and the second begins at 2.
    if (parsedec(t, 0, enda, a) && parsedec(t, enda + 2, endb, b)) return true;
    if (post) postfailure();
    return false;
}

bool vmodem_t::cmdgett(bool post, string_t const & command, std::uint32_t start, std::uint32_t & end, string_t & text) {
    string_t t;
    if (!cmdget(post, command, t)) return false;
    std::uint32_t const n = t.getlength();
    // The end is cut back to the reply before the test, so npos takes everything from start on. An
    // empty reply or a start behind the end is a failure.
    if (n != 0 && end >= n) end = n - 1;
    if (n == 0 || start > end) {
        if (post) postfailure();
        return false;
    }
    text = t.mid(start, end - start + 1);
    return true;
}

// Drops n characters, from the back with fromend and otherwise from the front, and returns the
// rest. A reply of 6 with n = 4 leaves 2; a shorter one than n is a failure.
bool vmodem_t::cmdgett(bool post, string_t const & command, std::uint32_t n, bool fromend, string_t & text) {
    string_t t;
    if (!cmdget(post, command, t)) return false;
    std::uint32_t const len = t.getlength();
    if (n > len) {
        if (post) postfailure();
        return false;
    }
    text = fromend ? t.left(len - n) : t.mid(n);
    return true;
}

// Switches the line and, once the modem has agreed, reports the new relays and the hook state as
// messages. The command's own answer is left to the caller, as posting is off.
bool vmodem_t::cmdsetvls(std::uint32_t vls) {
    if (!cmdsetv(false, getatcmd(atc_setvls), vls)) return false;
    xword_t const mask = vls2rly(vls);
    // The hook state is not asked for but derived from the relays that belong to the new setting.
    bool1_t const offhook = (std::uint32_t(mask) & offhookrelay) != 0;
    postmsgevent(lme_rlymodf, one(rvalue_t(mask)));
    postmsgevent(lme_hookswt, one(rvalue_t(offhook)));
    return true;
}

bool vmodem_t::cmdgetvls(std::uint32_t & vls) {
    std::uint32_t end = 1;
    return cmdgetv(false, getatcmd(atc_getvls), 0, end, vls);
}

// The old setting is read first; if that fails, the line is not switched, as there would be
// nothing to go back to.
bool vmodem_t::cmdswapvls(std::uint32_t vls, std::uint32_t & old) { return cmdgetvls(old) && cmdsetvls(vls); }

// ---- numbers ----------------------------------------------------------------------------

namespace {

// Reads digits from start up to the first character that is none, or up to end. The outputs are
// written only on success, so a failure leaves end and value as they were.
template <class Digit>
bool parsedigits(string_t const & text, std::uint32_t start, std::uint32_t & end, std::uint32_t & value,
                 std::uint32_t base, Digit && digit) {
    std::uint32_t const n = text.getlength();
    if (n == 0) return false;
    std::uint32_t last = end < n ? end : n - 1;
    if (start > last) return false;
    std::uint64_t v = 0;
    std::uint32_t i = start, d = 0;
    for (; i <= last && digit(text.getord(i), d); ++i) {
        v = v * base + d;
        // A number wider than a word is no number the modem means.
        if (v > 0xFFFFFFFFu) return false;
    }
    // Not one digit was found, which would otherwise pass for the value 0.
    if (i == start) return false;
    end = i - 1;
    value = std::uint32_t(v);
    return true;
}

}  // namespace

bool vmodem_t::parsedec(string_t const & text, std::uint32_t start, std::uint32_t & end, std::uint32_t & value) {
    return parsedigits(text, start, end, value, 10, [](std::uint32_t c, std::uint32_t & d) {
        if (c < '0' || c > '9') return false;
        d = c - '0';
        return true;
    });
}

bool vmodem_t::parsehex(string_t const & text, std::uint32_t start, std::uint32_t & end, std::uint32_t & value) {
    return parsedigits(text, start, end, value, 16,
                       [](std::uint32_t c, std::uint32_t & d) { return gethexdigit(c, d); });
}

// Takes both cases, so c and C give 12. For any other character value stays untouched.
bool vmodem_t::gethexdigit(std::uint32_t c, std::uint32_t & value) noexcept {
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else {
        return false;
    }
    return true;
}

string_t vmodem_t::formatdec(std::uint32_t value) {
    std::string const s = std::to_string(value);
    return strhdl_t::init(s.c_str(), 1, 0);
}

string_t vmodem_t::formatdec(std::uint32_t value, string_t const & suffix) {
    return string_t(formatdec(value), suffix);
}

string_t vmodem_t::formathex(std::uint32_t value) {
    static char const digits[] = "0123456789ABCDEF";
    // Room for the eight digits of a 32-bit value and the closing zero.
    char out[9];
    std::size_t i = sizeof out - 1;
    out[i] = '\0';
    // The digits are filled in from the back, and the loop runs at least once, so 0 becomes 0 and
    // 255 becomes FF without leading zeros.
    do {
        out[--i] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return strhdl_t::init(out + i, 1, 0);
}

string_t vmodem_t::formathex(std::uint32_t value, string_t const & suffix) {
    return string_t(formathex(value), suffix);
}

string_t vmodem_t::trimws(string_t const & text) {
    string_t const & ws = gettoken(atk_whitespace);
    std::uint32_t const n = text.getlength();
    std::uint32_t from = 0, to = n;
    while (from < to && ws.findch(text.getord(from)) != string_t::npos) ++from;
    while (to > from && ws.findch(text.getord(to - 1)) != string_t::npos) --to;
    // Text with nothing to trim is returned as it is. For text of white space alone both ends meet
    // at its length and the result is empty.
    return from == 0 && to == n ? text : text.mid(from, to - from);
}

// ---- posting ------------------------------------------------------------------------------

bool vmodem_t::postmsgevent(std::uint32_t code) { return postevent(makeevent(lec_message, code, cmdid_)); }
// Like the other posting routines here, this one stamps the event with the id of the current
// command, by which the receiver can match it to its request.
bool vmodem_t::postmsgevent(std::uint32_t code, variant_t const & values) {
    return postevent(makeevent(lec_message, code, cmdid_, values));
}
bool vmodem_t::postdevevent(std::uint32_t bit) { return postevent(makeevent(lec_device, bit, cmdid_)); }
bool vmodem_t::postdevevent(std::uint32_t bit, variant_t const & values) {
    return postevent(makeevent(lec_device, bit, cmdid_, values));
}
bool vmodem_t::postextevent(std::uint32_t code) { return postevent(makeevent(lec_extension, code, cmdid_)); }
bool vmodem_t::postextevent(std::uint32_t code, variant_t const & values) {
    return postevent(makeevent(lec_extension, code, cmdid_, values));
}

// ---- the command's values -------------------------------------------------------------------

namespace {

template <class T>
T paramat(variant_t const & values, std::uint32_t i) {
    // A command that came with too few values raises an error here, so an executor does not run on
    // with a made-up default.
    if (i >= values.getcount()) KVN_RAISE(err_index);
    T v{};
    values.getvalueat(i, lvalue_t(v), false);
    return v;
}

}  // namespace

std::uint32_t vmodem_t::getwordparam(std::uint32_t i) const { return paramat<xword_t>(values_, i); }
bool vmodem_t::getboolparam(std::uint32_t i) const { return paramat<bool1_t>(values_, i); }
ucard_t vmodem_t::getucardparam(std::uint32_t i) const { return paramat<ucard_t>(values_, i); }
string_t vmodem_t::getstrparam(std::uint32_t i) const {
    if (i >= values_.getcount()) KVN_RAISE(err_index);
    string_t s;
    values_.getvalueat(i, lvalue_t(s), false);
    return s;
}

// Puts the current command together again from its id and the values it came with.
variant_t vmodem_t::getcommand() const { return makecommand(cmdid_.cmdno, cmdid_.op, cmdid_.param, values_); }

}  // namespace kvn
