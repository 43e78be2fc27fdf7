#include "termkit.h"

#include <cstring>
#include <filesystem>
#include <thread>

#include "posix/osbody.h"
#include "testcurator.h"

namespace kvntest {

scriptterm_t const & scriptterm_t::sample() {
    static scriptterm_t const s;
    return s;
}

bool scriptterm_t::read(void * buffer, kvn::ucard_t & count) {
    script_t & s = *script_;
    std::uint32_t const call = s.nreads++;
    if (call == s.failread) return false;
    if (s.reads.empty()) {
        count = 0;
        return true;
    }
    std::string & next = s.reads.front();
    kvn::ucard_t const n = count < next.size() ? count : next.size();
    std::memcpy(buffer, next.data(), n);
    next.erase(0, n);
    if (next.empty()) s.reads.pop_front();
    count = n;
    return true;
}

bool scriptterm_t::write(void const * buffer, kvn::ucard_t & count) {
    script_t & s = *script_;
    std::uint32_t const call = s.nwrites++;
    if (call >= s.failwrite) return false;
    kvn::ucard_t const n = count < s.writecap ? count : s.writecap;
    s.written.append(static_cast<char const *>(buffer), n);
    count = n;
    return true;
}

bool scriptterm_t::awaitio(bool, kvn::period_t const & limit) {
    double const ms = limit.getvalueas(kvn::itv_millisec);
    script_->waits.push_back(ms);
    std::this_thread::sleep_for(std::chrono::microseconds(std::int64_t(ms * 1000)));
    return true;
}

pathterm_t const & pathterm_t::sample() {
    static pathterm_t const s;
    return s;
}

bool pathterm_t::openpath(std::uint32_t access, std::uint32_t share, bool create) {
    bool const read = (access & kvn::acc_read) != 0, write = (access & kvn::acc_write) != 0;
    std::int32_t const fd = kvn::os::termopen(path_, read, write, create);
    if (fd < 0) return false;
    settok(fd, kvn::tok_file);
    if (!kvn::os::termshare(fd, (share & 3) != 0)) {
        gettokref().nilify();
        return false;
    }
    return true;
}

bool pathterm_t::close() {
    if (gettok().getowner() != this) return false;
    gettokref().nilify();
    return true;
}

bool pathterm_t::trash() {
    std::error_code ec;
    return std::filesystem::remove(path_, ec);
}

void registertestterms() {
    static auto * scripted = [] {
        auto * d = new registeredof_t<scriptterm_t>(scriptterm_t::number, false, false);
        d->setbases({kvn::tid_terminal});
        return d;
    }();
    static auto * path = [] {
        auto * d = new registeredof_t<pathterm_t>(pathterm_t::number, false, false);
        d->setbases({kvn::tid_terminal});
        return d;
    }();
    (void)scripted;
    (void)path;
}

kvn::terminal_p makescripted(script_t *& script) {
    registertestterms();
    scriptterm_t t;
    kvn::terminal_p h(t, true);
    script = &static_cast<scriptterm_t const &>(h.getobj()).script();
    return h;
}

kvn::terminal_p makepath(std::string const & path) {
    registertestterms();
    return kvn::terminal_p(pathterm_t(path), true);
}

}  // namespace kvntest
