// The cell-heap file: the bytes of a new file, the header's packed fields,
// the closed mark, loading and refusing files, saves cut short, read-only
// opens, roots and attributes, the data operations, and files that survive
// their writer being killed at any point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "adt/files/adtcel.h"
#include "adt/system/adthea.h"
#include "adt/types/adtpkt.h"
#include "cellkit.h"
#include "faultkit.h"
#include "kvntest.h"
#include "posix/osbody.h"

namespace {

using kvn::cellar_t;
using kvn::spoff_t;
using kvn::ucard_t;

constexpr ucard_t nil = cellar_t::nil;

class CellarTest : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name = "c") const { return dir.path() + "/" + name; }
    cellar_t cellar(std::string const & name = "c") const { return kvntest::cellarat(dir.path(), name); }
    kvntest::tempdir_t dir;
};

TEST_F(CellarTest, NewFileHasItsExactBytesAndSize) {
    {
        cellar_t c = cellar();
        bool unclean = true;
        ASSERT_TRUE(c.createopen(true, 0, unclean));
        EXPECT_FALSE(unclean);
        EXPECT_EQ(720896u, std::filesystem::file_size(path()));
        EXPECT_EQ(11u, c.getheader()->npages);
        EXPECT_TRUE(c.check());
        ASSERT_TRUE(c.close());
    }
    std::string const f = kvntest::getfile(path());
    ASSERT_EQ(720896u, f.size());
    EXPECT_EQ(4u, kvntest::bigat(f, 0, 4));
    EXPECT_EQ(0u, kvntest::bigat(f, 4, 4));
    EXPECT_EQ(1u, kvntest::bigat(f, 8, 8));
    EXPECT_EQ(655360u, kvntest::bigat(f, 16, 8));
    EXPECT_EQ(std::string(65536 - 24, '\0'), f.substr(24, 65536 - 24));
    // The header at page 10, as the first save stores it.
    std::size_t const h = 655360;
    struct field_t {
        std::size_t offset;
        std::uint32_t width;
        std::uint64_t value;
    };
    field_t const fields[] = {
        {0, 1, 1},   {1, 4, 16},  {5, 4, 65525}, {9, 4, 536},    {13, 4, 0}, {17, 4, 0}, {21, 4, 0},  {25, 4, 0},
        {29, 4, 11}, {33, 4, 10}, {37, 4, 1024}, {41, 8, 65536}, {49, 8, 0}, {57, 8, 0}, {65, 4, 16},
    };
    for (field_t const & x : fields) EXPECT_EQ(x.value, kvntest::littleat(f, h + x.offset, x.width)) << x.offset;
    EXPECT_EQ(std::string(65536 - 69, '\0'), f.substr(h + 69, 65536 - 69));
    // The legend on pages 1 to 9: entry 0 empty, pages 1 to 9 the legend
    // block (flag 8, its length on page 1), page 10 the header block.
    auto word = [&](std::uint32_t page, std::uint32_t w) {
        return kvntest::littleat(f, 65536 + page * 536 + w * 4, 4);
    };
    EXPECT_EQ(0u, word(0, 0));
    EXPECT_EQ(0u, word(0, 2));
    EXPECT_EQ(0u, word(0, 3));
    for (std::uint32_t p = 1; p <= 9; ++p) {
        EXPECT_EQ(8u, word(p, 0)) << p;
        EXPECT_EQ(p == 1 ? 9u : 0u, word(p, 2)) << p;
    }
    EXPECT_EQ(4u, word(10, 0));
    EXPECT_EQ(1u, word(10, 2));
}

TEST_F(CellarTest, ClosedBitIsClearAfterAFlushAndSetAfterAClose) {
    auto closedbit = [&] {
        std::string const f = kvntest::getfile(path());
        return kvntest::littleat(f, kvntest::bigat(f, 16, 8), 1) & 1;
    };
    {
        cellar_t c = cellar();
        ASSERT_TRUE(c.createopen(true, 0));
        ASSERT_TRUE(c.setroot(0, 7));
        ASSERT_TRUE(c.flush());
        EXPECT_EQ(0u, closedbit());
        // The object stops without closing, as a crashed writer would.
        c.handsoff();
    }
    {
        cellar_t c = cellar();
        bool unclean = false;
        ASSERT_TRUE(c.open(true, 0, unclean));
        EXPECT_TRUE(unclean);
        EXPECT_EQ(7u, c.getroot(0));
        ASSERT_TRUE(c.close());
        EXPECT_EQ(1u, closedbit());
    }
    cellar_t c = cellar();
    bool unclean = true;
    ASSERT_TRUE(c.open(false, 0, unclean));
    EXPECT_FALSE(unclean);
}

TEST_F(CellarTest, HeaderFieldsLieAtTheirPackedOffsets) {
    {
        cellar_t c = cellar();
        ASSERT_TRUE(c.createopen(true, 0));
        ASSERT_TRUE(c.setroot(0, 0x0102030405060708ull));
        ASSERT_TRUE(c.setroot(8157, 0xA1A2A3A4A5A6A7A8ull));
        ASSERT_TRUE(c.setattr(3, true));
        ASSERT_TRUE(c.setkeeppages(5));
        ASSERT_TRUE(c.settrailpages(6));
        ASSERT_NE(nil, c.allocate(20));
        ASSERT_TRUE(c.close());
    }
    std::string const f = kvntest::getfile(path());
    std::size_t const h = kvntest::bigat(f, 16, 8);
    EXPECT_EQ(1u, kvntest::littleat(f, h + 0, 1));
    EXPECT_EQ(8u, kvntest::littleat(f, h + 13, 4));
    EXPECT_EQ(5u, kvntest::littleat(f, h + 17, 4));
    EXPECT_EQ(6u, kvntest::littleat(f, h + 21, 4));
    EXPECT_EQ(0x0102030405060708ull, kvntest::littleat(f, h + 69, 8));
    EXPECT_EQ(0xA1A2A3A4A5A6A7A8ull, kvntest::littleat(f, h + 69 + 8157 * 8, 8));
    // One 32-byte cell page: class 5 counts one page, on its partial list.
    EXPECT_EQ(1u, kvntest::littleat(f, h + 65333 + 5 * 4, 4));
    std::uint64_t const page = kvntest::littleat(f, h + 65397 + 5 * 4, 4);
    EXPECT_NE(0u, page);
    EXPECT_EQ(0u, kvntest::littleat(f, h + 65461 + 5 * 4, 4));
    // Its legend entry: busy, class 5, one cell used (bit 0 of the last word).
    std::size_t const e = kvntest::littleat(f, h + 41, 8) + page * 536;
    EXPECT_EQ(1u, kvntest::littleat(f, e, 4));
    EXPECT_EQ(5u, kvntest::littleat(f, e + 4, 4));
    EXPECT_EQ(2047u, kvntest::littleat(f, e + 16, 4));
    EXPECT_EQ(1u, kvntest::littleat(f, e + 133 * 4, 4));
    EXPECT_EQ(std::string(11, '\0'), f.substr(h + 65525, 11));
}

