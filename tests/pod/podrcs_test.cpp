// Blobs: a file loaded in numbered chunks and written back in either order,
// the chunk a short or empty read leaves, the chunk limit, loads refused or
// cut short by a chunk that cannot be stored, the counter, status and label
// kept with the header, creates, clones and copies, and the nearest chunks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtstm.h"
#include "adt/process/adtpss.h"
#include "adt/time/adtprd.h"
#include "fskit.h"
#include "kvntest.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"
#include "support/textkit.h"
#include "tablekit.h"

namespace {

using namespace kvn;

using textkit::s8;

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

buffer_t bytes(std::string const & s) { return buffer_t(s.data(), std::uint32_t(s.size())); }

std::string textof(buffer_t const & b) {
    if (!b.hasdata()) return std::string();
    return std::string(static_cast<char const *>(b.gethdl()), b.getsize());
}

class BlobTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = workspace_p(workspace_t(diskfs_t(), kvntest::fileat(dir.path(), "w"), 0), true);
        db = dbase_p(dbase_t(w, s8("db"), s8("Secret")), true);
        ASSERT_EQ(10u, db->createdbase(record()));
    }
    static tablecinfo_t record() { return kvntest::tablerecord(0, 0, 0); }
    std::string write(std::string const & name, std::string const & content) {
        std::ofstream(dir.path() + "/" + name, std::ios::binary) << content;
        return name;
    }
    std::string read(std::string const & name) {
        std::ifstream in(dir.path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    file_t file(std::string const & name) { return kvntest::fileat(dir.path(), name); }
    // The chunks' keys and sizes in increasing key order.
    static std::vector<std::pair<ucard_t, std::uint32_t>> chunks(blob_t & b) {
        std::vector<std::pair<ucard_t, std::uint32_t>> out;
        ucard_t key = 0;
        buffer_t data;
        for (pospos_t at = b.movemin(key, data); at.isnotnil(); at = b.moveup(at, key, data))
            out.emplace_back(key, data.getsize());
        return out;
    }
    kvntest::tempdir_t dir;
    workspace_p w;
    dbase_p db;
};

using sizes_t = std::vector<std::pair<ucard_t, std::uint32_t>>;

TEST_F(BlobTest, AFileLoadsInNumberedChunksAndSavesBackInOrder) {
    std::string const content = pattern(40000);
    write("in", content);
    blob_t b(s8("b"), db);
    ASSERT_TRUE(b.create(record()));
    EXPECT_EQ(40000u, b.loadfrom(file("in"), blob_t::defaultchunk, blob_t::nolimit));
    EXPECT_TRUE(b.loadcomplete());
    EXPECT_EQ((sizes_t{{0, 16384}, {1, 16384}, {2, 7232}}), chunks(b));
    EXPECT_EQ(3u, b.getnsegments());
    write("out", "");
    EXPECT_EQ(40000u, b.saveto(file("out"), false));
    EXPECT_EQ(content, read("out"));
    write("down", "");
    EXPECT_EQ(40000u, b.saveto(file("down"), true));
    EXPECT_EQ(content.substr(32768) + content.substr(16384, 16384) + content.substr(0, 16384), read("down"));
}

TEST_F(BlobTest, LoadsEndAtAShortReadAndStopAtTheChunkLimit) {
    struct row_t {
        std::size_t size;
        std::uint32_t chunk;
        std::uint64_t limit;
        std::uint64_t moved;
        sizes_t stored;
    };
    row_t const rows[] = {
        {32768, 16384, blob_t::nolimit, 32768, {{0, 16384}, {1, 16384}, {2, 0}}},
        {40000, 16384, 1, 16384, {{0, 16384}}},
        {40000, 16384, 0, 0, {}},
        {0, 100, blob_t::nolimit, 0, {{0, 0}}},
        {250, 100, 2, 200, {{0, 100}, {1, 100}}},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.size);
        write("in", pattern(r.size));
        blob_t b(s8("b"), db);
        ASSERT_TRUE(b.create(record()));
        EXPECT_EQ(r.moved, b.loadfrom(file("in"), r.chunk, r.limit));
        EXPECT_EQ(r.stored, chunks(b));
        ASSERT_TRUE(b.purge());
    }
}

TEST_F(BlobTest, ALoadThatCannotStartMovesNothing) {
    write("in", pattern(1000));
    blob_t closed(s8("closed"), db);
    EXPECT_EQ(0u, closed.loadfrom(file("in"), 100, blob_t::nolimit));
    blob_t b(s8("b"), db);
    ASSERT_TRUE(b.create(record()));
    EXPECT_EQ(0u, b.loadfrom(file("in"), 0, blob_t::nolimit));
    EXPECT_EQ(0u, b.loadfrom(file("missing"), 100, blob_t::nolimit));
    EXPECT_EQ(0u, b.loadfrom(file_t(), 100, blob_t::nolimit));
    EXPECT_EQ(0u, b.saveto(file("missing"), false));
    EXPECT_EQ(0u, b.getnsegments());
    stream_t unopened(diskfs_t(), file("in"), 0);
    EXPECT_EQ(0u, b.loadfrom(unopened, 100, blob_t::nolimit));
    EXPECT_EQ(0u, b.saveto(unopened, false));
}

