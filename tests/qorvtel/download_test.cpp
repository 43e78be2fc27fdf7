// The update download against the listing service of the tests: the blocks
// asked for by the file's size, the check of the detached signature, the
// unpacking into the target by one rename, and the downloads that must
// leave the target as it was (cut short, unsigned, tampered with, signed by
// another key, not in the compressed form).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "adt/containers/adtsig.h"
#include "adt/containers/adtzip.h"
#include "adt/files/adtcfg.h"
#include "download.h"
#include "filekit.h"
#include "kvntest.h"
#include "ledrakit.h"
#include "rdbcli.h"
#include "rdbkit.h"
#include "servicekit.h"

namespace {

namespace fs = std::filesystem;
using kvn::file_t;
using kvn::path_t;
using ledrakit::entry;
using ledrakit::s8;

// The project's test key; the tests' installation trusts its public key.
std::string const testseed = "9a3a348f2154f58fbc37590d91b15808563199bb5c3d85345c987df591889337";
// The public half of the seed above. SetUp writes it into the settings, and the first test derives
// it again from the seed, so the two constants change together.
std::string const testkey = "c2a86130e2dff72e406b7a8862516312222b6f6df58ad6fd27ff14142e02fe43";

// Two hex digits make one byte, so "9a3a" gives the bytes 0x9a and 0x3a. A last digit without a
// partner is dropped, and std::stoi throws when a pair does not begin with a hex digit.
std::string unhex(std::string const & h) {
    std::string b;
    for (std::size_t k = 0; k + 1 < h.size(); k += 2) b += char(std::stoi(h.substr(k, 2), nullptr, 16));
    return b;
}

// The result is the raw signature of sigbytes bytes, not hex. It is built with an explicit length
// because a signature may contain zero bytes.
std::string signature(std::string const & seedhex, std::string const & bytes) {
    std::string const seed = unhex(seedhex);
    std::uint8_t sig[kvn::sigbytes];
    kvn::sigsign(reinterpret_cast<std::uint8_t const *>(seed.data()),
                 reinterpret_cast<std::uint8_t const *>(bytes.data()), bytes.size(), sig);
    return std::string(reinterpret_cast<char const *>(sig), sizeof sig);
}

// Bytes that do not repeat, so that a block out of place shows.
std::string counting(std::size_t n) {
    std::string s(n, '\0');
    // k * 131 alone repeats every 256 bytes, so blocks at multiples of 256 would look alike; k /
    // 251 shifts the run. Byte 0 is 0 and byte 256 is 1. The whole sequence comes round after 251
    // * 256 = 64256 bytes, which matters if the block size is ever changed to a multiple of that.
    for (std::size_t k = 0; k < n; ++k) s[k] = char((k * 131 + k / 251) & 0xFF);
    return s;
}

// Each test puts a package into the offered folder, which the test service serves, and downloads
// it to setup.new in the home folder. Tests step through fetchnext on their own thread with
// fetchall, or let fetchfile do the work on the download's thread and join it.
class Download : public servicekit::ListingService {
protected:
    void SetUp() override {
        servicekit::ListingService::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        offered = home.folder() + "/offered";
        fs::create_directories(offered);
        rdbkit::directory().setfiles(offered);
        writesettings(entry("update", "key=" + testkey));
    }
    // The package "setup.pak" on the service: content compressed, and its
    // signature by the seed beside it unless the seed is empty.
    std::string offer(std::string const & content, std::string const & seedhex = testseed) {
        // The signature covers the compressed package, not the content. With an empty seed no
        // signature is written, but one left from an earlier offer stays, so a caller that wants
        // an unsigned package removes it first.
        std::string const plain = home.folder() + "/plain";
        kvntest::putfile(plain, content);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(kvn::zipper_t().zip(s8(plain.c_str()), s8((offered + "/setup.pak").c_str())));
        std::string const package = kvntest::getfile(offered + "/setup.pak");
        if (!seedhex.empty()) kvntest::putfile(offered + "/setup.pak.sig", signature(seedhex, package));
        return package;
    }
    file_t source() const { return file_t(path_t(s8(offered.c_str()), false), s8("setup.pak")); }
    file_t target() const { return file_t(path_t(s8(home.folder().c_str()), false), s8("setup.new")); }
    std::string targetpath() const { return home.folder() + "/setup.new"; }
    // Every step of a download on this thread; the number of blocks asked.
    std::uint32_t fetchall(download_t & d) {
        // The call that returns false is counted too, so a file of one block gives 1. The loop
        // ends the same way on success and on failure; callers tell them apart by hastempfile or
        // install.
        std::uint32_t blocks = 0;
        for (bool more = true; more;) {
            more = d.fetchnext(client());
            ++blocks;
        }
        return blocks;
    }
    // The names in the home folder that the download may leave behind.
    std::size_t strays() const {
        // The target itself is left out, so the count is 0 whether or not setup.new exists.
        std::size_t n = 0;
        for (auto const & e : fs::directory_iterator(home.folder()))
            if (e.path().filename().string().find("setup.new") != std::string::npos &&
                e.path().filename() != "setup.new")
                ++n;
        return n;
    }

