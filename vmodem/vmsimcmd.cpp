// The simulator's command interpreter: a command line's basic and extended
// commands, the S-registers, data and voice mode, the identity queries and
// the voice settings, and the texts of results.
#include <cctype>

#include "vmsim.h"

namespace vmsim {

namespace {

// The S-registers a reset gives; the others are 0.
struct sdefault_t {
    std::uint32_t reg;
    std::uint32_t value;
};
constexpr sdefault_t sdefaults[] = {{2, 43}, {3, 13}, {4, 10}, {5, 8}, {6, 2}, {7, 50}, {8, 2}, {10, 14}, {12, 50}};

// A voice setting of one or two numbers, each at most most, with its value
// after a reset and the ranges its test answers.
struct vsetting_t {
    char const * name;
    // A voice setting must be given exactly this many numbers; one of dsettings may be given
    // fewer.
    std::uint32_t count;
    std::uint32_t most;
    char const * initial;
    char const * range;
};
// A row is all a setting needs: reset and +VIP give it its initial value, and extended reads,
// tests and sets it by name. The name must begin with +V or #V, or the voice check in extended
// refuses it before this table is searched.
constexpr vsetting_t vsettings[] = {
    {"+VGM", 1, 255, "128", "(0-255)"},
    {"+VGS", 1, 255, "128", "(0-255)"},
    {"+VGT", 1, 255, "128", "(0-255)"},
    {"+VGR", 1, 255, "128", "(0-255)"},
    {"+VTD", 1, 255, "100", "(0-255)"},
    {"+VRA", 1, 255, "50", "(0-255)"},
    {"+VRN", 1, 255, "10", "(0-255)"},
    {"+VIT", 1, 255, "0", "(0-255)"},
    {"+VSP", 1, 1, "0", "(0,1)"},
    {"#VSPS", 1, 255, "0", "(0-255)"},
    {"+VCID", 1, 2, "0", "(0-2)"},
    {"#VCSD", 1, 1, "0", "(0,1)"},
    {"+VNH", 1, 2, "0", "(0-2)"},
    {"+VDR", 2, 255, "0,0", "(0,1),(0-255)"},
    {"+VSD", 2, 255, "128,50", "(0-255),(0-255)"},
};

// Settings that data mode takes as well.
constexpr vsetting_t dsettings[] = {
    {"+FLO", 1, 2, "2", "(0-2)"},
    {"+IFC", 2, 2, "2,2", "(0-2),(0-2)"},
    {"+IPR", 1, 4000000, "0", "(0,300,1200,2400,4800,9600,19200,38400,57600,115200)"},
};

// The compression methods of +VSM, with their names.
struct method_t {
    std::uint32_t id;
    char const * name;
    // Only the +VSM test answer uses this; voicecommand derives the slice size from the id by
    // itself, so a new method of fewer than 8 bits has to be added there as well.
    std::uint32_t bits;
};
constexpr method_t methods[] = {
    {0, "SIGNED PCM", 8},
    {1, "UNSIGNED PCM", 8},
    {4, "ULAW", 8},
    {5, "ALAW", 8},
    {128, "8-BIT LINEAR", 8},
    {129, "IMA ADPCM", 4},
    {132, "4-BIT IMA ADPCM", 4},
    {140, "2-BIT ADPCM", 2},
    {141, "4-BIT ADPCM", 4},
};
// +VSM takes no other rate. The initial +VSM text in reset and +VIP and the slice size in
// voicecommand spell out 8000 themselves and have to change with it.
constexpr std::uint32_t samplerate = 8000;

// Tells where the name of an extended command ends. '+' and '#' are not name characters, so
// "+VIP+VLS=1" is read as two commands even without a ';' between them. The cast is needed because
// isalnum is undefined for negative char values.
bool isnamechar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '!' || c == '%' || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '_';
}

std::string upper(std::string s) {
    for (char & c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The numbers of a list "a,b,...", each at most most: false for anything
// else (an empty list, a blank field, a letter, a number too large).
bool numbers(std::string const & args, std::uint32_t most, std::vector<std::uint32_t> & out) {
    out.clear();
    std::size_t at = 0;
    for (;;) {
        std::size_t const from = at;
        std::uint64_t v = 0;
        // The limit is tested after each digit, so v cannot overflow however long the number is;
        // leading zeros are taken, "007" giving 7.
        while (at < args.size() && std::isdigit(static_cast<unsigned char>(args[at])) != 0) {
            v = v * 10 + std::uint32_t(args[at] - '0');
            if (v > most) return false;
            ++at;
        }
        if (at == from) return false;
        out.push_back(std::uint32_t(v));
        if (at == args.size()) return true;
        if (args[at] != ',') return false;
        // Another field has to follow now, which makes "1," fail at the blank-field test.
        ++at;
    }
}

// Gives the form in which checked lists are stored: "007,05" read by numbers and joined here is
// kept as "7,5".
std::string joined(std::vector<std::uint32_t> const & v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

// Pads with zeros to the width of an S-register answer: 7 gives "007", 255 stays as it is.
std::string threedigits(std::uint32_t v) {
    std::string s = std::to_string(v);
    while (s.size() < 3) s = "0" + s;
    return s;
}

}  // namespace

// ---- identities ------------------------------------------------------------------------------

profile_t profile_t::generic() {
    profile_t p;
    p.vendor = "Quorvia";
    p.model = "QV-56 VOICE";
    p.revision = "1.0";
    // The empty text for 9 makes ATI9 answer OK without an information line, whereas a number not
    // listed answers ERROR.
    p.itexts = {{0, "QV56"}, {1, p.revision}, {3, p.model}, {9, ""}};
    return p;
}

profile_t profile_t::cirrus() {
    profile_t p;
    p.vendor = "Cirrus Logic, Inc.";
    p.model = "CL-MD5650";
    p.revision = "V1.2.3";
    // Among the three profiles only this one answers ATI22 and only the Intel one ATI2, so those
    // two queries tell the families apart.
    p.itexts = {{0, "5650"}, {1, p.revision}, {3, p.model}, {22, p.vendor}};
    return p;
}

profile_t profile_t::intel() {
    profile_t p;
    p.vendor = "Intel Corporation";
    p.model = "536EP";
    p.revision = "2.2.10";
    p.itexts = {{0, "536EP"}, {1, p.revision}, {2, p.vendor}, {3, p.model}};
    return p;
}

// ---- results --------------------------------------------------------------------------------

std::string simmodem_t::resulttext(result_t r) const {
    struct text_t {
        result_t r;
        char const * word;
        char const * digit;
    };
    static constexpr text_t texts[] = {
        {result_t::ok, "OK", "0"},       {result_t::connect, "CONNECT", "1"},
        {result_t::ring, "RING", "2"},   {result_t::nocarrier, "NO CARRIER", "3"},
        {result_t::error, "ERROR", "4"}, {result_t::nodialtone, "NO DIALTONE", "6"},
        {result_t::busy, "BUSY", "7"},   {result_t::noanswer, "NO ANSWER", "8"},
    };
    // Quiet mode drops result codes only; infotext does not look at quiet_.
    if (quiet_ || r == result_t::none) return std::string();
    for (text_t const & t : texts) {
        if (t.r != r) continue;
        return verbose_ ? "\r\n" + std::string(t.word) + "\r\n" : std::string(t.digit) + "\r";
    }
    return std::string();
}

std::string simmodem_t::infotext(std::string const & text) const {
    return verbose_ ? "\r\n" + text + "\r\n" : text + "\r\n";
}

// ---- settings ---------------------------------------------------------------------------------

void simmodem_t::reset() {
    for (std::uint32_t & s : sregs_) s = 0;
    for (sdefault_t const & d : sdefaults) sregs_[d.reg] = d.value;
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
    fclass_ = 0;
    vls_ = 0;
    // Also forgets settings without an initial value, such as L, &C and +VTS; the tables are then
    // written anew.
    settings_.clear();
    for (vsetting_t const & v : vsettings) settings_[v.name] = v.initial;
    for (vsetting_t const & v : dsettings) settings_[v.name] = v.initial;
    settings_["+VSM"] = "128,8000,0,0";
    settings_["+VEM"] = "0";
    voice_ = voice_t::none;
    pending_.clear();
    // Only call progress and voice data are dropped; bytes of the plain kind stay due.
    dropdue(duekind_t::call);
    dropdue(duekind_t::voice);
}

// ---- a command line ----------------------------------------------------------------------------

result_t simmodem_t::execute(std::string const & body, std::vector<std::string> & info) {
    // Walks the line with at, which each command moves past itself. "E0+FCLASS=8;+VLS=1" runs E
    // with 0, then +FCLASS with "8", skips the ';' and runs +VLS with "1". An empty body gives OK.
    // Commands done before an error stay in force.
    result_t r = result_t::ok;
    std::size_t at = 0;
    bool resetdone = false;
    while (at < body.size() && !resetdone) {
        char const c = body[at];
        if (c == ' ' || c == ';') {
            ++at;
            continue;
        }
        if (c == '+' || c == '#') {
            std::size_t const from = at++;
            while (at < body.size() && isnamechar(body[at])) ++at;
            std::string const name = upper(body.substr(from, at - from));
            if (name.size() < 2) return result_t::error;
            char kind = 'x';
            std::string args;
            // Has to be tested before the plain '=', which would take "=?" as a set with the
            // argument "?".
            if (body.compare(at, 2, "=?") == 0) {
                kind = 't';
                at += 2;
            } else if (at < body.size() && body[at] == '=') {
                kind = '=';
                // The argument runs to the next ';', which is left for the loop to skip; without
                // one it takes the rest of the line, further commands included.
                std::size_t const end = body.find(';', ++at);
                args = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
                at = end == std::string::npos ? body.size() : end;
                while (!args.empty() && args.back() == ' ') args.pop_back();
            } else if (at < body.size() && body[at] == '?') {
                kind = '?';
                ++at;
            }
            r = extended(name, kind, args, info);
        } else {
            ++at;
            r = basic(char(std::toupper(static_cast<unsigned char>(c))), body, at, info, resetdone);
        }
        // An error ends the line; so does a result that leaves command state.
        if (r != result_t::ok) return r;
    }
    return r;
}

result_t simmodem_t::sregister(std::string const & body, std::size_t & at, std::vector<std::string> & info) {
    // Reads the register number, then '?' or '='. After a reset "S7?" gives "050"; "S0=2" stores
    // 2.
    std::uint64_t n = 0;
    std::size_t const from = at;
    // Stopping at 1000 keeps n below 10000 however many digits follow, and whatever is above 255
    // is refused next.
    while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at])) != 0 && n < 1000)
        n = n * 10 + std::uint32_t(body[at++] - '0');
    if (at == from || n > 255) return result_t::error;
    if (at < body.size() && body[at] == '?') {
        ++at;
        info.push_back(threedigits(sregs_[n]));
        return result_t::ok;
    }
    if (at >= body.size() || body[at] != '=') return result_t::error;
    ++at;
    std::uint64_t v = 0;
    std::size_t const vfrom = at;
    while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at])) != 0 && v < 1000)
        v = v * 10 + std::uint32_t(body[at++] - '0');
    if (at == vfrom || v > 255) return result_t::error;
    sregs_[n] = std::uint32_t(v);
    return result_t::ok;
}

