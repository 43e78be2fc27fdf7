// The signing tool as a program: the public key of a seed file in either
// form, signatures that the library's check accepts, checks that refuse a
// changed package, fresh seeds that stay private, and the exit code 2 for a
// wrong command line or a file it cannot use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adt/containers/adtsig.h"
#include "adt/process/adtpss.h"
#include "adt/types/adtbuf.h"
#include "kvntest.h"

using namespace kvn;

namespace {

period_t const patience(20, itv_second);

struct run_t {
    std::uint32_t code;
    std::string output;
};

run_t qvsign(std::vector<std::string> const & args) {
    std::string param;
    for (std::string const & a : args) param += (param.empty() ? "" : " ") + process_t::quotearg(a);
    program_t p(strhdl_t::init(KVN_QVSIGN, 1, 0), strhdl_t::init(param.c_str(), 1, 0));
    EXPECT_TRUE(p.spawn(program_t::recvpipe)) << param;
    std::string out;
    while (p.awaitrecv(patience)) {
        buffer_t b;
        std::uint64_t n = 4096;
        if (!p.recvbuf(b, n)) break;
        out.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
    }
    EXPECT_TRUE(p.awaitexit()) << param;
    return {p.getexitcode(), out};
}

void put(std::string const & path, std::string const & bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string get(std::string const & path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string fromhex(std::string const & h) {
    std::string b;
    for (std::size_t k = 0; k + 1 < h.size(); k += 2) b += char(std::stoi(h.substr(k, 2), nullptr, 16));
    return b;
}

// A published seed, its key and its signature of the empty message.
std::string const seedhex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
std::string const keyhex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
std::string const emptysig =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
    "5141438e7a100b";

class Qvsign : public ::testing::Test {
protected:
    std::string at(char const * name) const { return dir_.path() + "/" + name; }
    kvntest::tempdir_t dir_;
};

}  // namespace

TEST_F(Qvsign, PrintsTheKeyOfASeedInEitherForm) {
    put(at("hex.seed"), "  " + seedhex + "\n");
    put(at("raw.seed"), fromhex(seedhex));
    for (char const * seed : {"hex.seed", "raw.seed"}) {
        run_t const r = qvsign({"key", at(seed)});
        EXPECT_EQ(0u, r.code) << seed;
        EXPECT_EQ(keyhex + "\n", r.output) << seed;
    }
}

TEST_F(Qvsign, SignsAPackageDetachedAndChecksIt) {
    put(at("k.seed"), seedhex);
    put(at("empty.pkg"), "");
    run_t const signedempty = qvsign({"sign", at("k.seed"), at("empty.pkg")});
    EXPECT_EQ(0u, signedempty.code) << signedempty.output;
    EXPECT_EQ(keyhex + "\n", signedempty.output);
    EXPECT_EQ(fromhex(emptysig), get(at("empty.pkg.sig")));

    std::string package(5000, '\0');
    for (std::size_t k = 0; k < package.size(); ++k) package[k] = char(k * 7);
    put(at("p.pkg"), package);
    ASSERT_EQ(0u, qvsign({"sign", at("k.seed"), at("p.pkg"), at("p.signature")}).code);
    std::string const sig = get(at("p.signature"));
    ASSERT_EQ(sigbytes, sig.size());
    std::string const key = fromhex(keyhex);
    EXPECT_TRUE(sigverify(reinterpret_cast<std::uint8_t const *>(key.data()), key.size(),
                          reinterpret_cast<std::uint8_t const *>(sig.data()), sig.size(),
                          reinterpret_cast<std::uint8_t const *>(package.data()), package.size()));
    EXPECT_EQ(0u, qvsign({"verify", keyhex, at("p.pkg"), at("p.signature")}).code);

    package[2500] ^= 1;
    put(at("p.pkg"), package);
    EXPECT_EQ(1u, qvsign({"verify", keyhex, at("p.pkg"), at("p.signature")}).code);
    put(at("short.sig"), sig.substr(0, 63));
    EXPECT_EQ(1u, qvsign({"verify", keyhex, at("empty.pkg"), at("short.sig")}).code);
}

TEST_F(Qvsign, MakesAPrivateSeedAndNeverOverwritesOne) {
    run_t const made = qvsign({"seed", at("new.seed")});
    ASSERT_EQ(0u, made.code) << made.output;
    std::string const text = get(at("new.seed"));
    EXPECT_EQ(65u, text.size());
    auto const perms = std::filesystem::status(at("new.seed")).permissions();
    EXPECT_EQ(std::filesystem::perms::none,
              perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all));
    EXPECT_EQ(made.output, qvsign({"key", at("new.seed")}).output);

    EXPECT_EQ(2u, qvsign({"seed", at("new.seed")}).code);
    EXPECT_EQ(text, get(at("new.seed")));
}

TEST_F(Qvsign, RefusesWrongCommandLinesAndFiles) {
    put(at("k.seed"), seedhex);
    put(at("bad.seed"), seedhex.substr(0, 63) + "g");
    put(at("short.seed"), seedhex.substr(0, 62));
    put(at("p.pkg"), "package");
    std::vector<std::vector<std::string>> const cases = {
        {},
        {"key"},
        {"unknown", at("k.seed")},
        {"key", at("k.seed"), "extra"},
        {"key", at("missing.seed")},
        {"key", at("bad.seed")},
        {"key", at("short.seed")},
        {"sign", at("k.seed"), at("missing.pkg")},
        {"sign", at("k.seed"), at("p.pkg"), at("no/such/folder/p.sig")},
        {"verify", "d75a98", at("p.pkg")},
        {"verify", keyhex, at("p.pkg"), at("missing.sig")},
    };
    for (auto const & args : cases) {
        std::string shown;
        for (auto const & a : args) shown += a + " ";
        EXPECT_EQ(2u, qvsign(args).code) << shown;
    }
}
