#include "termkit.h"

#include <cstring>
#include <filesystem>
#include <thread>

#include "adt/files/adtftm.h"
#include "fskit.h"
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

void registertestterms() {
    static auto * scripted = [] {
        auto * d = new registeredof_t<scriptterm_t>(scriptterm_t::number, false, false);
        d->setbases({kvn::tid_terminal});
        return d;
    }();
    (void)scripted;
}

kvn::terminal_p makescripted(script_t *& script) {
    registertestterms();
    scriptterm_t t;
    kvn::terminal_p h(t, true);
    script = &static_cast<scriptterm_t const &>(h.getobj()).script();
    return h;
}

kvn::terminal_p makepath(std::string const & path) {
    std::filesystem::path const p(path);
    kvn::file_t const file(kvn::path_t(u8text(p.parent_path().string()), true), u8text(p.filename().string()));
    return kvn::terminal_p(kvn::fileterm_t(kvn::diskfs_t(), file), true);
}

}  // namespace kvntest
