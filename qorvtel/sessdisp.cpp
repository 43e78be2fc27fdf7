// The dispatch of a bound request by its method and page.
#include "dbalog.h"
#include "net/netweb.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

}  // namespace

bool session_t::dispatch() {
    string_t const line = webmsg_t::getreqname(current.msg->getreqtype()) + s8(" ") + current.msg->getrequri();
    string_t const source = getclientaddr(true);
    writelog(log_info, source, line);
    // No reply can be written yet: every request fails.
    writelog(log_warning, source, s8("Failed Request: ") + line);
    return false;
}
