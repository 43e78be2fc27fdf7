// The session's identity and key: drawn from the system's random source,
// kept under the session lock with the Set-Cookie text made of them, and
// compared with a cookie's in constant time.
#include <cstdio>

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "session.h"

using namespace kvn;

namespace {

class held_t {
public:
    explicit held_t(mutex_t & lock) : lock_(lock) { lock_.awaitlock(); }
    ~held_t() { lock_.unlock(); }
    held_t(held_t const &) = delete;
    held_t & operator=(held_t const &) = delete;

private:
    mutex_t & lock_;
};

std::string hexof(std::uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(word));
    return std::string(text, 8);
}

string_t bytes8(std::string const & s) { return string_t(strhdl_t(s.data(), 1, std::uint32_t(s.size()))); }

// The 1-byte form of the text; a character above 0xFF makes it differ from
// every key.
std::string narrow(string_t const & text) {
    std::string out;
    for (std::uint32_t i = 0; i < text.getlength(); ++i) {
        std::uint32_t const c = text.getord(i);
        out += c > 0xFF ? '\0' : char(c);
    }
    return out;
}

// Equal lengths and bytes, in a time that depends on the lengths alone.
bool sametext(std::string const & a, std::string const & b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

string_t session_t::identitytext(std::uint32_t identity) { return bytes8(hexof(identity)); }

string_t session_t::makecookietext(string_t const & name, string_t const & key) {
    // No key, no cookie for the replies to set.
    if (key.isempty()) return string_t();
    string_t cookie = name;
    cookie += bytes8("=");
    cookie += key;
    // The cookie goes with requests of the program's own pages alone.
    cookie += bytes8("; path=/; HttpOnly; SameSite=Strict");
    return cookie;
}

void session_t::renewsessionkey() {
    std::uint32_t words[3] = {0, 0, 0};
    if (!system_t::getrandom(words, sizeof words)) KVN_RAISE(err_state);
    // Identity 0 stands for a session that has none yet.
    if (words[0] == 0) words[0] = 1;
    string_t const key = bytes8(hexof(words[1]) + hexof(words[2]));
    string_t const cookie = makecookietext(identitytext(words[0]), key);
    // All three change at once: the connection server never sees the new
    // identity with the old key.
    held_t hold(lock);
    identity_ = words[0];
    sessionkey = key;
    setcookietext = cookie;
}

std::uint32_t session_t::getidentity() const {
    held_t hold(lock);
    return identity_;
}

bool session_t::hasidentity(std::uint32_t identity, std::string const & key, bool & keymatch) const {
    std::string mine;
    {
        held_t hold(lock);
        keymatch = false;
        if (identity_ == 0 || identity_ != identity) return false;
        mine = narrow(sessionkey);
    }
    keymatch = !mine.empty() && sametext(mine, key);
    return true;
}