result_t simmodem_t::basic(char cmd, std::string const & body, std::size_t & at, std::vector<std::string> & info,
                           bool & resetdone) {
    if (cmd == 'S') return sregister(body, at, info);
    if (cmd == 'D') {
        std::size_t const end = body.find(';', at);
        std::string number = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Without a ';' the dial string takes the rest of the line, so nothing after it is run as
        // a command. at has to move here because the test for a completed number below uses it to
        // see whether anything follows the ';'.
        at = end == std::string::npos ? body.size() : end + 1;
        dialled_.push_back(number);
        result_t const r = dial(number, end != std::string::npos, info);
        // A dial that ends its line with ";" leaves the modem in command
        // state with the number still open: the next D command goes on
        // with it, as a modem dials the digits of both as one number.
        pending_ += number;
        // A number is complete when the dial did not answer OK, when no ';' ended the piece, or
        // when more follows the ';'. "D12;" leaves "12" pending; a later line "D34" makes it
        // "1234", which goes to numberdialled. Results other than OK and NO CARRIER drop the
        // pieces unrecorded.
        if (r != result_t::ok || end == std::string::npos || at < body.size()) {
            if (r == result_t::ok || r == result_t::nocarrier) numberdialled(pending_);
            pending_.clear();
        }
        return r;
    }
    std::string key(1, cmd);
    if (cmd == '&') {
        if (at >= body.size()) return result_t::error;
        key += char(std::toupper(static_cast<unsigned char>(body[at++])));
    }
    // No digits mean 0: ATE is ATE0 and ATI is ATI0.
    std::uint32_t n = 0;
    std::size_t const from = at;
    while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at])) != 0 && n < 1000)
        n = n * 10 + std::uint32_t(body[at++] - '0');
    bool const hasnumber = at != from;
    if (key == "Z" || key == "&F") {
        // &F goes on with the rest of its line, so "&F+FCLASS=8" ends in class 8, while
        // "Z+FCLASS=8" leaves class 0.
        reset();
        // Nothing after a reset on its line is carried out.
        resetdone = key == "Z";
        return result_t::ok;
    }
    if (key == "I") {
        auto const i = profile_.itexts.find(n);
        if (i == profile_.itexts.end()) return result_t::error;
        if (!i->second.empty()) info.push_back(i->second);
        return result_t::ok;
    }
    if (key == "E" || key == "V" || key == "Q") {
        if (n > 1) return result_t::error;
        (key == "E" ? echo_ : key == "V" ? verbose_ : quiet_) = n == 1;
        return result_t::ok;
    }
    if (key == "H") {
        if (n > 1) return result_t::error;
        vls_ = 0;
        // As with +VLS=0, call progress not yet sent is dropped, so no ringback or busy arrives
        // after the hang-up.
        dropdue(duekind_t::call);
        return result_t::ok;
    }
    if (key == "A" || key == "O") return result_t::nocarrier;
    // Kept for getsetting under the letter: a value from 0 to 9, or 0 when none is given.
    static char const * const stored[] = {"L", "M", "N", "W", "X", "Y", "&C", "&D", "&K", "&S"};
    for (char const * s : stored) {
        if (key != s) continue;
        if (n > 9) return result_t::error;
        settings_[key] = hasnumber ? std::to_string(n) : "0";
        return result_t::ok;
    }
    return result_t::error;
}