// Files that are not cell-heap files, or whose metadata does not hold
// together, are refused and left exactly as they were.
TEST_F(CellarTest, RefusesDamagedFilesAndLeavesThemUnchanged) {
    std::string good;
    {
        cellar_t c = cellar();
        ASSERT_TRUE(c.createopen(true, 0));
        ASSERT_NE(nil, c.allocate(100));
        ASSERT_TRUE(c.close());
        good = kvntest::getfile(path());
    }
    std::size_t const h = kvntest::bigat(good, 16, 8);
    std::size_t const legend = kvntest::littleat(good, h + 41, 8);
    struct damage_t {
        char const * what;
        std::size_t offset;
        std::string bytes;
    };
    damage_t const damages[] = {
        {"first prefix word", 3, std::string(1, '\5')},
        {"version", 15, std::string(1, '\2')},
        {"header spot past the end", 16, std::string("\x7f\0\0\0\0\0\0\0", 8)},
        {"header spot off a page", 23, std::string(1, '\1')},
        {"cell size", h + 1, std::string(1, '\x20')},
        {"header size", h + 5, std::string(1, '\0')},
        {"entry size", h + 9, std::string(1, '\0')},
        {"class count", h + 65, std::string(1, '\x11')},
        {"pages beyond the legend's capacity", h + 37, std::string("\4\0\0\0", 4)},
        {"huge capacity", h + 37, std::string("\0\0\0\x40", 4)},
        {"a free ring that loops", legend + 12, std::string("\1\0\0\0", 4)},
        {"a legend flag no page has", legend + 536 * 3, std::string("\x40", 1)},
        {"last header spot past the end", h + 49, std::string("\0\0\0\0\x7f\0\0\0", 8)},
        {"last header spot off a page", h + 49, std::string("\1", 1)},
        {"last legend spot past the end", h + 57, std::string("\0\0\0\0\x7f\0\0\0", 8)},
        {"a cell count that lies", h + 65333 + 5 * 4, std::string("\3", 1)},
    };
    for (damage_t const & d : damages) {
        std::string bad = good;
        bad.replace(d.offset, d.bytes.size(), d.bytes);
        kvntest::putfile(path(), bad);
        for (bool writable : {false, true}) {
            cellar_t c = cellar();
            EXPECT_FALSE(c.open(writable, 0)) << d.what;
            EXPECT_FALSE(c.isopened()) << d.what;
        }
        EXPECT_EQ(bad, kvntest::getfile(path())) << d.what;
    }
    // A file cut inside its legend.
    kvntest::putfile(path(), good.substr(0, legend + 100));
    cellar_t c = cellar();
    EXPECT_FALSE(c.open(true, 0));
    EXPECT_EQ(legend + 100, std::filesystem::file_size(path()));
}

// A file whose set-up never reached its first commit names no header: open
// refuses it, createopen sets it up anew.
TEST_F(CellarTest, CreateopenRedoesASetUpCutShort) {
    std::string const prefix("\0\0\0\4\0\0\0\0\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0", 24);
    kvntest::putfile(path(), prefix + std::string(70000, '\x55'));
    {
        cellar_t c = cellar();
        EXPECT_FALSE(c.open(true, 0));
        EXPECT_FALSE(c.createopen(false, 0));
    }
    EXPECT_EQ(70024u, std::filesystem::file_size(path()));
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    EXPECT_TRUE(c.check());
    EXPECT_EQ(720896u, std::filesystem::file_size(path()));
}

TEST_F(CellarTest, SaveCutShortKeepsThePreviousGeneration) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    ASSERT_TRUE(c.setroot(0, 111));
    ASSERT_TRUE(c.commit());
    auto committedroot = [&] {
        cellar_t r = cellar();
        EXPECT_TRUE(r.open(false, 0));
        return r.isopened() ? r.getroot(0) : nil;
    };
    // Each write of a save fails in turn (the last of them is the commit
    // point): the file keeps the generation before, and the next flush
    // saves. A save writes the legend (whole, or the entries that changed,
    // in one or more runs), the header and the prefix, so the number of its
    // writes varies; the pass that no longer reaches a write of the save is
    // the last.
    ucard_t committed = 111;
    std::uint32_t pass = 0;
    for (;; ++pass) {
        ASSERT_LT(pass, 64u);
        ASSERT_TRUE(c.setroot(0, 300 + pass));
        bool saved = false;
        {
            kvntest::syscallfault_t cut("pwrite", 5, 1, pass);
            saved = c.flush();
        }
        if (saved) {
            committed = 300 + pass;
            EXPECT_EQ(committed, committedroot()) << pass;
            break;
        }
        EXPECT_EQ(committed, committedroot()) << pass;
        ASSERT_TRUE(c.flush()) << pass;
        committed = 300 + pass;
        EXPECT_EQ(committed, committedroot()) << pass;
        EXPECT_TRUE(c.check());
    }
    ASSERT_GE(pass, 3u);
    for (std::uint32_t pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(c.setroot(0, 400 + pass));
        {
            kvntest::syscallfault_t cut("fdatasync", 5, 1, pass);
            EXPECT_FALSE(c.flush()) << pass;
        }
        // A sync that fails after the commit point leaves the new
        // generation in the prefix, though not known to be on the disk.
        ucard_t const seen = committedroot();
        EXPECT_EQ(pass == 0 ? committed : 400u + pass, seen) << pass;
        ASSERT_TRUE(c.flush());
        EXPECT_EQ(400u + pass, committedroot());
    }
}

