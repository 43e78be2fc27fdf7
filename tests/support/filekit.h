// Files of a test's temporary folder written and read whole with the
// standard library, to set up and check what the library's files hold.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace kvntest {

inline void putfile(std::string const & path, std::string const & bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string getfile(std::string const & path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kvntest
