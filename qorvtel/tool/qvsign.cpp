// qvsign: signs packages with Ed25519, as the publisher of updates does, and
// checks such signatures. The seed (the secret key) is a file of 64
// hexadecimal digits or of 32 raw bytes; a signature is detached, 64 raw
// bytes in a file of its own (by default the package's name with ".sig").
//
//   qvsign seed SEEDFILE                 writes a fresh random seed (hex);
//                                        never over an existing file
//   qvsign key SEEDFILE                  prints the public key (hex)
//   qvsign sign SEEDFILE FILE [SIGFILE]  writes the signature of FILE and
//                                        prints the public key
//   qvsign verify KEY FILE [SIGFILE]     checks the signature of FILE by the
//                                        public key KEY (hex)
//
// Exit codes: 0 done (or the signature verified), 1 the signature did not
// verify, 2 a wrong command line or a file that could not be read or
// written.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtsig.h"

namespace {

using bytes_t = std::vector<std::uint8_t>;

constexpr int exitrefused = 1;
constexpr int exitusage = 2;

int usage() {
    std::fputs(
        "usage: qvsign seed SEEDFILE\n"
        "       qvsign key SEEDFILE\n"
        "       qvsign sign SEEDFILE FILE [SIGFILE]\n"
        "       qvsign verify KEY FILE [SIGFILE]\n",
        stderr);
    return exitusage;
}

int fail(std::string const & what) {
    std::fprintf(stderr, "qvsign: %s\n", what.c_str());
    return exitusage;
}

std::optional<bytes_t> readfile(std::string const & path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    bytes_t b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return b;
}

bool writefile(std::string const & path, bytes_t const & b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const *>(b.data()), std::streamsize(b.size()));
    out.close();
    return !out.fail();
}

std::string hexof(std::uint8_t const * p, std::size_t n) {
    static char const digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}

int digitof(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of exactly n of them written as 2n hexadecimal digits, with
// white space around them; nothing for anything else.
std::optional<bytes_t> fromhex(std::string text, std::size_t n) {
    auto const first = text.find_first_not_of(" \t\r\n");
    auto const last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.size() != 2 * n) return std::nullopt;
    bytes_t b(n);
    for (std::size_t k = 0; k < n; ++k) {
        int const hi = digitof(text[2 * k]), lo = digitof(text[2 * k + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        b[k] = std::uint8_t(hi * 16 + lo);
    }
    return b;
}

// The seed of a seed file: 32 raw bytes, or 64 hexadecimal digits.
std::optional<bytes_t> readseed(std::string const & path, std::string & error) {
    auto const file = readfile(path);
    if (!file) {
        error = "cannot read the seed file " + path;
        return std::nullopt;
    }
    if (file->size() == kvn::sigseedbytes) return file;
    auto seed = fromhex(std::string(file->begin(), file->end()), kvn::sigseedbytes);
    if (!seed) error = "the seed file " + path + " holds neither 32 bytes nor 64 hexadecimal digits";
    return seed;
}

std::string keyof(bytes_t const & seed) {
    std::uint8_t key[kvn::sigkeybytes];
    kvn::sigpublickey(seed.data(), key);
    return hexof(key, sizeof key);
}

int newseed(std::string const & path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) return fail("the seed file " + path + " exists already");
    std::random_device random;
    bytes_t seed(kvn::sigseedbytes);
    for (auto & b : seed) b = std::uint8_t(random());
    std::string const text = hexof(seed.data(), seed.size()) + "\n";
    if (!writefile(path, bytes_t(text.begin(), text.end()))) return fail("cannot write the seed file " + path);
    // A seed is a secret: the owner alone may read it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) return fail("cannot make the seed file " + path + " private");
    std::printf("%s\n", keyof(seed).c_str());
    return 0;
}

int printkey(std::string const & seedpath) {
    std::string error;
    auto const seed = readseed(seedpath, error);
    if (!seed) return fail(error);
    std::printf("%s\n", keyof(*seed).c_str());
    return 0;
}

int sign(std::string const & seedpath, std::string const & path, std::string const & sigpath) {
    std::string error;
    auto const seed = readseed(seedpath, error);
    if (!seed) return fail(error);
    auto const file = readfile(path);
    if (!file) return fail("cannot read " + path);
    bytes_t sig(kvn::sigbytes);
    kvn::sigsign(seed->data(), file->data(), file->size(), sig.data());
    if (!writefile(sigpath, sig)) return fail("cannot write the signature " + sigpath);
    std::printf("%s\n", keyof(*seed).c_str());
    return 0;
}

int verify(std::string const & keyhex, std::string const & path, std::string const & sigpath) {
    auto const key = fromhex(keyhex, kvn::sigkeybytes);
    if (!key) return fail("the key is not 64 hexadecimal digits");
    auto const file = readfile(path);
    if (!file) return fail("cannot read " + path);
    auto const sig = readfile(sigpath);
    if (!sig) return fail("cannot read the signature " + sigpath);
    if (!kvn::sigverify(key->data(), key->size(), sig->data(), sig->size(), file->data(), file->size())) {
        std::fprintf(stderr, "qvsign: the signature of %s does not verify\n", path.c_str());
        return exitrefused;
    }
    std::printf("verified\n");
    return 0;
}

}  // namespace

int main(int argc, char ** argv) {
    if (argc < 3) return usage();
    std::string const command = argv[1];
    if (command == "seed" && argc == 3) return newseed(argv[2]);
    if (command == "key" && argc == 3) return printkey(argv[2]);
    if ((command == "sign" || command == "verify") && (argc == 4 || argc == 5)) {
        std::string const sigpath = argc == 5 ? std::string(argv[4]) : std::string(argv[3]) + ".sig";
        return command == "sign" ? sign(argv[2], argv[3], sigpath) : verify(argv[2], argv[3], sigpath);
    }
    return usage();
}