TEST_F(CellarTest, ReadOnlyOpenWorksOnAReadOnlyFileAndNeverResizesIt) {
    {
        cellar_t c = cellar();
        ASSERT_TRUE(c.createopen(true, 0));
        ucard_t s = c.allocate(40);
        std::uint32_t n = 3;
        ASSERT_TRUE(c.writebytes(spoff_t(s, 0), "abc", n));
        ASSERT_TRUE(c.setroot(0, s));
        ASSERT_TRUE(c.close());
    }
    // Longer than its pages, as a file can be after a crash.
    std::string bytes = kvntest::getfile(path()) + std::string(1000, 'x');
    kvntest::putfile(path(), bytes);
    std::filesystem::permissions(path(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    {
        cellar_t c = cellar();
        ASSERT_TRUE(c.open(false, 0));
        EXPECT_TRUE(c.check());
        char got[4] = {};
        std::uint32_t n = 3;
        ASSERT_TRUE(c.readbytes(spoff_t(c.getroot(0), 0), got, n));
        EXPECT_EQ(std::string("abc"), got);
        EXPECT_EQ(nil, c.allocate(10));
        ucard_t s = c.getroot(0);
        EXPECT_FALSE(c.deallocate(s));
        n = 1;
        EXPECT_FALSE(c.writebytes(spoff_t(c.getroot(0), 0), "z", n));
        EXPECT_TRUE(c.setroot(1, 5));
        EXPECT_TRUE(c.flush());
        EXPECT_TRUE(c.close());
    }
    EXPECT_EQ(bytes, kvntest::getfile(path()));
    std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
    // A writable open cuts the file to its pages.
    cellar_t c = cellar();
    ASSERT_TRUE(c.open(true, 0));
    EXPECT_EQ(bytes.size() - 1000, std::filesystem::file_size(path()));
}

TEST_F(CellarTest, CannotBeCopied) {
    static_assert(!std::is_copy_constructible_v<cellar_t> && !std::is_copy_assignable_v<cellar_t>);
    // The descriptor answers the same: no instance can be cloned.
    cellar_t c = cellar();
    EXPECT_FALSE(c.isopened());
}

TEST_F(CellarTest, RootsAndAttributes) {
    cellar_t c = cellar();
    EXPECT_EQ(0u, c.getnroots());
    EXPECT_RAISES(kvn::err_notopen, c.chkisopened());
    ASSERT_TRUE(c.createopen(true, 0));
    EXPECT_EQ(8158u, c.getnroots());
    ASSERT_TRUE(c.setroot(1, 10));
    ASSERT_TRUE(c.setroot(2, 20));
    c.swaproot(1, 2);
    EXPECT_EQ(10u, c.getroot(1));
    EXPECT_EQ(10u, c.getroot(2));
    ASSERT_TRUE(c.setroot(3, 30));
    c.copyroot(1, 3);
    EXPECT_EQ(30u, c.getroot(1));
    c.offsetroot(1, -31);
    EXPECT_EQ(~ucard_t(0), c.getroot(1));
    EXPECT_FALSE(c.setroot(8158, 1));
    EXPECT_RAISES(kvn::err_index, c.getroot(8158));
    EXPECT_RAISES(kvn::err_index, c.swaproot(0, 8158));
    EXPECT_RAISES(kvn::err_index, c.copyroot(8158, 0));
    EXPECT_RAISES(kvn::err_index, c.offsetroot(8158, 1));
    EXPECT_TRUE(c.setattr(31, true));
    EXPECT_TRUE(c.getattr(31));
    EXPECT_FALSE(c.getattr(30));
    EXPECT_FALSE(c.setattr(32, true));
    EXPECT_RAISES(kvn::err_index, c.getattr(32));
}

TEST_F(CellarTest, DataOperationsStayInsideTheirAllocation) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    ucard_t const a = c.allocate(16);
    ucard_t const b = c.allocate(16);
    kvn::buffer_t bytes("0123456789abcdefXYZ", 19);
    std::uint32_t n = 19;
    ASSERT_TRUE(c.writebuffer(spoff_t(a, 0), bytes, n));
    EXPECT_EQ(16u, n);
    n = 10;
    EXPECT_FALSE(c.writebuffer(spoff_t(a, 16), bytes, n));
    n = 10;
    EXPECT_FALSE(c.writebuffer(spoff_t(a + 1, 0), bytes, n));
    n = 0;
    EXPECT_FALSE(c.writebuffer(spoff_t(a, 0), bytes, n));
    kvn::buffer_t got;
    n = 100;
    ASSERT_TRUE(c.readbuffer(spoff_t(a, 10), got, n));
    EXPECT_EQ(6u, n);
    EXPECT_EQ(0, std::memcmp("abcdef", got.gethdl(), 6));

    EXPECT_EQ(16u, c.copydata(spoff_t(b, 0), spoff_t(a, 0), 100, 5));
    EXPECT_TRUE(c.comparedata(spoff_t(a, 0), spoff_t(b, 0), 16).eq());
    EXPECT_TRUE(c.comparedata(spoff_t(b, 4), spoff_t(a, 0), 16).gt());
    EXPECT_EQ(4u, c.filldata(spoff_t(b, 12), 10, 'z'));
    EXPECT_TRUE(c.comparedata(spoff_t(a, 0), spoff_t(b, 0), 16).lt());
    EXPECT_TRUE(c.comparedata(spoff_t(a, 0), spoff_t(nil, 0), 16).nd());
    // An overlapping copy upwards inside one cell.
    EXPECT_EQ(12u, c.copydata(spoff_t(a, 4), spoff_t(a, 0), 12, 3));
    n = 16;
    ASSERT_TRUE(c.readbuffer(spoff_t(a, 0), got, n));
    EXPECT_EQ(0, std::memcmp("01230123456789ab", got.gethdl(), 16));

    ucard_t const v = 0x1122334455667788ull;
    ucard_t const w = c.allocate(8);
    EXPECT_TRUE(c.writevalue(spoff_t(w, 0), v, kvn::bo_big));
    ucard_t back = 0;
    EXPECT_TRUE(c.readvalue(spoff_t(w, 0), back, kvn::bo_big));
    EXPECT_EQ(v, back);
    EXPECT_FALSE(c.readvalue(spoff_t(w, 1), back, kvn::bo_big));
    // Bytes between a cell of the file and a cell of a memory heap, cut to
    // the smaller room.
    kvn::heap_t heap(1 << 20, false, false);
    void * h = heap.allocate(8);
    std::memcpy(h, "ABCDEFGH", 8);
    n = 100;
    ASSERT_TRUE(c.writeheap(spoff_t(b, 4), heap, kvn::hdloff_t(h, 2), n));
    EXPECT_EQ(6u, n);
    n = 100;
    ASSERT_TRUE(c.readheap(spoff_t(a, 10), heap, kvn::ptroff_t(h, 0), n));
    EXPECT_EQ(6u, n);
    EXPECT_EQ(0, std::memcmp("6789abGH", h, 8));
    n = 4;
    EXPECT_FALSE(c.readheap(spoff_t(a, 0), heap, kvn::ptroff_t(h, 8), n));
    std::uint32_t mode = 3;
    EXPECT_TRUE(c.lock(spoff_t(a, 0), 100, mode, false));
    EXPECT_TRUE(c.unlock(spoff_t(a, 0), 100, mode, false));
}

// The file seen to end at a given byte: reads at or past it find the end.
using preadfn_t = std::int64_t (*)(int, void *, std::size_t, std::int64_t);
preadfn_t systempread = nullptr;
std::int64_t fileend = 0;
std::int64_t shortpread(int fd, void * to, std::size_t n, std::int64_t at) {
    if (at >= fileend) return 0;
    if (std::int64_t(n) > fileend - at) n = std::size_t(fileend - at);
    return systempread(fd, to, n, at);
}

TEST_F(CellarTest, AReadCutShortByTheFilesEndFails) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    ucard_t const a = c.allocate(100000);
    ucard_t const b = c.allocate(64);
    std::vector<std::uint8_t> into(100000, 0x5A);
    std::uint32_t n = 100000;
    ASSERT_TRUE(c.writebytes(spoff_t(a, 0), into.data(), n));
    n = 64;
    ASSERT_TRUE(c.writebytes(spoff_t(b, 0), into.data(), n));
    // The file, as the reads find it, ends 1000 bytes into the block.
    systempread = reinterpret_cast<preadfn_t>(kvn::os::getsyscall("pread"));
    ASSERT_NE(nullptr, systempread);
    fileend = std::int64_t(a + 1000);
    ASSERT_TRUE(kvn::os::setsyscall("pread", reinterpret_cast<kvn::os::syscallfn_t>(&shortpread)));
    // Inside what the file holds, and cut to the room, reads succeed.
    n = 1000;
    ASSERT_TRUE(c.readbytes(spoff_t(a, 0), into.data(), n));
    EXPECT_EQ(1000u, n);
    EXPECT_EQ(0x5A, into[999]);
    // Across the end, and wholly past it, they fail, whatever the count.
    for (std::uint32_t const ask : {1001u, 100000u, 200000u}) {
        n = ask;
        EXPECT_FALSE(c.readbytes(spoff_t(a, 0), into.data(), n)) << ask;
        kvn::buffer_t got;
        n = ask;
        EXPECT_FALSE(c.readbuffer(spoff_t(a, 0), got, n)) << ask;
        kvn::packetbuf_t packet;
        n = ask;
        EXPECT_FALSE(c.readpacket(spoff_t(a, 0), packet, n)) << ask;
    }
    n = 10;
    EXPECT_FALSE(c.readbytes(spoff_t(a, 5000), into.data(), n));
    // Now it ends ten bytes into the cell.
    fileend = std::int64_t(b + 10);
    n = 64;
    EXPECT_FALSE(c.readbytes(spoff_t(b, 0), into.data(), n));
    n = 10;
    EXPECT_TRUE(c.readbytes(spoff_t(b, 0), into.data(), n));
    ucard_t v = 0;
    EXPECT_FALSE(c.readvalue(spoff_t(b, 0), v, kvn::bo_big));
    EXPECT_TRUE(c.comparedata(spoff_t(b, 0), spoff_t(b, 0), 64).nd());
}

