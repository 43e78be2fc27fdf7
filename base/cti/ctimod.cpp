// The voice modem: its command and token tables, the relay table, its
// construction on a serial port, the chip families and the probe that picks
// one of them.
#include "cti/ctimod.h"

#include <array>
#include <cassert>

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

string_t text8(char const * s) { return strhdl_t::init(s, 1, 0); }

// A table of strings built once on first use from its literal texts.
template <std::size_t N>
std::array<string_t, N> maketable(char const * const (&texts)[N]) {
    std::array<string_t, N> t;
    for (std::size_t i = 0; i < N; ++i) t[i] = text8(texts[i]);
    return t;
}

constexpr char const * generictexts[atc_count] = {
    "",
    "AT+GMR?\r",
    "AT+GMM?\r",
    "AT+GMI?\r",
    "AT+FCLASS=0; Z\r",
    "AT&F E0 L2 M2 Q0 V1 W3 X4 Y0\r",
    "AT&C1 &D3 &K3 &S0\r",
    "AT+FCLASS=8; +FLO=2; +VIT=0\r",
    "ATD",
    "ATS",
    "AT+VLS?\r",
    "AT+VLS=",
    "AT+VEM?\r",
    "AT+VEM=",
    "AT+VTX\r",
    "AT+VRX\r",
    "AT+VRA?\r",
    "AT+VRN?\r",
    "AT+VIT?\r",
    "AT+VRA=",
    "AT+VRN=",
    "AT+VIT=",
    "AT+VGM?\r",
    "AT+VGS?\r",
    "AT+VGT?\r",
    "AT+VGR?\r",
    "AT+VGM=",
    "AT+VGS=",
    "AT+VGT=",
    "AT+VGR=",
    "AT+VSM?\r",
    "AT+VSM=",
    "AT+VTD?\r",
    "AT+VTD=",
    "AT+VDR?\r",
    "AT+VSD?\r",
    "AT+VSP?\r",
    "AT+VDR=",
    "AT+VSD=",
    "AT+VSP=",
    "AT+VTS=",
    "AT#VSPS=",
    "AT#VSPS?\r",
    "AT+VCID?\r",
    "AT+VCID=",
    "AT#VCSD?\r",
    "AT#VCSD=",
    "AT+FCLASS=0; M0 D",
    "; +FCLASS=8",
};

// The entries 0 to 7 of the chip families.
constexpr std::size_t chipentries = 8;
constexpr char const * cirrustexts[chipentries] = {
    "",
    "ATI1\r",
    "ATI3\r",
    "ATI22\r",
    "AT+FCLASS=0; Z\r",
    "AT&F E0 L2 M2 N1 Q0 V1 W3 X4 Y0\r",
    "AT&C1 &D3 &K3 &S0\r",
    "AT+FCLASS=8; +FLO=2; +VIT=0\r",
};
constexpr char const * inteltexts[chipentries] = {
    "",
    "ATI1\r",
    "ATI3\r",
    "ATI2\r",
    "AT+FCLASS=0; Z\r",
    "AT&F E0 L2 M2 Q0 V1 W3 X4 Y0\r",
    "AT&C1 &D3 &K3 &S0\r",
    "AT+FCLASS=8; +FLO=2; +VIT=0\r",
};

constexpr char const * tokentexts[atk_count] = {
    "",    "\r\n\t\v ",         "%X",     "%d",        "\r",      ",",  "?", " ", "{", "}", "[", "]", "=",
    ";\r", "0123456789ABCD*#!", "OK\r\n", "ERROR\r\n", "CONNECT", "T!",
};

// The "+VLS" values 0 to 16 and their relay masks.
constexpr std::uint32_t relaytable[17] = {
    0x100,    0x400080, 0x8000,  0x400180, 0x40100,  0x400880, 0x10100,  0x400A80, 0x80100,
    0x401080, 0x401280, 0x20100, 0x400C80, 0x401480, 0x100100, 0x402080, 0x602080,
};

}  // namespace

// ---- tables ------------------------------------------------------------------------

string_t const & vmodem_t::gettoken(attoken_t n) {
    static std::array<string_t, atk_count> const tokens = maketable(tokentexts);
    return tokens[n < atk_count ? n : atk_none];
}

string_t const & vmodem_t::getatcmd(atcmd_t n) const {
    static std::array<string_t, atc_count> const table = maketable(generictexts);
    return table[n < atc_count ? n : atc_none];
}

std::uint32_t vmodem_t::vls2rly(std::uint32_t vls) noexcept { return vls < 17 ? relaytable[vls] : 0; }

std::uint32_t vmodem_t::rly2vls(std::uint32_t mask) noexcept {
    for (std::uint32_t v = 0; v < 17; ++v)
        if (relaytable[v] == mask) return v;
    return 0;
}

// ---- construction -------------------------------------------------------------------

vmodem_t::modeminfo_t::modeminfo_t() : lastring(0), rbtime(0) {}

vmodem_t::modeminfo_t::~modeminfo_t() = default;

vmodem_t const & vmodem_t::sample() {
    static vmodem_t const s;
    return s;
}

vmodem_t::vmodem_t() = default;

vmodem_t::vmodem_t(std::uint32_t stacksize, std::uint32_t port) : linedev_t(stacksize, port) {
    ttyinfo_t info = ttyterm_t::getstdinfo();
    info.baudrate = 115200;
    info.flowctl = flow_ctsout;
    info.dtrmode = 1;
    info.rtsmode = 3;
    stream_ = streak_t(terminal_p(ttyterm_t(port, info), false), 1, 0);
}

