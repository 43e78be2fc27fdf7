// Folders of files on disk for the depot's import and export: a sample tree
// (nested folders, empty files, names with blanks and letters beyond
// ASCII), a large flat-and-deep tree for benchmarks, and a byte-for-byte
// comparison of two trees. Shared by the storage tests, the depot probe and
// the depot benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace kvntest {

inline void writefile(std::filesystem::path const & p, std::string const & bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readfile(std::filesystem::path const & p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes of every value, repeated to size.
inline std::string patternof(std::size_t size, std::uint32_t seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 131 + seed * 7 + i / 253) & 0xFF);
    return s;
}

// The sample tree below root.
inline void makesampletree(std::filesystem::path const & root) {
    namespace fs = std::filesystem;
    fs::create_directories(root);
    writefile(root / "a.txt", "alpha\n");
    writefile(root / "b.bin", patternof(40000, 1));
    writefile(root / "empty", "");
    writefile(root / "with blanks in it.txt", "blank names\n");
    writefile(root / "Gr\u00FC\u00DFe \u00F1and\u00FA.txt", "non-ASCII\n");
    writefile(root / "sub" / "c.txt", patternof(16384, 2));
    writefile(root / "sub" / "deeper" / "d.txt", patternof(16385, 3));
    writefile(root / "sub" / "deeper" / "also empty", "");
    writefile(root / "sub dir \u65E5\u672C" / "e.txt", "e\n");
    writefile(root / "only folders" / "x" / "y" / "z.txt", patternof(100, 4));
}

// files files in folders of fanout files each, two levels deep, each file
// of size bytes.
inline void makelargetree(std::filesystem::path const & root, std::size_t files, std::size_t fanout, std::size_t size) {
    for (std::size_t i = 0; i < files; ++i) {
        std::filesystem::path p = root / ("f" + std::to_string(i / (fanout * fanout))) /
                                  ("g" + std::to_string((i / fanout) % fanout)) / ("file " + std::to_string(i));
        writefile(p, patternof(size, std::uint32_t(i)));
    }
}

// Every regular file and folder below root by its relative path: the
// file's bytes, or a mark for a folder.
inline std::map<std::string, std::string> treeof(std::filesystem::path const & root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto const & e : std::filesystem::recursive_directory_iterator(root, ec)) {
        std::string const rel = std::filesystem::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? std::string("<folder>") : readfile(e.path());
    }
    return out;
}

}  // namespace kvntest