// ---- reads served from copies of the file's blocks ---------------------------------

// n bytes of c at offset of the allocation at spot, and the same bytes as
// the file holds them.
std::string readof(cellar_t & c, ucard_t spot, std::uint32_t n, std::uint32_t offset = 0) {
    std::string got(n, '\0');
    std::uint32_t count = n;
    if (!c.readbytes(spoff_t(spot, offset), got.data(), count) || count != n) return "(no read)";
    return got;
}
std::string fileof(std::string const & path, ucard_t spot, std::uint32_t n) {
    std::string const bytes = kvntest::getfile(path);
    return spot + n <= bytes.size() ? bytes.substr(std::size_t(spot), n) : "(past the end)";
}
// A write that stops halfway: its first call moves half the bytes, the
// next is refused.
using pwritefn_t = std::int64_t (*)(int, void const *, std::size_t, std::int64_t);
pwritefn_t systempwrite = nullptr;
bool halfdone = false;
std::int64_t halfpwrite(int fd, void const * from, std::size_t n, std::int64_t at) {
    if (halfdone) {
        errno = EIO;
        return -1;
    }
    halfdone = true;
    return systempwrite(fd, from, n / 2, at);
}

bool writeof(cellar_t & c, ucard_t spot, std::string const & bytes) {
    std::uint32_t n = std::uint32_t(bytes.size());
    return c.writebytes(spoff_t(spot, 0), bytes.data(), n) && n == bytes.size();
}

TEST_F(CellarTest, ReadsAfterWritesFindWhatTheFileHolds) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    ucard_t const a = c.allocate(100);
    ucard_t const big = c.allocate(3 * 4096);
    ASSERT_TRUE(writeof(c, a, std::string(100, 'a')));
    EXPECT_EQ(std::string(100, 'a'), readof(c, a, 100));
    // Overwrites of a block already read, whole and in part.
    ASSERT_TRUE(writeof(c, a, std::string(100, 'b')));
    EXPECT_EQ(std::string(100, 'b'), readof(c, a, 100));
    std::uint32_t n = 3;
    ASSERT_TRUE(c.writebytes(spoff_t(a, 50), "xyz", n));
    std::string const mixed = std::string(50, 'b') + "xyz" + std::string(47, 'b');
    EXPECT_EQ(mixed, readof(c, a, 100));
    EXPECT_EQ(mixed, fileof(path(), a, 100));
    // A write that fails leaves what the file holds, whatever was read before.
    {
        kvntest::syscallfault_t cut("pwrite", 5, 1, 0);
        EXPECT_FALSE(writeof(c, a, std::string(100, 'c')));
    }
    EXPECT_EQ(mixed, readof(c, a, 100));
    // So does one cut short: half of it reached the file.
    systempwrite = reinterpret_cast<pwritefn_t>(kvn::os::getsyscall("pwrite"));
    ASSERT_NE(nullptr, systempwrite);
    halfdone = false;
    ASSERT_TRUE(kvn::os::setsyscall("pwrite", reinterpret_cast<kvn::os::syscallfn_t>(&halfpwrite)));
    EXPECT_FALSE(writeof(c, a, std::string(100, 'h')));
    kvn::os::setsyscall("pwrite", nullptr);
    std::string const half = std::string(50, 'h') + mixed.substr(50);
    EXPECT_EQ(half, fileof(path(), a, 100));
    EXPECT_EQ(half, readof(c, a, 100));
    // Through the other writers of data: a fill, a copy.
    EXPECT_EQ(10u, c.filldata(spoff_t(a, 0), 10, 'f'));
    EXPECT_EQ(std::string(10, 'f') + half.substr(10), readof(c, a, 100));
    ASSERT_TRUE(writeof(c, big, std::string(3 * 4096, 'q')));
    EXPECT_EQ(std::string(200, 'q'), readof(c, big, 200, 4000));
    EXPECT_EQ(100u, c.copydata(spoff_t(big, 4050), spoff_t(a, 0), 100, 0));
    EXPECT_EQ(std::string(10, 'f') + half.substr(10, 40), readof(c, big, 50, 4050));
    EXPECT_EQ(readof(c, a, 100), readof(c, big, 100, 4050));
    // A read across two blocks, and one of each block after, agree.
    std::string const across = readof(c, big, 200, 4000);
    EXPECT_EQ(across, fileof(path(), big + 4000, 200));
    EXPECT_EQ(across.substr(0, 96), readof(c, big, 96, 4000));
    EXPECT_EQ(across.substr(96), readof(c, big, 104, 4096));
}