// A table that takes only word keys cannot store a chunk: the load counts
// none of its bytes and says it did not store everything.
TEST_F(BlobTest, AChunkThatCannotBeStoredIsNotCountedAndTheLoadSaysSo) {
    write("in", pattern(1000));
    blob_t b(s8("b"), db);
    ASSERT_TRUE(b.createtable(record(), tid_xword, tid_none));
    EXPECT_EQ(0u, b.loadfrom(file("in"), 100, blob_t::nolimit));
    EXPECT_FALSE(b.loadcomplete());
    EXPECT_EQ(0u, b.getnsegments());
}

TEST_F(BlobTest, TheCounterStatusAndLabelReopenWithTheBlob) {
    write("in", pattern(300));
    {
        blob_t b(s8("b"), db);
        ASSERT_TRUE(b.create(record()));
        b.setlabel(s8("report.wav"));
        b.setstatus(0x5, true);
        EXPECT_EQ(300u, b.loadfrom(file("in"), 100, blob_t::nolimit));
        ASSERT_TRUE(b.commitupdates());
        ASSERT_TRUE(b.close());
    }
    blob_t b(s8("b"), db);
    ASSERT_TRUE(b.open(kvntest::openrecord(0)));
    EXPECT_EQ("report.wav", kvntest::stdtext(b.getlabel()));
    EXPECT_TRUE(b.getstatus(0x4));
    EXPECT_FALSE(b.getstatus(0x2));
    // Loading again appends after the stored chunks.
    EXPECT_EQ(300u, b.loadfrom(file("in"), 100, blob_t::nolimit));
    EXPECT_EQ((sizes_t{{0, 100}, {1, 100}, {2, 100}, {3, 0}, {4, 100}, {5, 100}, {6, 100}, {7, 0}}), chunks(b));
    // A create starts the keys at 0 again.
    ASSERT_TRUE(b.create(record()));
    EXPECT_EQ(100u, b.loadfrom(file("in"), 100, 1));
    EXPECT_EQ((sizes_t{{0, 100}}), chunks(b));
}

TEST_F(BlobTest, ClonesTakeTheCounterAndCopiesLeaveIt) {
    write("in", pattern(250));
    blob_t source(s8("source"), db);
    ASSERT_TRUE(source.create(record()));
    ASSERT_EQ(250u, source.loadfrom(file("in"), 100, blob_t::nolimit));
    blob_t clone(s8("clone"), db);
    ASSERT_TRUE(clone.clonefrom(source));
    EXPECT_EQ(chunks(source), chunks(clone));
    EXPECT_EQ(50u, clone.loadfrom(file("in"), 200, 1) - 150u);
    EXPECT_EQ((sizes_t{{0, 100}, {1, 100}, {2, 50}, {3, 200}}), chunks(clone));
    blob_t copy(s8("copy"), db);
    ASSERT_TRUE(copy.create(record()));
    ASSERT_TRUE(copy.copyfrom(source, true));
    // The copy's counter is its own: a load replaces chunk 0.
    EXPECT_EQ(100u, copy.loadfrom(file("in"), 100, 1));
    EXPECT_EQ((sizes_t{{0, 100}, {1, 100}, {2, 50}}), chunks(copy));
}

TEST_F(BlobTest, ATemporaryBlobIsMadeInTheSameDatabaseAndPurgesItself) {
    auto listed = [&](string_t const & name) {
        union_t spot;
        return db->findfirst(oid_t(name, tid_blob), spot).isnotnil();
    };
    write("in", pattern(250));
    blob_t b(s8("b"), db);
    ASSERT_TRUE(b.create(kvntest::tablerecord(1, 2, 0)));
    ASSERT_EQ(250u, b.loadfrom(file("in"), 100, blob_t::nolimit));
    string_t first;
    {
        blob_t temp;
        ASSERT_TRUE(b.gettemp(temp));
        first = temp.getname();
        EXPECT_EQ("tmp$", kvntest::stdtext(first).substr(0, 4));
        EXPECT_EQ(b.getdbaseid(), temp.getdbaseid());
        EXPECT_EQ(b.getrank() + 7, temp.getrank());
        EXPECT_EQ(b.getbufct() + 8, temp.getbufct());
        EXPECT_TRUE(temp.getautopurge());
        EXPECT_EQ(0u, temp.getnsegments());
        EXPECT_TRUE(listed(first));
        EXPECT_EQ(100u, temp.loadfrom(file("in"), 100, 1));
        // A second one while the first is held gets a name of its own.
        blob_t other;
        ASSERT_TRUE(b.gettemp(other));
        EXPECT_NE(first, other.getname());
        EXPECT_EQ(3u, db->getkeycount());
        // Handed in again, a temporary blob is purged before the new one
        // (which may take its name again).
        ASSERT_TRUE(other.insert(ucard_t(9), bytes("x"), false));
        ASSERT_TRUE(b.gettemp(other));
        EXPECT_EQ(3u, db->getkeycount());
        EXPECT_TRUE(listed(other.getname()));
        EXPECT_EQ(0u, other.getnsegments());
    }
    EXPECT_FALSE(listed(first));
    EXPECT_EQ(1u, db->getkeycount());
    EXPECT_EQ(3u, b.getnsegments());

    // A blob that is only closed when handed in stays in the database.
    blob_t kept(s8("kept"), db);
    ASSERT_TRUE(kept.create(record()));
    ASSERT_TRUE(b.gettemp(kept));
    EXPECT_TRUE(listed(s8("kept")));
    EXPECT_NE("kept", kvntest::stdtext(kept.getname()));

    blob_t temp;
    EXPECT_FALSE(b.gettemp(b));
    ASSERT_TRUE(b.close());
    EXPECT_FALSE(b.gettemp(temp));
    EXPECT_FALSE(temp.isopened());
}

