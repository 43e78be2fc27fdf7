// File entries of a test's temporary folder for the file terminals and the
// buffered files over them.
#pragma once

#include <cstdint>
#include <string>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adttrm.h"
#include "adt/time/adtclk.h"

namespace kvntest {

// Read and write access, as most tests open their terminals.
constexpr std::uint32_t rw = kvn::acc_read | kvn::acc_write;

inline kvn::string_t u8text(std::string const & t) { return kvn::strhdl_t::init(t.c_str(), 1, 0); }

// The UTF-8 text t as the library's string, and back: the file system's
// names are UTF-8.
inline kvn::string_t utf8text(std::string const & t) { return kvn::sysenv_t::fromutf8(t); }
inline std::string utf8of(kvn::string_t const & s) {
    std::string r;
    kvn::sysenv_t::toutf8(s, r);
    return r;
}

// The file name in the folder dir.
inline kvn::file_t fileat(std::string const & dir, std::string const & name) {
    return kvn::file_t(kvn::path_t(u8text(dir), true), u8text(name));
}

}  // namespace kvntest