TEST_F(CellarTest, ASaveThatShrinksTheFileLeavesNoCopyPastItsEnd) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    ASSERT_TRUE(c.settrailpages(0));
    ASSERT_TRUE(c.commit());
    ucard_t spot = c.allocate(2 * 65536);
    ucard_t const at = spot;
    ASSERT_TRUE(writeof(c, spot, std::string(100, 'z')));
    ASSERT_TRUE(c.commit());
    EXPECT_EQ(std::string(100, 'z'), readof(c, at, 100));
    ucard_t const longer = std::filesystem::file_size(path());
    ASSERT_TRUE(c.deallocate(spot));
    ASSERT_TRUE(c.commit());
    ASSERT_LT(std::filesystem::file_size(path()), longer);
    // The same pages again: the file grew back, and they read as the file
    // holds them, zeros.
    ucard_t const again = c.allocate(2 * 65536);
    ASSERT_EQ(at, again);
    EXPECT_EQ(std::string(100, '\0'), fileof(path(), again, 100));
    EXPECT_EQ(std::string(100, '\0'), readof(c, again, 100));
}

TEST_F(CellarTest, ASaveRolledBackLeavesTheDataAsWritten) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    ucard_t const a = c.allocate(64);
    ASSERT_TRUE(writeof(c, a, std::string(64, '1')));
    ASSERT_TRUE(c.commit());
    EXPECT_EQ(std::string(64, '1'), readof(c, a, 64));
    ASSERT_TRUE(writeof(c, a, std::string(64, '2')));
    ucard_t const b = c.allocate(64);
    ASSERT_TRUE(writeof(c, b, std::string(64, '3')));
    ASSERT_TRUE(c.setroot(0, b));
    {
        kvntest::syscallfault_t cut("pwrite", 5, 1, 0);
        EXPECT_FALSE(c.commit());
    }
    EXPECT_TRUE(c.check());
    EXPECT_EQ(std::string(64, '2'), readof(c, a, 64));
    EXPECT_EQ(std::string(64, '3'), readof(c, b, 64));
    ASSERT_TRUE(c.commit());
    ASSERT_TRUE(c.close());
    cellar_t r = cellar();
    ASSERT_TRUE(r.open(false, 0));
    EXPECT_EQ(std::string(64, '2'), readof(r, a, 64));
    EXPECT_EQ(std::string(64, '3'), readof(r, r.getroot(0), 64));
}

TEST_F(CellarTest, TwoHandlesOnOneFileReadEachOthersWrites) {
    cellar_t w = cellar();
    ASSERT_TRUE(w.createopen(true, 0));
    ucard_t const a = w.allocate(100);
    ucard_t const b = w.allocate(100);
    ASSERT_TRUE(writeof(w, a, std::string(100, 'a')));
    ASSERT_TRUE(writeof(w, b, std::string(100, 'b')));
    ASSERT_TRUE(w.commit());
    cellar_t r = cellar();
    ASSERT_TRUE(r.open(false, 0));
    EXPECT_EQ(std::string(100, 'a'), readof(r, a, 100));
    EXPECT_EQ(std::string(100, 'a'), readof(w, a, 100));
    // Each handle's write reaches the other's next read, though both read
    // the block before.
    ASSERT_TRUE(writeof(w, a, std::string(100, 'A')));
    EXPECT_EQ(std::string(100, 'A'), readof(r, a, 100));
    EXPECT_EQ(std::string(100, 'A'), readof(w, a, 100));
    EXPECT_EQ(std::string(100, 'b'), readof(r, b, 100));
    // A second writer of its own on the file (no commit of it is asked for).
    cellar_t v = cellar();
    ASSERT_TRUE(v.open(true, 0));
    EXPECT_EQ(std::string(100, 'b'), readof(v, b, 100));
    ASSERT_TRUE(writeof(v, b, std::string(100, 'B')));
    EXPECT_EQ(std::string(100, 'B'), readof(w, b, 100));
    EXPECT_EQ(std::string(100, 'B'), readof(r, b, 100));
    EXPECT_TRUE(v.close());
    // A handle closed and opened again on the file reads it afresh.
    ASSERT_TRUE(r.close());
    ASSERT_TRUE(writeof(w, a, std::string(100, '!')));
    ASSERT_TRUE(r.open(false, 0));
    EXPECT_EQ(std::string(100, '!'), readof(r, a, 100));
}

TEST_F(CellarTest, ARangeLockReadsWhatAnotherProcessWroteThere) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    ucard_t const a = c.allocate(100);
    ASSERT_TRUE(writeof(c, a, std::string(100, 'a')));
    ASSERT_TRUE(c.commit());
    EXPECT_EQ(std::string(100, 'a'), readof(c, a, 100));
    // Another process's write, as a descriptor of the file's own would make
    // it: no handle of this process counts it.
    int const fd = kvn::os::fileopen(path(), true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(100, kvn::os::termwriteat(fd, a, std::string(100, 'o').data(), 100));
    ASSERT_TRUE(kvn::os::fileclose(fd));
    std::uint32_t mode = 3;
    ASSERT_TRUE(c.lock(spoff_t(a, 0), 100, mode, false));
    EXPECT_EQ(std::string(100, 'o'), readof(c, a, 100));
    EXPECT_TRUE(c.unlock(spoff_t(a, 0), 100, mode, false));
}

TEST_F(CellarTest, ACommitSyncsOnlyWhatItMustAndNothingWhenNothingChanged) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    ucard_t const a = c.allocate(100);
    ASSERT_TRUE(c.commit());
    auto syncsof = [&](auto && step) {
        kvntest::syscallfault_t counting("fdatasync", 5, 0);
        kvntest::syscallfault_t full("fsync", 5, 0);
        EXPECT_TRUE(step());
        EXPECT_EQ(0u, full.calls());
        return counting.calls();
    };
    // Nothing written: no sync, and reads change nothing.
    EXPECT_EQ(0u, syncsof([&] { return c.commit(); }));
    std::uint8_t bytes[100] = {7};
    std::uint32_t n = 100;
    ASSERT_TRUE(c.readbytes(spoff_t(a, 0), bytes, n));
    EXPECT_EQ(0u, syncsof([&] { return c.commit(); }));
    // Data written in place: one sync, and none the next time.
    n = 100;
    ASSERT_TRUE(c.writebytes(spoff_t(a, 0), bytes, n));
    EXPECT_EQ(1u, syncsof([&] { return c.commit(); }));
    EXPECT_EQ(0u, syncsof([&] { return c.commit(); }));
    // Metadata changed: the save's two (before and after the commit point),
    // none after them.
    ASSERT_TRUE(c.setroot(3, 33));
    EXPECT_EQ(2u, syncsof([&] { return c.commit(); }));
    ucard_t b = c.allocate(5000);
    n = 100;
    ASSERT_TRUE(c.writebytes(spoff_t(b, 0), bytes, n));
    EXPECT_EQ(2u, syncsof([&] { return c.commit(); }));
    ASSERT_TRUE(c.deallocate(b));
    EXPECT_EQ(2u, syncsof([&] { return c.commit(); }));
    // The pages freed at the end of the file went back after that commit;
    // the next one records the shorter file, and then nothing is left.
    EXPECT_LE(syncsof([&] { return c.commit(); }), 2u);
    EXPECT_EQ(0u, syncsof([&] { return c.commit(); }));
    // A file opened for reading is never synced.
    cellar_t r = cellar();
    ASSERT_TRUE(r.open(false, 0));
    EXPECT_EQ(0u, syncsof([&] { return r.commit(); }));
}

