// The front pages: the index page that leads a browser to the update page,
// the release page or the login form; the login form; the answer to every
// page asked for before login; the logout; and the page that closes a
// dialog window.
#include <string>

#include "dbalog.h"
#include "hosttext.h"
#include "rdbrpc.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// Whether the text ends with the 8-bit characters of tail.
bool endswith(string_t const & text, std::string const & tail) {
    std::uint32_t const n = text.getlength();
    if (n < tail.size()) return false;
    std::uint32_t const from = n - std::uint32_t(tail.size());
    for (std::uint32_t i = 0; i < tail.size(); ++i)
        if (text[from + i] != static_cast<unsigned char>(tail[i])) return false;
    return true;
}

}  // namespace

bool session_t::getindexhtm() {
    if (updatewaiting()) return redirect(s8("install.htm"));
    if (!isoutdated()) return sendlogin(string_t());
    return redirect(s8("expired.htm"));
}

bool session_t::sendlogin(string_t const & message) {
    cgienv_t pairs;
    pairs.includepair(s8("prodid"), hostident);
    pairs.includepair(s8("tagline"), gettagline());
    pairs.includepair(s8("footnote"), getfootnote());
    pairs.includepair(s8("prodver"), rdbreleasetag());
    // The project of the last login on this machine is kept in the local
    // database, which this program does not open yet: the field starts
    // empty, the default project.
    pairs.includepair(s8("project"), string_t());
    if (!message.isempty()) pairs.includepair(s8("x-alert"), message);
    return sendtemplate(getdocumentroot() + s8("login.htm"), &session_t::writepair, lvalue_t(pairs), false,
                        &session_t::writealertscript);
}

bool session_t::gologin() {
    string_t path;
    if (current.msg == nullptr || !current.url.retrieve(adi_path, path)) return false;
    if (endswith(path, "index.htm")) return getindexhtm();
    return gotoindex();
}

bool session_t::gotoindex() { return redirect(s8("index.htm")); }

bool session_t::getclosedlghtm() { return senddocument(getdocumentroot() + s8("close.htm"), false); }

bool session_t::postquit() {
    if (!gologin()) return false;
    string_t text = s8("Logout successful for user '");
    text += user.getusername();
    text += s8("' in project '");
    text += user.getproject();
    text += s8("'");
    writelog(log_info, getclientaddr(true), text);
    reset();
    return true;
}