result_t simmodem_t::dial(std::string const & number, bool stay, std::vector<std::string> &) {
    if (number.empty()) return result_t::error;
    // In voice mode the dial returns at once and the line stays taken; a
    // data call finds no modem at the far end.
    if (fclass_ == 8) {
        // A line already taken keeps the +VLS value it has.
        if (vls_ == 0) vls_ = 1;
        return result_t::ok;
    }
    return stay ? result_t::ok : result_t::nocarrier;
}

result_t simmodem_t::extended(std::string const & name, char kind, std::string const & args,
                              std::vector<std::string> & info) {
    // The commands down to the voice check are answered in every class, so the port's user can
    // identify the modem and select class 8 before any voice command is accepted.
    if (name == "+GMI" || name == "+GMM" || name == "+GMR") {
        if (kind == 't') return result_t::ok;
        if (kind == '=') return result_t::error;
        info.push_back(name == "+GMI" ? profile_.vendor : name == "+GMM" ? profile_.model : profile_.revision);
        return result_t::ok;
    }
    if (name == "+GCAP") {
        if (kind != 'x') return kind == 't' ? result_t::ok : result_t::error;
        info.push_back("+GCAP: +FCLASS,+V");
        return result_t::ok;
    }
    if (name == "+FCLASS") {
        if (kind == '?') {
            info.push_back(std::to_string(fclass_));
        } else if (kind == 't') {
            info.push_back("0,1,8");
        } else if (kind == '=') {
            // The first character is the class: "1.0" and "1" both give 1.
            if (args == "0" || args == "1" || args == "1.0" || args == "8")
                fclass_ = std::uint32_t(args[0] - '0');
            else
                return result_t::error;
        } else {
            return result_t::error;
        }
        return result_t::ok;
    }
    for (vsetting_t const & d : dsettings) {
        if (name != d.name) continue;
        if (kind == '?') info.push_back(settings_[name]);
        if (kind == 't') info.push_back(d.range);
        if (kind == 'x') return result_t::error;
        if (kind == '=') {
            std::vector<std::uint32_t> v;
            // Fewer numbers than count are taken: "+IFC=1" stores "1".
            if (!numbers(args, d.most, v) || v.size() > d.count) return result_t::error;
            settings_[name] = joined(v);
        }
        return result_t::ok;
    }
    // What follows is voice, which only voice mode knows.
    bool const voice = name.compare(0, 2, "+V") == 0 || name.compare(0, 2, "#V") == 0;
    // Until +FCLASS=8 is set, even a known voice command answers ERROR.
    if (!voice || fclass_ != 8) return result_t::error;
    if (name == "+VLS") {
        if (kind == '?') {
            info.push_back(std::to_string(vls_));
            return result_t::ok;
        }
        if (kind == 't') {
            info.push_back("(0-16)");
            return result_t::ok;
        }
        std::vector<std::uint32_t> v;
        if (kind != '=' || !numbers(args, 16, v) || v.size() != 1) return result_t::error;
        vls_ = v[0];
        // The line put down ends what the far end was doing.
        if (vls_ == 0) dropdue(duekind_t::call);
        return result_t::ok;
    }
    if (name == "+VEM") {
        if (kind == '?') {
            info.push_back(settings_[name]);
            return result_t::ok;
        }
        if (kind == 't') return result_t::ok;
        // One to eight hex digits, stored in capitals below.
        if (kind != '=' || args.empty() || args.size() > 8) return result_t::error;
        for (char const c : args)
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return result_t::error;
        settings_[name] = upper(args);
        return result_t::ok;
    }
    if (name == "+VSM") {
        if (kind == '?') {
            info.push_back(settings_[name]);
            return result_t::ok;
        }
        if (kind == 't') {
            for (method_t const & m : methods)
                info.push_back(std::to_string(m.id) + ",\"" + m.name + "\"," + std::to_string(m.bits) + ",0,(" +
                               std::to_string(samplerate) + "),(0),(0)");
            return result_t::ok;
        }
        std::vector<std::uint32_t> v;
        if (kind != '=' || !numbers(args, 65535, v) || v.size() > 4) return result_t::error;
        bool known = false;
        for (method_t const & m : methods) known = known || m.id == v[0];
        // v[0] exists, since numbers refuses an empty list. A rate that is given must be 8000; one
        // left out is filled in below.
        if (!known || (v.size() > 1 && v[1] != samplerate)) return result_t::error;
        // Missing fields become 0 and the rate 8000: "+VSM=129" is {129}, then {129,0,0,0}, and is
        // stored as "129,8000,0,0". voicecommand reads the method from the front of this text.
        v.resize(4, 0);
        v[1] = samplerate;
        settings_[name] = joined(v);
        return result_t::ok;
    }
    if (name == "+VIP") {
        // The voice settings back to their initial values, voice mode kept.
        if (kind != 'x') return result_t::error;
        // The +VLS value, the S-registers and a stored +VTS stay as they are, unlike after Z.
        for (vsetting_t const & s : vsettings) settings_[s.name] = s.initial;
        settings_["+VSM"] = "128,8000,0,0";
        settings_["+VEM"] = "0";
        return result_t::ok;
    }
    // The CONNECT it returns ends the line in execute, so commands behind +VTX or +VRX are not
    // carried out.
    if (name == "+VTX" || name == "+VRX") return voicecommand(name, kind);
    if (name == "+VTS") {
        if (kind != '=' || args.empty()) return result_t::error;
        settings_[name] = args;
        return result_t::ok;
    }
    for (vsetting_t const & s : vsettings) {
        if (name != s.name) continue;
        if (kind == '?') info.push_back(settings_[name]);
        if (kind == 't') info.push_back(s.range);
        if (kind == 'x') return result_t::error;
        if (kind == '=') {
            std::vector<std::uint32_t> v;
            // All numbers are required here: "+VSD=128" answers ERROR, "+VSD=128,50" is stored.
            if (!numbers(args, s.most, v) || v.size() != s.count) return result_t::error;
            settings_[name] = joined(v);
        }
        return result_t::ok;
    }
    return result_t::error;
}

}  // namespace vmsim