// What the file holds, read by a second object: its roots and every
// allocation with its size.
std::vector<std::pair<ucard_t, std::uint32_t>> allocationsof(cellar_t & c) {
    std::vector<std::pair<ucard_t, std::uint32_t>> all;
    spoff_t cursor;
    for (ucard_t s = c.firstalloc(cursor); s != nil; s = c.nextalloc(cursor)) all.emplace_back(s, c.getsizeof(s));
    std::sort(all.begin(), all.end());
    return all;
}

// The legend written entry by entry into the block the save before last
// used must be the legend in memory: after every commit of a long run of
// allocations, frees, moves and failed saves, the file read afresh holds
// the writer's allocations and checks clean, and a writer opened on it
// goes on from there.
TEST_F(CellarTest, SavesThatWriteOnlyTheChangedEntriesLeaveTheWholeLegend) {
    cellar_t c = cellar();
    ASSERT_TRUE(c.createopen(true, 0));
    std::mt19937 rng(12345);
    std::vector<ucard_t> live;
    std::uint32_t const rounds = kvntest::scaled(200);
    for (std::uint32_t round = 0; round < rounds; ++round) {
        for (std::uint32_t k = rng() % 6; k > 0 && !live.empty(); --k) {
            std::size_t const i = rng() % live.size();
            ASSERT_TRUE(c.deallocate(live[i]));
            live.erase(live.begin() + std::ptrdiff_t(i));
        }
        for (std::uint32_t k = rng() % 8; k > 0; --k) {
            std::uint32_t const size = rng() % 4 != 0 ? 1 + rng() % 32768 : 32769 + rng() % 600000;
            ucard_t const s = c.allocate(size);
            ASSERT_NE(nil, s);
            live.push_back(s);
        }
        ASSERT_TRUE(c.setroot(0, round));
        if (round % 7 == 3) {
            // A save that fails at one of its writes, then one that holds.
            kvntest::syscallfault_t cut("pwrite", 5, 1, rng() % 3);
            c.commit();
        }
        ASSERT_TRUE(c.commit()) << round;
        ASSERT_TRUE(c.check()) << round;
        std::vector<std::pair<ucard_t, std::uint32_t>> const mine = allocationsof(c);
        cellar_t r = cellar();
        ASSERT_TRUE(r.open(false, 0)) << round;
        ASSERT_TRUE(r.check()) << round;
        EXPECT_EQ(ucard_t(round), r.getroot(0));
        ASSERT_EQ(mine, allocationsof(r)) << round;
    }
    ASSERT_TRUE(c.close());
    cellar_t again = cellar();
    ASSERT_TRUE(again.open(true, 0));
    EXPECT_TRUE(again.check());
    EXPECT_EQ(live.size(), allocationsof(again).size());
}

// ---- killed writers ----------------------------------------------------------------
//
// A writer, this test binary run again as a child process, allocates, writes,
// frees, reallocates and commits in a loop on one file, reporting through its
// standard output the generation it is about to commit ("@B g") and each
// generation committed ("@C g"). The parent kills it at a random point and
// then checks the file: it opens, checks clean and holds exactly the last
// generation reported committed, or the one whose commit was under way.
//
// The file's generation g is root 0; root 1 is a directory cell listing every
// live allocation of g as (spot, size, tag), each holding the pattern of its
// tag over its size.

constexpr char const * writerpath = "KVN_CELLAR_WRITER";
constexpr char const * writerseed = "KVN_CELLAR_SEED";
// "name:n:k": the writer's commit k (from 0) is stopped at the n-th call
// (from 0) of the system call name, and the writer killed there; a commit
// that makes fewer such calls ends the writer with code 0 after it.
constexpr char const * writerstop = "KVN_CELLAR_STOP";

struct stop_t {
    std::string name;
    std::uint32_t call = 0;
    std::uint32_t commit = 0;
};

bool stopof(char const * text, stop_t & stop) {
    if (text == nullptr) return false;
    std::string const t(text);
    std::size_t const a = t.find(':');
    std::size_t const b = t.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    stop.name = t.substr(0, a);
    stop.call = std::uint32_t(std::stoul(t.substr(a + 1, b - a - 1)));
    stop.commit = std::uint32_t(std::stoul(t.substr(b + 1)));
    return true;
}

struct entry_t {
    ucard_t spot;
    std::uint32_t size;
    std::uint32_t tag;
};

std::vector<entry_t> readdirectory(cellar_t & c, ucard_t dir, bool & ok) {
    std::vector<entry_t> entries;
    ok = true;
    if (dir == 0) return entries;
    std::uint32_t count = 0;
    std::uint32_t n = 4;
    if (!c.readbytes(spoff_t(dir, 0), &count, n) || n != 4 || count > 1000) {
        ok = false;
        return entries;
    }
    entries.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        n = sizeof(entry_t);
        if (!c.readbytes(spoff_t(dir, 4 + i * std::uint32_t(sizeof(entry_t))), &entries[i], n) || n != sizeof(entry_t))
            ok = false;
    }
    return entries;
}

bool writepattern(cellar_t & c, entry_t const & e) {
    std::vector<std::uint8_t> bytes(e.size);
    for (std::uint32_t i = 0; i < e.size; ++i) bytes[i] = kvntest::patternbyte(e.tag, e.spot, i);
    std::uint32_t n = e.size;
    return c.writebytes(spoff_t(e.spot, 0), bytes.data(), n) && n == e.size;
}

