// The session key: drawn from the system's random source for a new session
// and at every login, and compared with a cookie's in constant time.
#include <cstdio>

#include "adt/system/adtrnd.h"
#include "adt/types/adterr.h"
#include "session.h"

using namespace kvn;

void session_t::renewsessionkey() {
    std::uint32_t words[2] = {0, 0};
    if (!drawrandom(words, sizeof words)) KVN_RAISE(err_state);
    char text[17];
    std::snprintf(text, sizeof text, "%08X%08X", unsigned(words[0]), unsigned(words[1]));
    setcookie(strhdl_t::init(text, 1, 0));
}

bool session_t::hasidentity(std::uint32_t identity, string_t const & key, bool & keymatch) const {
    keymatch = false;
    if (identity != getidentity()) return false;
    string_t const mine = getsessionkey();
    keymatch = !mine.isempty() && equalsecret(mine, key);
    return true;
}