    std::string offered;
};

}  // namespace

TEST_F(Download, TheTestKeyIsThePublicKeyOfTheTestSeed) {
    std::string const seed = unhex(testseed);
    std::uint8_t key[kvn::sigkeybytes], trusted[kvn::sigkeybytes];
    kvn::sigpublickey(reinterpret_cast<std::uint8_t const *>(seed.data()), key);
    ASSERT_TRUE(download_t::gettrustedkey(trusted));
    EXPECT_EQ(0, std::memcmp(key, trusted, sizeof key));
}

// The package is properly signed by the test seed, so the missing key is the one reason for
// install to refuse it. Fetching needs no key: setupfetch still succeeds.
TEST_F(Download, WithoutTheSettingNoPackageIsTaken) {
    writesettings("");
    std::uint8_t trusted[kvn::sigkeybytes];
    EXPECT_FALSE(download_t::gettrustedkey(trusted));
    kvntest::putfile(targetpath(), "old");
    offer("new");
    download_t d;
    ASSERT_TRUE(d.setupfetch(source(), target()));
    fetchall(d);
    EXPECT_FALSE(d.install(client()));
    EXPECT_EQ("old", kvntest::getfile(targetpath()));
    EXPECT_EQ(0u, strays());
}

TEST_F(Download, TheSettingNamesTheTrustedKey) {
    // 64 digits 'a' decode to 32 bytes of 0xAA, the value compared below.
    std::string const other(64, 'a');
    writesettings(entry("update", "key=" + other));
    std::uint8_t trusted[kvn::sigkeybytes];
    ASSERT_TRUE(download_t::gettrustedkey(trusted));
    EXPECT_EQ(std::string(32, char(0xAA)), std::string(reinterpret_cast<char *>(trusted), sizeof trusted));
    // One digit too few, the right length with a digit that is not hex, and an entry with an empty
    // value.
    for (std::string const & bad : {std::string(63, 'a'), std::string(64, 'g'), std::string()}) {
        writesettings(entry("update", "key=" + bad));
        EXPECT_FALSE(download_t::gettrustedkey(trusted)) << bad;
    }
}