void report(char kind, ucard_t g) {
    std::string const line = std::string("@") + kind + " " + std::to_string(g) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The writer's loop; it ends only when killed (or with a code when a step
// that cannot fail on a sound file fails).
int runwriter(std::string const & file, std::uint32_t seed, stop_t const * stop) {
    std::filesystem::path const p(file);
    cellar_t c(kvn::diskfs_t(), kvntest::fileat(p.parent_path().string(), p.filename().string()), 0);
    if (!c.createopen(true, 0)) return 2;
    std::mt19937 rng(seed);
    ucard_t g = c.getroot(0);
    ucard_t dir = c.getroot(1);
    bool ok = true;
    std::vector<entry_t> live = readdirectory(c, dir, ok);
    if (!ok) return 3;
    for (std::uint32_t commits = 0;; ++commits) {
        ++g;
        // Free some.
        for (std::uint32_t k = rng() % 4; k > 0 && !live.empty(); --k) {
            std::size_t const i = rng() % live.size();
            ucard_t s = live[i].spot;
            if (!c.deallocate(s)) return 4;
            live.erase(live.begin() + std::ptrdiff_t(i));
        }
        // Move some: a move gets new content; a cut block keeps its head.
        if (!live.empty() && rng() % 2 == 0) {
            std::size_t const i = rng() % live.size();
            std::uint32_t const size = 1 + rng() % 100000;
            ucard_t s = live[i].spot;
            if (!c.reallocate(s, size, true)) return 5;
            if (s != live[i].spot) {
                live[i] = entry_t{s, size, std::uint32_t(g)};
                if (!writepattern(c, live[i])) return 6;
            } else {
                live[i].size = std::min(live[i].size, size);
            }
        }
        // Allocate and write some.
        for (std::uint32_t k = rng() % 5; k > 0 && live.size() < 24; --k) {
            std::uint32_t const size = rng() % 3 != 0 ? 1 + rng() % 32768 : 32769 + rng() % 200000;
            entry_t const e{c.allocate(size), size, std::uint32_t(g) * 31 + k};
            if (e.spot == nil || !writepattern(c, e)) return 7;
            live.push_back(e);
        }
        // A new directory, then the old one goes.
        std::uint32_t const count = std::uint32_t(live.size());
        ucard_t const next = c.allocate(4 + count * std::uint32_t(sizeof(entry_t)));
        std::uint32_t n = 4;
        if (next == nil || !c.writebytes(spoff_t(next, 0), &count, n)) return 8;
        for (std::uint32_t i = 0; i < count; ++i) {
            n = sizeof(entry_t);
            if (!c.writebytes(spoff_t(next, 4 + i * std::uint32_t(sizeof(entry_t))), &live[i], n)) return 9;
        }
        if (dir != 0 && !c.deallocate(dir)) return 10;
        dir = next;
        c.setroot(0, g);
        c.setroot(1, dir);
        report('B', g);
        bool const stopping = stop != nullptr && commits == stop->commit;
        // The planned failure stands for the kill: the call it fails never
        // reaches the system, and the writer dies before it makes another.
        if (stopping && !kvn::os::failsyscall(stop->name.c_str(), 5, 1, stop->call)) return 12;
        bool const committed = c.commit();
        // Once the planned call was reached, the writer dies, whatever the
        // commit made of the failure.
        if (stopping && kvn::os::syscallcount(stop->name.c_str()) > stop->call)
            kvn::os::threadsignal(kvn::os::threadid(), 9);
        if (!committed) return 11;
        report('C', g);
        if (stopping) return 0;
    }
}

TEST(CellarCrash, WriterOfTheKillTests) {
    char const * file = std::getenv(writerpath);
    if (file == nullptr) GTEST_SKIP() << "runs only as the writer child of the kill tests";
    char const * seed = std::getenv(writerseed);
    stop_t stop;
    bool const stopped = stopof(std::getenv(writerstop), stop);
    std::_Exit(runwriter(file, seed != nullptr ? std::uint32_t(std::stoul(seed)) : 0, stopped ? &stop : nullptr));
}

// Opens the file, checks it and its generation against what the writer
// reported: the generation is lo (the last committed) or, when a commit was
// under way, hi. Every live allocation holds its pattern, and none overlaps
// another.
::testing::AssertionResult holdsgeneration(std::string const & dir, ucard_t lo, ucard_t hi) {
    cellar_t c = kvntest::cellarat(dir, "w");
    bool unclean = false;
    if (!c.open(false, 0, unclean)) return ::testing::AssertionFailure() << "the file does not open";
    if (!c.check()) return ::testing::AssertionFailure() << "the file does not check clean";
    ucard_t const g = c.getroot(0);
    if (g != lo && g != hi)
        return ::testing::AssertionFailure() << "generation " << g << ", expected " << lo << " or " << hi;
    bool ok = true;
    std::vector<entry_t> entries = readdirectory(c, c.getroot(1), ok);
    if (!ok) return ::testing::AssertionFailure() << "the directory of generation " << g << " does not read";
    std::sort(entries.begin(), entries.end(), [](entry_t const & a, entry_t const & b) { return a.spot < b.spot; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entry_t const & e = entries[i];
        if (c.getsizeof(e.spot) < e.size) return ::testing::AssertionFailure() << "allocation " << e.spot << " is gone";
        if (i + 1 < entries.size() && e.spot + e.size > entries[i + 1].spot)
            return ::testing::AssertionFailure() << "allocations overlap at " << e.spot;
        std::vector<std::uint8_t> bytes(e.size);
        std::uint32_t n = e.size;
        if (!c.readbytes(spoff_t(e.spot, 0), bytes.data(), n) || n != e.size)
            return ::testing::AssertionFailure() << "allocation " << e.spot << " does not read";
        for (std::uint32_t k = 0; k < e.size; ++k)
            if (bytes[k] != kvntest::patternbyte(e.tag, e.spot, k))
                return ::testing::AssertionFailure()
                       << "generation " << g << ": allocation " << e.spot << " changed at byte " << k;
    }
    return ::testing::AssertionSuccess();
}

// The writer's run: spawned on file with seed (and a stop, when not empty),
// its reports read until it ends; the generation it last reported committed
// and the one it last began, its end, and what it printed.
struct writerrun_t {
    ucard_t committed = 0;
    ucard_t begun = 0;
    kvn::os::procend_t end{};
    std::string text;
};

void spawnwriter(std::string const & file, std::uint32_t seed, std::string const & stop, writerrun_t & run) {
    std::string exe;
    ASSERT_TRUE(kvn::os::procexe(exe));
    kvn::os::spawnreq_t req;
    req.file = exe;
    req.args = {exe, "--gtest_filter=CellarCrash.WriterOfTheKillTests"};
    req.env = {std::string(writerpath) + "=" + file, std::string(writerseed) + "=" + std::to_string(seed),
               std::string(writerstop) + "=" + stop};
    for (char const * name : {"TMPDIR", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
        if (char const * v = std::getenv(name)) req.env.push_back(std::string(name) + "=" + v);
    req.recvpipe = true;
    kvn::os::spawnout_t out;
    ASSERT_EQ(0, kvn::os::procspawn(req, out));
    for (;;) {
        if (!kvn::os::pipewaitread(out.recvfd, 60000000000ull)) break;
        char chunk[4096];
        std::int64_t const got = kvn::os::piperead(out.recvfd, chunk, sizeof chunk);
        if (got <= 0) break;
        run.text.append(chunk, std::size_t(got));
    }
    EXPECT_EQ(1, kvn::os::procwait(out.pidfd, ~std::uint64_t(0), run.end));
    kvn::os::fileclose(out.recvfd);
    kvn::os::fileclose(out.pidfd);
    std::size_t at = 0;
    for (std::size_t end = run.text.find('\n'); end != std::string::npos; at = end + 1, end = run.text.find('\n', at)) {
        std::string const line = run.text.substr(at, end - at);
        if (line.size() < 4 || line[0] != '@') continue;
        ucard_t const g = std::stoull(line.substr(3));
        (line[1] == 'B' ? run.begun : run.committed) = g;
    }
}

// A writer killed before each system call of one of its commits in turn:
// for every call that a commit can make, the n-th of them is stopped for n
// from 0 until the commit makes fewer, each time on a copy of the same
// file with the same seed, so that the commit is the same one and every
// point between two of its calls is reached. The file then holds the
// generation before, or the one under way when the stop came after its
// commit point.
void killatcalls(std::uint32_t seed, std::uint32_t commit) {
    kvntest::tempdir_t dir;
    std::string const file = dir.path() + "/w";
    std::string const master = dir.path() + "/master";
    {
        cellar_t c = kvntest::cellarat(dir.path(), "master");
        ASSERT_TRUE(c.createopen(true, 0));
        ASSERT_TRUE(c.close());
    }
    std::uint32_t kills = 0;
    for (char const * name : {"pwrite", "fdatasync", "ftruncate", "fsync", "write", "pread", "read", "lseek"}) {
        for (std::uint32_t call = 0;; ++call) {
            ASSERT_LT(call, 1000u) << name;
            std::filesystem::copy_file(master, file, std::filesystem::copy_options::overwrite_existing);
            writerrun_t run;
            std::string const stop = std::string(name) + ":" + std::to_string(call) + ":" + std::to_string(commit);
            spawnwriter(file, seed, stop, run);
            if (::testing::Test::HasFatalFailure()) return;
            if (run.end.signal == 0) {
                // The commit made fewer such calls and held.
                ASSERT_EQ(0u, run.end.code) << stop << ": " << run.text;
                ASSERT_TRUE(holdsgeneration(dir.path(), run.committed, run.committed)) << stop;
                break;
            }
            ASSERT_EQ(9u, run.end.signal) << stop << ": " << run.text;
            ASSERT_EQ(run.committed + 1, run.begun) << stop;
            ASSERT_TRUE(holdsgeneration(dir.path(), run.committed, run.begun)) << stop;
            ++kills;
        }
    }
    // A save writes and syncs at least: the legend, the header, a sync, the
    // prefix and a sync.
    EXPECT_GE(kills, 5u);
}

TEST(CellarCrash, FileHoldsTheLastCommittedGenerationWhenKilledBetweenAnyTwoCallsOfACommit) {
    killatcalls(1, 0);
    killatcalls(2, kvntest::scaled(8) > 1 ? 5 : 2);
}

// Kills writers `kills` times at random points of their loop on one file.
void killwriters(std::uint32_t kills) {
    kvntest::tempdir_t dir;
    std::string const file = dir.path() + "/w";
    {
        cellar_t c = kvntest::cellarat(dir.path(), "w");
        ASSERT_TRUE(c.createopen(true, 0));
        ASSERT_TRUE(c.close());
    }
    std::string exe;
    ASSERT_TRUE(kvn::os::procexe(exe));
    std::mt19937 rng(std::random_device{}());
    ucard_t committed = 0;
    for (std::uint32_t round = 0; round < kills; ++round) {
        kvn::os::spawnreq_t req;
        req.file = exe;
        req.args = {exe, "--gtest_filter=CellarCrash.WriterOfTheKillTests"};
        req.env = {std::string(writerpath) + "=" + file, std::string(writerseed) + "=" + std::to_string(rng())};
        for (char const * name : {"TMPDIR", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
            if (char const * v = std::getenv(name)) req.env.push_back(std::string(name) + "=" + v);
        req.recvpipe = true;
        kvn::os::spawnout_t out;
        ASSERT_EQ(0, kvn::os::procspawn(req, out));

        // Read the reports until the chosen number of commits has passed,
        // then wait a random while more and kill.
        std::uint32_t const commits = rng() % 4;
        std::uint32_t seen = 0;
        ucard_t begun = committed;
        std::string text;
        auto takelines = [&] {
            for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
                std::string const line = text.substr(0, end);
                text.erase(0, end + 1);
                if (line.size() < 4 || line[0] != '@') continue;
                ucard_t const g = std::stoull(line.substr(3));
                if (line[1] == 'B') begun = g;
                if (line[1] == 'C') {
                    committed = g;
                    ++seen;
                }
            }
        };
        auto readsome = [&](std::uint64_t nanos) {
            if (!kvn::os::pipewaitread(out.recvfd, nanos)) return false;
            char chunk[4096];
            std::int64_t const got = kvn::os::piperead(out.recvfd, chunk, sizeof chunk);
            if (got <= 0) return false;
            text.append(chunk, std::size_t(got));
            takelines();
            return true;
        };
        while (seen < commits && readsome(10000000000ull)) {}
        kvn::os::threadnap(std::uint64_t(rng() % 3000) * 1000);
        kvn::os::prockill(out.pidfd);
        kvn::os::procend_t end;
        EXPECT_EQ(1, kvn::os::procwait(out.pidfd, ~std::uint64_t(0), end));
        EXPECT_EQ(9u, end.signal) << "the writer ended by itself with code " << end.code << ": " << text;
        while (readsome(1000000000ull)) {}
        kvn::os::fileclose(out.recvfd);
        kvn::os::fileclose(out.pidfd);
        ASSERT_TRUE(holdsgeneration(dir.path(), committed, begun)) << "after kill " << round;
        // The generation under way may have been committed: the next writer
        // starts from whatever the file holds.
        cellar_t c = kvntest::cellarat(dir.path(), "w");
        ASSERT_TRUE(c.open(false, 0));
        committed = c.getroot(0);
    }
}

TEST(CellarCrash, FileHoldsTheLastCommittedGenerationAfterTwentyKills) { killwriters(20); }

// The long run, outside the default suite:
//   adt_files_tests --gtest_also_run_disabled_tests --gtest_filter='CellarCrash.*TwoHundred*'
TEST(CellarCrash, DISABLED_FileHoldsTheLastCommittedGenerationAfterTwoHundredKills) { killwriters(200); }

}  // namespace
