// File entries of a test's temporary folder for the file terminals and the
// buffered files over them.
#pragma once

#include <string>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"

namespace kvntest {

inline kvn::string_t u8text(std::string const & t) { return kvn::strhdl_t::init(t.c_str(), 1, 0); }

// The file name in the folder dir.
inline kvn::file_t fileat(std::string const & dir, std::string const & name) {
    return kvn::file_t(kvn::path_t(u8text(dir), true), u8text(name));
}

}  // namespace kvntest