TEST_F(Download, AsksTheBlocksThatTheSizeNeeds) {
    // The edges of the block count: an empty file still takes one request, and one byte over a
    // full block takes a second.
    struct {
        std::size_t size;
        std::uint32_t blocks;
    } const cases[] = {
        {0, 1},
        {1, 1},
        {download_t::stdblocksize, 1},
        {download_t::stdblocksize + 1, 2},
    };
    for (auto const & c : cases) {
        std::string const bytes = counting(c.size);
        // Raw bytes without a signature are enough here, since install is not called.
        kvntest::putfile(offered + "/setup.pak", bytes);
        download_t d;
        ASSERT_TRUE(d.setupfetch(source(), target())) << c.size;
        EXPECT_EQ(c.size, d.getsize());
        EXPECT_EQ(download_t::stdblocksize, d.getblocksize());
        // Read after setupfetch, so that only the calls made for the blocks are counted.
        std::uint32_t const before = calls();
        EXPECT_EQ(c.blocks, fetchall(d)) << c.size;
        EXPECT_EQ(c.blocks, calls() - before) << c.size;
        // Blocks are numbered from 0 and the number stays on the last one fetched: two blocks end
        // at 1.
        EXPECT_EQ(c.blocks - 1, d.getblockno()) << c.size;
        ASSERT_TRUE(d.hastempfile()) << c.size;
        // Until install runs, the fetched bytes are in the temporary file, so they are compared
        // there and not at the target.
        std::string const folder = ledrakit::text(d.gettempfile().getpath().getnorm(false));
        EXPECT_EQ(bytes, kvntest::getfile(folder + ledrakit::text(d.gettempfile().getname()))) << c.size;
    }
}

TEST_F(Download, ASignedPackageBecomesTheTarget) {
    kvntest::putfile(targetpath(), "the old release");
    std::string const content = counting(300000);
    offer(content);
    download_t d;
    ASSERT_TRUE(d.setupfetch(source(), target()));
    fetchall(d);
    EXPECT_TRUE(d.install(client()));
    EXPECT_EQ(content, kvntest::getfile(targetpath()));
    EXPECT_FALSE(d.hastempfile());
    EXPECT_EQ(0u, strays());
}

TEST_F(Download, RefusedPackagesLeaveTheTargetAsItWas) {
    struct {
        char const * what;
        std::string seed;
        bool tamper;
    } const cases[] = {
        {"unsigned", "", false},
        {"signed by another key", std::string(64, '1'), false},
        {"tampered with after signing", testseed, true},
    };
    for (auto const & c : cases) {
        kvntest::putfile(targetpath(), "the old release");
        // Clears the signature of the case before, which offer would leave in place for an empty
        // seed. Removing a file that does not exist is no error, so the first case passes too.
        fs::remove(offered + "/setup.pak.sig");
        std::string package = offer(counting(5000), c.seed);
        // One bit in the middle is flipped after signing and only the package is written again, so
        // the signature beside it still belongs to the old bytes.
        if (c.tamper) {
            package[package.size() / 2] ^= 1;
            kvntest::putfile(offered + "/setup.pak", package);
        }
        download_t d;
        ASSERT_TRUE(d.setupfetch(source(), target())) << c.what;
        fetchall(d);
        EXPECT_FALSE(d.install(client())) << c.what;
        EXPECT_EQ("the old release", kvntest::getfile(targetpath())) << c.what;
        EXPECT_FALSE(d.hastempfile()) << c.what;
        EXPECT_EQ(0u, strays()) << c.what;
    }
}

TEST_F(Download, ASignedPackageThatDoesNotUnpackLeavesTheTarget) {
    kvntest::putfile(targetpath(), "the old release");
    // The signature is valid for these bytes, so the refusal has to come from the unpacking and
    // not from the signature check.
    std::string const junk = "not the compressed form at all";
    kvntest::putfile(offered + "/setup.pak", junk);
    kvntest::putfile(offered + "/setup.pak.sig", signature(testseed, junk));
    download_t d;
    ASSERT_TRUE(d.setupfetch(source(), target()));
    fetchall(d);
    EXPECT_FALSE(d.install(client()));
    EXPECT_EQ("the old release", kvntest::getfile(targetpath()));
    EXPECT_EQ(0u, strays());
}