TEST_F(BlobTest, TheNearestChunksToAKey) {
    blob_t b(s8("b"), db);
    ASSERT_TRUE(b.create(record()));
    ucard_t found = 99;
    buffer_t data;
    EXPECT_TRUE(b.movemaxle(5, found, data).isnil());
    for (ucard_t k : {0ull, 1ull, 2ull}) ASSERT_TRUE(b.insert(k, bytes(std::string(1, char('a' + k))), false));
    ASSERT_TRUE(b.movemaxle(5, found, data).isnotnil());
    EXPECT_EQ(2u, found);
    EXPECT_EQ("c", textof(data));
    EXPECT_TRUE(b.moveminge(5, found, data).isnil());
    ASSERT_TRUE(b.movemaxle(0, found, data).isnotnil());
    EXPECT_EQ(0u, found);
    ASSERT_TRUE(b.moveminge(1, found, data).isnotnil());
    EXPECT_EQ(1u, found);
    EXPECT_EQ("b", textof(data));
    ASSERT_TRUE(b.movelargest(2, found, data).isnotnil());
    EXPECT_EQ(1u, found);
    ASSERT_TRUE(b.movesmallest(3, found, data).isnotnil());
    EXPECT_EQ(2u, found);
    EXPECT_TRUE(b.movesmallest(4, found, data).isnil());
    EXPECT_TRUE(b.movelargest(0, found, data).isnil());
    pospos_t at = b.findfirst(1, data);
    ASSERT_TRUE(at.isnotnil());
    EXPECT_EQ("b", textof(data));
    EXPECT_TRUE(b.findnext(at, data).isnil());
    EXPECT_TRUE(b.findlast(7, data).isnil());
    ASSERT_TRUE(b.remove(1));
    ASSERT_TRUE(b.movemaxle(1, found, data).isnotnil());
    EXPECT_EQ(0u, found);
    ASSERT_TRUE(b.moveminge(1, found, data).isnotnil());
    EXPECT_EQ(2u, found);
}

TEST_F(BlobTest, AStoredEntryOfAnotherFormRaisesWrongType) {
    blob_t b(s8("b"), db);
    ASSERT_TRUE(b.create(record()));
    ASSERT_TRUE(b.table_t::insert(rvalue_t(xword_t(3)), rvalue_t(xword_t(4)), false));
    ucard_t key = 0;
    buffer_t data;
    EXPECT_THROW(b.movefirst(key, data), kvn::error_t);
}

// A program's pipes: the chunks written to cat's input come back whole, and
// a short output read at once is one short chunk.
TEST_F(BlobTest, AProgramTakesTheChunksAndGivesItsOutputAsChunks) {
    blob_t b(s8("b"), db);
    ASSERT_TRUE(b.create(record()));
    for (ucard_t k : {0ull, 1ull, 2ull}) ASSERT_TRUE(b.insert(k, bytes(std::string(3, char('a' + k))), false));
    program_t cat(s8("/bin/cat"), string_t());
    EXPECT_EQ(0u, b.sendto(cat, false));
    ASSERT_TRUE(cat.spawn(program_t::recvpipe | program_t::sendpipe));
    EXPECT_EQ(9u, b.sendto(cat, true));
    cat.closesend();
    std::string echoed;
    period_t const patience(30, itv_second);
    while (cat.awaitrecv(patience)) {
        buffer_t part;
        std::uint64_t n = 64;
        if (!cat.recvbuf(part, n)) break;
        echoed += textof(buffer_t(part, 0, std::uint32_t(n)));
    }
    EXPECT_EQ("cccbbbaaa", echoed);
    ASSERT_TRUE(cat.awaitexit());

    program_t sh(s8("/bin/sh"), s8("-c 'printf hello'"));
    blob_t in(s8("in"), db);
    ASSERT_TRUE(in.create(record()));
    EXPECT_EQ(0u, in.recvfrom(sh, 100, blob_t::nolimit));
    ASSERT_TRUE(sh.spawn(program_t::recvpipe));
    ASSERT_TRUE(sh.awaitrecv(patience));
    EXPECT_EQ(5u, in.recvfrom(sh, 100, blob_t::nolimit));
    EXPECT_EQ((sizes_t{{0, 5}}), chunks(in));
    ASSERT_TRUE(sh.awaitexit());
}

}  // namespace
