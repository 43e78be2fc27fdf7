// The hashed constant-database file: the hash of known keys, the layout of a
// one-record file byte by byte, lookups of first-inserted duplicates, the
// key walk over placeholders, refusal of short and foreign files, and the
// writer's failure when a write falls short, and the replacing of an older
// file only by a whole new one.
#include "adt/files/adtdbf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "faultkit.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "posix/osbody.h"

namespace {

using kvn::buffer_t;
using kvn::dbfile_t;
using kvn::pospos_t;
using kvn::ucard_t;

// Drives dbfile_t through its two cycles, writeopen, inserts and writeclose, then readopen, find
// and fetch or a key walk, and checks both the answers and the raw bytes left on disk. Helpers
// convert between strings and buffers and decode words straight from the file, so the layout is
// judged apart from the library's own reader. Tests of failing system calls hold a syscallfault_t
// in an inner block around the call under test; once the block ends, the later checks run against
// working calls.
buffer_t dbfbuffer(std::string const & s) { return buffer_t(s.data(), std::uint32_t(s.size())); }

// A buffer of size zero returns early, so its pointer is never handed to std::string.
std::string dbftext(buffer_t const & b) {
    return b.getsize() == 0 ? std::string() : std::string(static_cast<char const *>(b.gethdl()), b.getsize());
}

// Reads four bytes with the highest first, so 00 00 00 03 gives 3. Going through uint8_t matters:
// where char is signed, a byte of 0x80 or more would otherwise spread its sign over the higher
// bits. The caller must keep at + 3 inside the string.
std::uint32_t wordat(std::string const & f, std::size_t at) {
    return (std::uint32_t(std::uint8_t(f[at])) << 24) | (std::uint32_t(std::uint8_t(f[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(f[at + 2])) << 8) | std::uint8_t(f[at + 3]);
}

// The high word comes first: 00 00 00 00 00 00 80 0C gives 32780.
ucard_t cardat(std::string const & f, std::size_t at) { return (ucard_t(wordat(f, at)) << 32) | wordat(f, at + 4); }

// Each test writes its files into a folder of its own.
class DbfileTest : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name) const { return dir.path() + "/" + name; }
    // Builds a new object per call, so two calls with one name give two independent handles on the
    // same file; the second-writer check relies on that.
    dbfile_t db(std::string const & name) const { return dbfile_t(kvntest::fileat(dir.path(), name)); }

    // The names in the test's folder.
    std::set<std::string> names() const {
        // The listing covers subfolders as well as files but does not descend, so a temporary file
        // left beside the target shows up as an extra name.
        std::set<std::string> out;
        for (auto const & e : std::filesystem::directory_iterator(dir.path())) out.insert(e.path().filename());
        return out;
    }

    // Writes the file name holding the one record key = value; the bytes.
    std::string make(std::string const & name, std::string const & key, std::string const & value) {
        // Uses EXPECT, not ASSERT, because googletest's fatal assertions need a function returning
        // void. A failed step is recorded and the bytes are still returned.
        dbfile_t d = db(name);
        EXPECT_TRUE(d.writeopen());
        EXPECT_TRUE(d.insertd(0, dbfbuffer(key), dbfbuffer(value)));
        EXPECT_TRUE(d.writeclose());
        return kvntest::getfile(path(name));
    }

    // The value of key in the file name, "" when it does not open or the key
    // is missing.
    std::string lookup(std::string const & name, std::string const & key) const {
        dbfile_t d = db(name);
        pospos_t c;
        buffer_t v;
        // The order matters: find needs the open file and fetchd needs the cursor find has set. An
        // empty stored value would look the same as a missing key, so the callers store non-empty
        // values.
        if (!d.readopen() || !d.find(0, dbfbuffer(key), c) || !d.fetchd(c, v)) return std::string();
        return dbftext(v);
    }

    kvntest::tempdir_t dir;
};

// The hash starts at 5381 and for each byte multiplies by 33, then xors the byte in, modulo 2^32.
// Bytes are taken from the last to the first: "ba" mixes in 97 before 98, and "abc" runs c, b, a
// through 177606 and 5861092 to 193415941.
TEST(DbfileHash, KnownKeys) {
    struct {
        std::string key;
        std::uint32_t hash;
    } const cases[] = {
        {"", 5381u},
        {"a", (5381u * 33u) ^ 97u},
        {"abc", 193415941u},
        {"ba", ((5381u * 33u) ^ 97u) * 33u ^ 98u},
    };
    for (auto const & c : cases) EXPECT_EQ(c.hash, dbfile_t::calchash(dbfbuffer(c.key))) << c.key;
    // A block number is the table times 256 plus the hash's low byte. 193415941 leaves 5 modulo
    // 256, so table 0 gives 5 and table 15 gives 3845.
    EXPECT_EQ(5u, dbfile_t::getblkno(0, dbfile_t::calchash(dbfbuffer("abc"))));
    EXPECT_EQ(15u * 256 + 5, dbfile_t::getblkno(15, dbfile_t::calchash(dbfbuffer("abc"))));
    // The header is a 4-byte word followed by 4097 offsets of 8 bytes, one more than the 4096
    // blocks: 4 + 32776 = 32780.
    EXPECT_EQ(32780u, dbfile_t::gethdrsize());
    EXPECT_EQ(4u + 8 * 4096, dbfile_t::getblkoffset(4096));
}

TEST_F(DbfileTest, OneRecordFileHasTheExactLayout) {
    {
        dbfile_t d = db("one.cdb");
        ASSERT_TRUE(d.writeopen());
        EXPECT_TRUE(d.iswriteopen());
        // Starts away from zero so that the 0 expected below proves insertd stored the position.
        // Positions count from the first record, not from the start of the file.
        ucard_t where = 99;
        ASSERT_TRUE(d.insertd(0, dbfbuffer("abc"), dbfbuffer("xyz!"), where));
        EXPECT_EQ(0u, where);
        ASSERT_TRUE(d.writeclose());
        EXPECT_TRUE(d.isclosed());
    }
    // The temporary file of the records is gone.
    for (auto const & e : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_TRUE(e.is_directory() || e.path().filename() == "one.cdb") << e.path();
    std::string const f = kvntest::getfile(path("one.cdb"));
    // Slots take 12 bytes, a 4-byte hash and an 8-byte record offset, and a block without records
    // still holds one zeroed slot. With one record that makes 4096 slots, so records begin at
    // 32780 + 49152 = 81932.
    std::size_t const recstart = 32780 + 4096 * 12;
    ASSERT_EQ(recstart + 4 + 3 + 4 + 4, f.size());
    // readopen insists on this first word; the refusal test puts 2 here and is turned away.
    EXPECT_EQ(1u, wordat(f, 0));
    ucard_t expect = 32780;
    for (std::uint32_t blk = 0; blk < 4096; ++blk) {
        // ASSERT ends the test at the first wrong block, since one shifted offset would make the
        // later ones fail too.
        ASSERT_EQ(expect, cardat(f, 4 + 8 * blk)) << blk;
        std::size_t const slot = std::size_t(expect);
        // Block 5 belongs to "abc" in table 0. Its slot keeps the full hash, and the record offset
        // in it counts from the start of the file, unlike the position insertd reports.
        if (blk == 5) {
            EXPECT_EQ(193415941u, wordat(f, slot));
            EXPECT_EQ(recstart, cardat(f, slot + 4));
        } else {
            ASSERT_EQ(0u, wordat(f, slot)) << blk;
            ASSERT_EQ(0u, cardat(f, slot + 4)) << blk;
        }
        expect += 12;
    }
    // The extra header cell at 4 + 8 * 4096 = 32772 closes the last block, so a block's end can be
    // read as the start of the next one.
    EXPECT_EQ(recstart, cardat(f, 32772));
    // The explicit length of 15 is needed because the literal contains zero bytes. A record is key
    // length, value length after the key, and the two texts: 4 + 3 + 4 + 4.
    EXPECT_EQ(std::string("\0\0\0\3abc\0\0\0\4xyz!", 15), f.substr(recstart));
}

TEST_F(DbfileTest, FindsFetchesAndWalks) {
    dbfile_t d = db("many.cdb");
    ASSERT_TRUE(d.writeopen());
    // Tables run from 0 to 15. The refused insert adds no bytes, as the position checked at linkat
    // shows.
    EXPECT_FALSE(d.insertd(16, dbfbuffer("k"), dbfbuffer("v")));
    ASSERT_TRUE(d.insertd(0, dbfbuffer("dup"), dbfbuffer("first")));
    ASSERT_TRUE(d.insertd(0, dbfbuffer("dup"), dbfbuffer("second")));
    ASSERT_TRUE(d.insertd(3, dbfbuffer("dup"), dbfbuffer("other table")));
    ucard_t linkat = 0;
    ASSERT_TRUE(d.insertl(0, dbfbuffer("link"), 0x0102030405060708ull, linkat));
    // The three records before it take 16, 17 and 22 bytes, so this one starts at 55.
    EXPECT_EQ(4u + 3 + 4 + 5 + 4 + 3 + 4 + 6 + 4 + 3 + 4 + 11, linkat);
    // An empty key is a real key. It hashes to 5381 and so falls into block 5 of table 0, and the
    // lookups and walks below must tell it from a zeroed slot.
    ASSERT_TRUE(d.insertd(0, dbfbuffer(""), dbfbuffer("empty key")));
    // An object open for writing refuses to open for reading, and the reverse holds below; it has
    // to be closed in between.
    EXPECT_FALSE(d.readopen());
    ASSERT_TRUE(d.writeclose());
    ASSERT_TRUE(d.readopen());
    EXPECT_FALSE(d.writeopen());

    pospos_t c;
    buffer_t v, k;
    ASSERT_TRUE(d.find(0, dbfbuffer("dup"), c));
    ASSERT_TRUE(d.fetchk(c, k, v));
    EXPECT_EQ("dup", dbftext(k));
    EXPECT_EQ("first", dbftext(v));
    ASSERT_TRUE(d.find(3, dbfbuffer("dup"), c));
    ASSERT_TRUE(d.fetchd(c, v));
    EXPECT_EQ("other table", dbftext(v));
    ASSERT_TRUE(d.find(0, dbfbuffer(""), c));
    ASSERT_TRUE(d.fetchd(c, v));
    EXPECT_EQ("empty key", dbftext(v));
    // The cursor still holds the hit from the find above, so the nil check shows that a miss
    // clears it.
    EXPECT_FALSE(d.find(1, dbfbuffer("dup"), c));
    EXPECT_TRUE(c.isnil());
    EXPECT_FALSE(d.find(16, dbfbuffer("dup"), c));

    ucard_t link = 0;
    ASSERT_TRUE(d.find(0, dbfbuffer("link"), c));
    ASSERT_TRUE(d.fetchl(c, link));
    EXPECT_EQ(0x0102030405060708ull, link);
    // findcursor turns the position an insert reported into the same cursor that find gives for
    // that record.
    pospos_t const at = d.findcursor(linkat);
    ASSERT_FALSE(at.isnil());
    EXPECT_TRUE(at == c);
    ASSERT_TRUE(d.find(0, dbfbuffer("dup"), c));
    // The value here is the five bytes "first", which is not a stored number, so fetchl refuses
    // it.
    EXPECT_FALSE(d.fetchl(c, link));
    EXPECT_TRUE(d.findcursor(1u << 30).isnil());

    // Forward and backward the walk sees every key of table 0 and no
    // placeholder (no empty key beyond the one inserted).
    std::multiset<std::string> forth, back;
    // keyfirst and keynext load the key along with the cursor, and a nil cursor ends the walk. A
    // multiset is used because "dup" must be seen twice; a plain set would hide a lost duplicate.
    for (pospos_t w = d.keyfirst(0, k); !w.isnil(); d.keynext(w, k)) forth.insert(dbftext(k));
    for (pospos_t w = d.keylast(0, k); !w.isnil(); d.keyprev(w, k)) back.insert(dbftext(k));
    std::multiset<std::string> const expect{"dup", "dup", "link", ""};
    EXPECT_EQ(expect, forth);
    EXPECT_EQ(expect, back);
    EXPECT_TRUE(d.keyfirst(16, k).isnil());
    // Table 7 holds nothing but zeroed slots, so a walk over it is over before it starts.
    EXPECT_TRUE(d.keyfirst(7, k).isnil());

    // The copy must keep its own hold on the open file: after the source is closed the copy still
    // finds keys, while the closed source answers false.
    dbfile_t copy(d);
    EXPECT_TRUE(copy.isreadopen());
    ASSERT_TRUE(d.readclose());
    ASSERT_TRUE(copy.find(0, dbfbuffer("link"), c));
    EXPECT_FALSE(d.find(0, dbfbuffer("link"), c));
}

TEST_F(DbfileTest, RefusesShortForeignAndEmptyFiles) {
    // One byte less than the 32780 bytes of the header.
    kvntest::putfile(path("short"), std::string(32779, '\0'));
    std::string foreign(32780, '\0');
    // The file has the full header length, but byte 3 is the low byte of the first word, which
    // becomes 2 where 1 is required.
    foreign[3] = 2;
    kvntest::putfile(path("foreign"), foreign);
    for (char const * name : {"short", "foreign"}) {
        dbfile_t d = db(name);
        EXPECT_FALSE(d.readopen()) << name;
        EXPECT_TRUE(d.isclosed());
    }
    dbfile_t d = db("empty");
    ASSERT_TRUE(d.writeopen());
    ASSERT_TRUE(d.writeclose());
    // Closing with no insert succeeds and leaves zero bytes, not a header with empty blocks, so
    // the file is too short to be read.
    EXPECT_EQ("", kvntest::getfile(path("empty")));
    EXPECT_FALSE(d.readopen());
}

TEST_F(DbfileTest, DamagedSlotTableRaisesAndNeverReadsOutside) {
    {
        dbfile_t d = db("bad.cdb");
        ASSERT_TRUE(d.writeopen());
        ASSERT_TRUE(d.insertd(0, dbfbuffer("abc"), dbfbuffer("v")));
        ASSERT_TRUE(d.writeclose());
    }
    std::string f = kvntest::getfile(path("bad.cdb"));
    // Slot table 5 claims to end before it starts.
    std::string broken = f;
    // Clears header cell 6, bytes 52 to 59, which is both the start of block 6 and the end of
    // block 5, where "abc" lives.
    for (int i = 0; i < 8; ++i) broken[4 + 8 * 6 + i] = 0;
    kvntest::putfile(path("bounds.cdb"), broken);
    // The one slot points past the end of the file.
    broken = f;
    std::size_t const slot = std::size_t(cardat(f, 4 + 8 * 5));
    // Changes the top byte of the slot's 8-byte record offset, giving an offset far beyond any
    // file of this size.
    broken[slot + 4] = char(0x7F);
    kvntest::putfile(path("record.cdb"), broken);
    for (char const * name : {"bounds.cdb", "record.cdb"}) {
        dbfile_t d = db(name);
        // Opening succeeds for both files; the damage comes to light when find reaches the block.
        ASSERT_TRUE(d.readopen()) << name;
        pospos_t c;
        EXPECT_RAISES(kvn::err_range, d.find(0, dbfbuffer("abc"), c));
        buffer_t k;
        // No particular keys are expected from a damaged table, but the walk has to reach nil and
        // come to an end.
        pospos_t w = d.keyfirst(0, k);
        while (!w.isnil()) d.keynext(w, k);
    }
    dbfile_t d = db("bad.cdb");
    ASSERT_TRUE(d.readopen());
    buffer_t v;
    // Cursors made by hand, at the end of the file and inside the header, must be answered with
    // false instead of a read there.
    EXPECT_FALSE(d.fetchd(pospos_t(kvn::pos_t(ucard_t(f.size())), kvn::pos_t(3, 1)), v));
    EXPECT_FALSE(d.fetchd(pospos_t(kvn::pos_t(ucard_t(2)), kvn::pos_t(3, 1)), v));
}

TEST_F(DbfileTest, AFailedWriteFailsTheCloseAndLeavesNoDatabase) {
    dbfile_t d = db("fail.cdb");
    ASSERT_TRUE(d.writeopen());
    // The small record is still buffered when this returns, so the failing write first shows at
    // the close.
    ASSERT_TRUE(d.insertd(0, dbfbuffer("abc"), dbfbuffer("v")));
    {
        kvntest::syscallfault_t const fault("write", ENOSPC);
        EXPECT_FALSE(d.writeclose());
    }
    // A failed close still ends the write cycle, which lets the same object be opened for writing
    // again below.
    EXPECT_TRUE(d.isclosed());
    EXPECT_FALSE(d.readopen());
    // A large record overflows the write buffer at once, so the insert
    // itself reports the failure; the close fails too.
    ASSERT_TRUE(d.writeopen());
    {
        kvntest::syscallfault_t const fault("write", ENOSPC);
        EXPECT_FALSE(d.insertd(0, dbfbuffer("big"), buffer_t(200000)));
    }
    // The insert succeeds now that writing works again, yet the close has to fail: the earlier
    // failure sticks, because the file would lack a record.
    ASSERT_TRUE(d.insertd(0, dbfbuffer("abc"), dbfbuffer("v")));
    EXPECT_FALSE(d.writeclose());
    EXPECT_FALSE(d.readopen());
}

TEST_F(DbfileTest, AFailedSaveLeavesTheOlderDatabaseAndNoNewFile) {
    struct {
        char const * call;
        // The three calls fail at successive stages: writing the bytes, syncing them, and putting
        // the new file in the old one's place.
        int error;
    } const cases[] = {{"write", ENOSPC}, {"fsync", EIO}, {"rename", EACCES}};
    std::string const old = make("keep.cdb", "old", "kept");
    for (auto const & c : cases) {
        dbfile_t d = db("keep.cdb");
        ASSERT_TRUE(d.writeopen()) << c.call;
        ASSERT_TRUE(d.insertd(0, dbfbuffer("new"), dbfbuffer("lost"))) << c.call;
        {
            // The fault covers writeclose alone; the insert before it must succeed.
            kvntest::syscallfault_t const fault(c.call, c.error);
            EXPECT_FALSE(d.writeclose()) << c.call;
        }
        EXPECT_TRUE(d.isclosed()) << c.call;
        EXPECT_EQ(old, kvntest::getfile(path("keep.cdb"))) << c.call;
        EXPECT_EQ("kept", lookup("keep.cdb", "old")) << c.call;
        EXPECT_EQ("", lookup("keep.cdb", "new")) << c.call;
        EXPECT_EQ(std::set<std::string>{"keep.cdb"}, names()) << c.call;
    }
    // A failure before any record was written leaves no file where there
    // was none.
    dbfile_t d = db("none.cdb");
    ASSERT_TRUE(d.writeopen());
    {
        kvntest::syscallfault_t const fault("fsync", EIO);
        EXPECT_FALSE(d.writeclose());
    }
    EXPECT_EQ(std::set<std::string>{"keep.cdb"}, names());
}

TEST_F(DbfileTest, AFailedFolderSyncReportsFailureAfterTheReplace) {
    make("sync.cdb", "old", "v1");
    std::uint32_t syncs = 0;
    {
        // With a count of 0 no call fails; the object merely counts the syncs of one complete
        // replace.
        kvntest::syscallfault_t const count("fsync", EIO, 0);
        make("sync.cdb", "old", "v2");
        syncs = count.calls();
    }
    // At least one sync for the data and one for the folder are needed, or there would be no
    // earlier sync to let through.
    ASSERT_GE(syncs, 2u);
    // Every sync but the last, the folder's, goes through.
    dbfile_t d = db("sync.cdb");
    ASSERT_TRUE(d.writeopen());
    ASSERT_TRUE(d.insertd(0, dbfbuffer("old"), dbfbuffer("v3")));
    {
        // Lets syncs - 1 calls pass and fails the next one. With two syncs in a save, the first
        // succeeds and the second fails.
        kvntest::syscallfault_t const fault("fsync", EIO, 1, syncs - 1);
        // False does not mean that the old content is still there: the new file has already taken
        // the name, as the lookup of "v3" shows.
        EXPECT_FALSE(d.writeclose());
    }
    EXPECT_EQ("v3", lookup("sync.cdb", "old"));
    EXPECT_EQ(std::set<std::string>{"sync.cdb"}, names());
}

TEST_F(DbfileTest, WritesThroughPrivateFilesAndKeepsTheTargetsPermissions) {
    namespace fs = std::filesystem;
    auto const group = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    auto const owner = fs::perms::owner_read | fs::perms::owner_write;
    make("shared.cdb", "k", "v1");
    // A newly made database is private to its owner, so the group's read right set here can
    // survive the save only if it is carried over to the new file.
    fs::permissions(path("shared.cdb"), group);
    dbfile_t d = db("shared.cdb");
    ASSERT_TRUE(d.writeopen());
    // The records' file and the new file wait beside the target, readable
    // by the user alone; a second writer of the target is refused.
    std::set<std::string> const during = names();
    EXPECT_EQ(3u, during.size());
    for (std::string const & n : during) {
        if (n != "shared.cdb") {
            // The mask drops the bits outside read, write and execute before the comparison.
            EXPECT_EQ(owner, fs::status(path(n)).permissions() & fs::perms::all) << n;
        }
    }
    dbfile_t other = db("shared.cdb");
    EXPECT_FALSE(other.writeopen());
    ASSERT_TRUE(d.insertd(0, dbfbuffer("k"), dbfbuffer("v2")));
    ASSERT_TRUE(d.writeclose());
    EXPECT_EQ("v2", lookup("shared.cdb", "k"));
    EXPECT_EQ(group, fs::status(path("shared.cdb")).permissions() & fs::perms::all);
    // The refusal above left the object usable, and the finished save has released the target for
    // it.
    EXPECT_TRUE(other.writeopen());
    EXPECT_TRUE(other.writeclose());
    // A database that had no file before is the user's alone.
    make("fresh.cdb", "k", "v");
    EXPECT_EQ(owner, fs::status(path("fresh.cdb")).permissions() & fs::perms::all);
}

}  // namespace