vmodem_t::vmodem_t(vmodem_t const & other)
    : linedev_t(other),
      stream_(other.stream_),
      values_(other.values_),
      cmdid_(other.cmdid_),
      info_(other.info_),
      replytimeout_(other.replytimeout_.load()),
      dtrpause_(other.dtrpause_.load()),
      charwait_(other.charwait_.load()) {}

vmodem_t & vmodem_t::operator=(vmodem_t const & other) {
    if (this == &other) return *this;
    linedev_t::operator=(other);
    stream_ = other.stream_;
    values_ = other.values_;
    cmdid_ = other.cmdid_;
    info_ = other.info_;
    inbuf_.clear();
    inpos_ = 0;
    hungup_ = false;
    replytimeout_.store(other.replytimeout_.load());
    dtrpause_.store(other.dtrpause_.load());
    charwait_.store(other.charwait_.load());
    return *this;
}

vmodem_t::~vmodem_t() noexcept(false) { haltworker(); }

void vmodem_t::attachterminal(terminal_p const & terminal) {
    stream_.handsoff();
    stream_ = streak_t(terminal, 1, 0);
    inbuf_.clear();
    inpos_ = 0;
    hungup_ = false;
}

bool vmodem_t::setperiodvalue(lineperiod_t period, std::uint32_t ms) noexcept {
    assert(iscold());
    switch (period) {
        case lpe_ringgap:
            info_.ringgap = ms;
            return true;
        case lpe_hintwait:
            info_.hintwait = ms;
            return true;
        case lpe_rbfirst:
            info_.rbfirst = ms;
            return true;
        case lpe_rbend:
            info_.rbend = ms;
            return true;
        case lpe_cmdpause:
            info_.cmdpause = ms;
            return true;
        case lpe_droppause:
            info_.droppause = ms;
            return true;
        default:
            return false;
    }
}

// ---- calls ------------------------------------------------------------------------------

namespace {

pos_t posof(ucard_t id) noexcept { return pos_t(std::uint32_t(id >> 32), std::uint32_t(id & 0xFFFFFFFFu)); }

}  // namespace

bool vmodem_t::isvalid(ucard_t id) const {
    pos_t const pos = posof(id);
    return pos.isnotnil() && info_.calls.hasdata() && info_.calls.isallocd(pos);
}

bool vmodem_t::isrelayowner(ucard_t id) const { return info_.selcall != ~ucard_t(0) && info_.selcall == id; }

variant_t vmodem_t::getcallinfo(ucard_t id) const {
    variant_t record;
    if (isvalid(id)) info_.calls.getelt(posof(id), 0, lvalue_t(record), true);
    return record;
}

// ---- identity and the probe -----------------------------------------------------------

string_t const & vmodem_t::getvendor() const { return info_.vendor; }
string_t const & vmodem_t::getchipset() const { return info_.chipset; }

bool vmodem_t::isfamily(string_t const & reported, string_t const & family, bool model) {
    std::uint32_t const n = family.getlength();
    if (n == 0 || reported.isempty() || reported.getlength() < n) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const want = family.getord(i), got = reported.getord(i);
        if (want == got) continue;
        // A family's model text names its members' varying digits "x".
        if (model && want == 'x' && got >= '0' && got <= '9') continue;
        return false;
    }
    return true;
}

bool vmodem_t::probe(linedev_p & out) const {
    std::uint32_t const stack = getstacksize(), port = getlineno();
    md56xdev_t const cirrus(stack, port);
    vm536ep_t const intel(stack, port);
    vmodem_t const * const candidates[] = {&cirrus, &intel};
    for (vmodem_t const * c : candidates) {
        if (isfamily(info_.vendor, c->getvendor(), false) && isfamily(info_.chipset, c->getchipset(), true)) {
            out = linedev_p(*c, true);
            return true;
        }
    }
    out = linedev_p(*this, true);
    return true;
}

// ---- the chip families ------------------------------------------------------------------

md56xdev_t const & md56xdev_t::sample() {
    static md56xdev_t const s;
    return s;
}

md56xdev_t::~md56xdev_t() noexcept(false) { haltworker(); }

string_t const & md56xdev_t::getvendor() const {
    static string_t const s = text8("Cirrus Logic, Inc.");
    return s;
}

string_t const & md56xdev_t::getchipset() const {
    static string_t const s = text8("CL-MD56xx");
    return s;
}

string_t const & md56xdev_t::getatcmd(atcmd_t n) const {
    static std::array<string_t, chipentries> const table = maketable(cirrustexts);
    return n < chipentries ? table[n] : vmodem_t::getatcmd(n);
}

vm536ep_t const & vm536ep_t::sample() {
    static vm536ep_t const s;
    return s;
}

vm536ep_t::~vm536ep_t() noexcept(false) { haltworker(); }

string_t const & vm536ep_t::getvendor() const {
    static string_t const s = text8("Intel Corporation");
    return s;
}

string_t const & vm536ep_t::getchipset() const {
    static string_t const s = text8("536EP");
    return s;
}

string_t const & vm536ep_t::getatcmd(atcmd_t n) const {
    static std::array<string_t, chipentries> const table = maketable(inteltexts);
    return n < chipentries ? table[n] : vmodem_t::getatcmd(n);
}

}  // namespace kvn