TEST_F(Download, AFailedBlockDiscardsTheDownload) {
    kvntest::putfile(targetpath(), "the old release");
    // Ten bytes over one block make two blocks, so the first fetchnext returns true and leaves one
    // to ask for.
    kvntest::putfile(offered + "/setup.pak", counting(download_t::stdblocksize + 10));
    download_t d;
    ASSERT_TRUE(d.setupfetch(source(), target()));
    ASSERT_TRUE(d.fetchnext(client()));
    // The file goes from the service before its second block.
    fs::remove(offered + "/setup.pak");
    EXPECT_FALSE(d.fetchnext(client()));
    // fetchnext also returns false after the last block of a good download. The missing temporary
    // file is what marks this end as a failure.
    EXPECT_FALSE(d.hastempfile());
    EXPECT_FALSE(d.install(client()));
    EXPECT_EQ("the old release", kvntest::getfile(targetpath()));
}

TEST_F(Download, AFileShorterThanItsSizeIsNotWhole) {
    kvntest::putfile(offered + "/setup.pak", counting(download_t::stdblocksize + 10));
    download_t d;
    ASSERT_TRUE(d.setupfetch(source(), target()));
    // The size was taken by setupfetch, so a full first block is expected and only 100 bytes are
    // there to come.
    kvntest::putfile(offered + "/setup.pak", counting(100));
    EXPECT_FALSE(d.fetchnext(client()));
    EXPECT_FALSE(d.hastempfile());
    EXPECT_FALSE(fs::exists(targetpath()));
}

TEST_F(Download, AFileTheServiceDoesNotHaveStartsNothing) {
    download_t d;
    EXPECT_FALSE(d.fetchfile(source(), target()));
    EXPECT_FALSE(d.hastempfile());
    EXPECT_FALSE(d.hasstarted());
}

TEST_F(Download, TheThreadFetchesChecksAndUnpacks) {
    // One byte over two blocks, so the thread has to fetch three.
    std::string const content = counting(2 * download_t::stdblocksize + 1);
    offer(content);
    download_t d;
    ASSERT_TRUE(d.fetchfile(source(), target()));
    ASSERT_TRUE(d.join());
    EXPECT_EQ(content, kvntest::getfile(targetpath()));
    EXPECT_FALSE(d.hastempfile());
    // Once ended, the next download starts again from block 0.
    std::string const next = counting(1000);
    // Replaces both the package and its signature. The same download object is used again, which
    // is allowed once join has returned.
    offer(next);
    ASSERT_TRUE(d.fetchfile(source(), target()));
    ASSERT_TRUE(d.join());
    EXPECT_EQ(next, kvntest::getfile(targetpath()));
}

TEST_F(Download, AnotherFetchWhileOneRunsRaisesAndChangesNothing) {
    std::string const content = counting(2 * download_t::stdblocksize + 7);
    offer(content);
    download_t d;
    // The first block waits in the service until the gate opens; the gate
    // opens on every way out, before the download's destructor joins.
    struct opener_t {
        // Locals are destroyed in reverse order, so the opener has to be declared after d. The
        // other way round, a failed ASSERT would leave d's destructor waiting for a thread held at
        // the shut gate.
        ~opener_t() { rdbkit::directory().openblocks(); }
    } const opener;
    // Shut before the fetch starts, or the first block could slip through and the download might
    // end before the checks.
    rdbkit::directory().shutblocks();
    ASSERT_TRUE(d.fetchfile(source(), target()));
    // From here the thread is held within block 0, so the state read below cannot change under the
    // test.
    rdbkit::directory().awaitheldblock();
    EXPECT_TRUE(d.ishot());
    file_t const temp = d.gettempfile();
    EXPECT_THROW(d.fetchfile(source(), target()), kvn::error_t);
    EXPECT_THROW(d.setupfetch(source(), target()), kvn::error_t);
    // The running download keeps its temporary file and its place.
    EXPECT_TRUE(d.gettempfile().getname() == temp.getname());
    EXPECT_EQ(0u, d.getblockno());
    // Has to come before join, which would otherwise wait for the held block.
    rdbkit::directory().openblocks();
    ASSERT_TRUE(d.join());
    EXPECT_EQ(content, kvntest::getfile(targetpath()));
    EXPECT_FALSE(d.hastempfile());
}
