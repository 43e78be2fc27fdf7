// Tables: the create record's sizes and the header packet's form, the
// versions of the header read and the refused ones, the cache a reopening
// asks for, the catalogue entry of a table and its renames, temporary
// names, versions made, selected and deleted, the statistics, items and
// user data kept with the header, a close that cannot write, purges; and a
// table driven by random operations against std::multimap: inserts under new
// and existing keys, removes of whole keys, first and last values and at
// cursors, updates and replacements, exact, nearest and bounded searches,
// walks both ways and bulk reads, in phases that grow and shrink the tree.
// After every commit the tree checks clean and holds exactly the model; the
// file is closed and opened again now and then and must hold it too; a
// begin, some changes and a cancel bring the table back to the model as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "faultkit.h"
#include "kvntest.h"
#include "tablekit.h"

namespace {

using namespace kvn;

// The argument is often a temporary that ends with the full expression, so the tests use the
// result within the same call.
rvalue_t w(xword_t const & x) { return rvalue_t(x); }

// The cast is unchecked: the union must hold an xword_t.
xword_t tblwordof(union_t const & u) { return *static_cast<xword_t const *>(u.getvalue().getdata()); }

class TableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(opendb()); }
    bool opendb(bool writable = true) {
        // The old handle is let go before the file is opened again, so a test can call this after
        // closing the database without two handles on one file.
        db = dbase_p();
        db = kvntest::opendb(dir.path(), "w", true, writable);
        return db.isnotnil();
    }
    // The header packet of a table as it lies in its cell, deciphered.
    kvntest::bytes_t headerof(table_t const & t) {
        // The packet is read as little-endian, and the offsets used by the tests count from its
        // first byte. The cell shows the header as last written, which may lag behind the open
        // table.
        packetbuf_t pb(bo_little, true);
        EXPECT_TRUE(tbldir_t::readwhole(db.getobjref(), t.gettablespot(), pb));
        return kvntest::bytesof(pb);
    }
    void rewriteheader(ucard_t const & spot, kvntest::bytes_t const & bytes) {
        // Writes over the same cell, so the new bytes should not be longer than the header that
        // was there. The tests pass one of equal length or one eight bytes shorter.
        packetbuf_t pb = kvntest::packetof(bytes, bo_little);
        std::uint32_t length = std::uint32_t(bytes.size());
        ASSERT_TRUE(db->writepacket(spoff_t(spot, 0), pb, length));
    }
    kvntest::tempdir_t dir;
    dbase_p db;
};

std::uint32_t littleword(kvntest::bytes_t const & b, std::size_t at) {
    // Built byte by byte, so the result does not depend on the machine's byte order. The casts
    // come before the shifts to keep a high last byte from being shifted into the sign of an int.
    // Four bytes from the offset must exist; nothing checks it.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

TEST_F(TableTest, TheCreateRecordSizesTheTableAndTheHeaderHasAFixedPartOfFiftySixBytes) {
    table_t t(kvntest::tabletext("sized"), db);
    // The record holds additions to the smallest sizes: 7 + 100 gives rank 107, and 8 + 30 gives a
    // ring of 38.
    ASSERT_TRUE(t.createtable(kvntest::tablerecord(100, 30, 1), tid_xword, tid_string));
    EXPECT_EQ(107u, t.getrank());
    EXPECT_EQ(38u, t.getbufct());
    EXPECT_EQ(38u, t.getcache().getringsize());
    EXPECT_EQ(seq_newestfirst, t.getseqorder());
    EXPECT_TRUE(t.isincr());
    // The two fixed types at offsets 48 and 52, four bytes each, make the difference between the
    // forms.
    EXPECT_EQ(56u, table_t::calchdrsize(1));
    EXPECT_EQ(48u, table_t::calchdrsize(0));
    kvntest::bytes_t const h = headerof(t);
    EXPECT_EQ(107u, littleword(h, 0));
    EXPECT_EQ(38u, littleword(h, 12));
    EXPECT_EQ(1u, std::uint32_t(h[27]));
    // The word at 24 is shared: its low 24 bits are the attributes, and its top byte, h[27], is
    // the number of the header's form.
    EXPECT_EQ(t.getheader().attributes, littleword(h, 24) & 0x00FFFFFFu);
    EXPECT_EQ(1u, littleword(h, 28));
    EXPECT_EQ(std::uint32_t(tid_tblnode), littleword(h, 44));
    EXPECT_EQ(std::uint32_t(tid_xword), littleword(h, 48));
    EXPECT_EQ(std::uint32_t(tid_string), littleword(h, 52));
    // Then the user data (none: its type 0) and the name.
    EXPECT_EQ(0u, littleword(h, 56));
    EXPECT_EQ(1u, littleword(h, 60));
    // The name "sized" has five letters, and its text begins right after this length, at 68.
    EXPECT_EQ(5u, littleword(h, 64));
    EXPECT_EQ('s', h[68]);
    // The record given back holds the resulting sizes, not the additions: 107 and 38 where 100 and
    // 30 went in. Passed to createtable again, it would add them to the smallest sizes once more.
    tablecinfo_t const ci = t.getcreateinfo();
    EXPECT_EQ(107u, std::uint32_t(ci.rankadd));
    EXPECT_EQ(38u, std::uint32_t(ci.cacheadd));
    EXPECT_EQ(1u, std::uint32_t(ci.keyorder));
    EXPECT_EQ(1u, std::uint32_t(ci.valueorder));
}

TEST_F(TableTest, BadCreateRecordsAndTablesWithoutALiveDatabaseAreRefused) {
    table_t t(kvntest::tabletext("t"), db);
    // In turn: a key order of zero; an addition that would wrap the rank round to 6 in 32 bits; a
    // node class that is not one; and a key type that cannot be a key. The table stays closed
    // after each.
    EXPECT_FALSE(t.createtable(kvntest::tablerecord(0, 0, 0, 0), tid_none, tid_none));
    EXPECT_FALSE(t.createtable(kvntest::tablerecord(0xFFFFFFFFu, 0, 0), tid_none, tid_none));
    EXPECT_FALSE(t.createtable(kvntest::tablerecord(0, 0, 0, 1, tid_string), tid_none, tid_none));
    EXPECT_FALSE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_table, tid_none));
    EXPECT_FALSE(t.isopened());
    table_t unnamed(string_t(), db);
    EXPECT_FALSE(unnamed.createtable(kvntest::tablerecord(0, 0, 0), tid_none, tid_none));
    table_t nowhere(kvntest::tabletext("t"));
    EXPECT_FALSE(nowhere.createtable(kvntest::tablerecord(0, 0, 0), tid_none, tid_none));
    EXPECT_FALSE(nowhere.opentable(kvntest::openrecord(0)));
    // The table still holds its handle, but the database behind it is closed, and that is enough
    // for a refusal.
    ASSERT_TRUE(db->closetable());
    EXPECT_FALSE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_none, tid_none));
    // Keys the descending way: any other non-zero order.
    ASSERT_TRUE(opendb());
    table_t down(kvntest::tabletext("down"), db);
    ASSERT_TRUE(down.createtable(kvntest::tablerecord(0, 0, 0, 5), tid_none, tid_none));
    EXPECT_TRUE(down.isdecr());
    // The table is already open, so it can neither be created again nor, in the next line, be
    // moved to another database.
    EXPECT_FALSE(down.createtable(kvntest::tablerecord(0, 0, 0), tid_none, tid_none));
    EXPECT_RAISES(err_inuse, down.setdbase(db));
}

TEST_F(TableTest, AHeaderOfTheFirstFormOpensWithoutFixedTypesAndALaterOneIsRefused) {
    {
        table_t t(kvntest::tabletext("old"), db);
        ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_none, tid_none));
        ASSERT_TRUE(t.insert(w(1), w(2), false));
        // The commit puts the header in its cell, where headerof reads it.
        ASSERT_TRUE(t.commitupdates());
        kvntest::bytes_t h = headerof(t);
        // Turns the header into the first form: the 48 bytes before the fixed types, a form number
        // of 0 in byte 27, and then everything from offset 56 on. The user data and the name move
        // down by eight bytes, and the reader has to find them there.
        kvntest::bytes_t old(h.begin(), h.begin() + 48);
        old[27] = 0;
        old.insert(old.end(), h.begin() + 56, h.end());
        rewriteheader(t.gettablespot(), old);
        ASSERT_TRUE(t.closetable());
    }
    table_t t(kvntest::tabletext("old"), db);
    ASSERT_TRUE(t.opentable(kvntest::openrecord(0)));
    EXPECT_EQ(tid_none, t.getkeytid());
    EXPECT_TRUE(t.findkey(w(1)));
    EXPECT_TRUE(t.getname() == kvntest::tabletext("old"));
    kvntest::bytes_t later = headerof(t);
    later[27] = 2;
    // The spot is taken while the table is open. The changed header is written after the close, so
    // the close cannot put the good one back over it.
    ucard_t const spot = t.gettablespot();
    ASSERT_TRUE(t.closetable());
    rewriteheader(spot, later);
    table_t again(kvntest::tabletext("old"), db);
    EXPECT_FALSE(again.opentable(kvntest::openrecord(0)));
    EXPECT_FALSE(again.isopened());
    // A refused opening leaves the table without a selected version, just like one that was never
    // opened.
    EXPECT_EQ(table_t::noindex, again.getverno());
}

TEST_F(TableTest, AReopeningSizesTheRingByItsRequest) {
    {
        table_t t(kvntest::tabletext("ring"), db);
        ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 4, 0), tid_none, tid_none));
        ASSERT_TRUE(t.commitupdates());
    }
    struct row_t {
        std::uint32_t request;
        std::uint32_t ring;
    };
    // The table was created with an addition of 4, so its own ring is 8 + 4 = 12. A request of 3
    // is raised to the smallest ring, 20 is taken as it is, and 0 falls back to the stored 12.
    for (row_t const & r : {row_t{3, 8}, row_t{20, 20}, row_t{0, 12}}) {
        table_t t(kvntest::tabletext("ring"), db);
        ASSERT_TRUE(t.opentable(kvntest::openrecord(0, r.request)));
        EXPECT_EQ(r.ring, t.getbufct()) << r.request;
        EXPECT_EQ(r.ring, t.getcache().getringsize()) << r.request;
    }
}

TEST_F(TableTest, TheCatalogueLeadsFromNameAndClassToTheHeader) {
    table_t t(kvntest::tabletext("named"), db);
    ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_none, tid_none));
    ASSERT_TRUE(t.commitupdates());
    union_t spot;
    // The entry's key is the name together with the class, and its value is the spot of the header
    // packet. It is what an opening by name goes by.
    ASSERT_TRUE(db->findfirst(t.getoid(), spot).isnotnil());
    EXPECT_EQ(t.gettablespot(), *static_cast<ucard_t const *>(spot.getvalue().getdata()));
    EXPECT_EQ(tid_table, t.getoid().gettypeid());
    // Renamed, the entry moves; a name taken refuses the rename.
    table_t other(kvntest::tabletext("other"), db);
    ASSERT_TRUE(other.createtable(kvntest::tablerecord(0, 0, 0), tid_none, tid_none));
    // The name is taken as soon as the other table is created, though that table has not been
    // committed.
    EXPECT_FALSE(t.renametable(kvntest::tabletext("other")));
    ASSERT_TRUE(t.renametable(kvntest::tabletext("renamed")));
    EXPECT_TRUE(db->findfirst(oid_t(kvntest::tabletext("named"), tid_table), spot).isnil());
    EXPECT_TRUE(db->findfirst(oid_t(kvntest::tabletext("renamed"), tid_table), spot).isnotnil());
    ASSERT_TRUE(t.commitupdates());
    ASSERT_TRUE(t.closetable());
    table_t back(kvntest::tabletext("renamed"), db);
    ASSERT_TRUE(back.opentable(kvntest::openrecord(0)));
    // A closed table's rename changes only its name.
    table_t closed(kvntest::tabletext("x"), db);
    // There is no table named x in the catalogue. The rename works all the same, since a closed
    // table has only its own name to change; an empty name is still refused.
    ASSERT_TRUE(closed.renametable(kvntest::tabletext("y")));
    EXPECT_TRUE(closed.getname() == kvntest::tabletext("y"));
    EXPECT_FALSE(closed.renametable(string_t()));
}

TEST_F(TableTest, ATemporaryNameAvoidsTheNamesTheCatalogueHolds) {
    table_t t(kvntest::tabletext("t"), db);
    std::string const name = kvntest::stdtext(t.gettempname());
    // The stamp: seventeen digits of the date's fields in hexadecimal.
    ASSERT_EQ(21u, name.size()) << name;
    EXPECT_EQ("tmp$", name.substr(0, 4));
    EXPECT_EQ(std::string::npos, name.find_first_not_of("0123456789ABCDEF", 4)) << name;
    table_t lost(kvntest::tabletext("t"));
    std::string const alone = kvntest::stdtext(lost.gettempname());
    EXPECT_EQ("tbl", alone.substr(0, 3));
    EXPECT_EQ(20u, alone.size());
    // Within one millisecond a name taken gets "$xxx", and that taken too,
    // "$xxx" again.
    bool once = false, twice = false;
    // A round proves something only if its names are made within one millisecond; otherwise the
    // stamp has moved on and no suffix is needed. So the test tries up to 2000 times and stops
    // once it has seen both the single and the double suffix.
    for (int round = 0; round < 2000 && !(once && twice); ++round) {
        string_t const n1 = t.gettempname();
        oid_t const taken(n1, tid_table);
        ASSERT_TRUE(db->insert(taken, rvalue_t(ucard_t(1)), true));
        string_t const n2 = t.gettempname();
        if (kvntest::stdtext(n2) == kvntest::stdtext(n1) + "$xxx") {
            once = true;
            ASSERT_TRUE(db->insert(oid_t(n2, tid_table), rvalue_t(ucard_t(1)), true));
            string_t const n3 = t.gettempname();
            if (kvntest::stdtext(n3) == kvntest::stdtext(n1) + "$xxx$xxx") twice = true;
            db->removekey(oid_t(n2, tid_table));
        }
        // The entries are taken out again in every round, so that the catalogue does not fill with
        // names that lead to no table.
        db->removekey(taken);
    }
    EXPECT_TRUE(once);
    EXPECT_TRUE(twice);
}

TEST_F(TableTest, VersionsAreMadeSelectedAndDeleted) {
    table_t t(kvntest::tabletext("v"), db);
    EXPECT_EQ(table_t::noindex, t.getverno());
    EXPECT_EQ(table_t::noindex, t.getverid());
    ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_xword, tid_xword));
    ASSERT_TRUE(t.insert(w(1), w(1), false));
    EXPECT_EQ(1u, t.getverct());
    EXPECT_EQ(0u, t.getverid());
    // The return value is the index of the new version. Making it does not select it: the table
    // stays at index 0.
    EXPECT_EQ(1u, t.createversion(0));
    EXPECT_EQ(1u, t.getverid(1));
    EXPECT_EQ(0u, t.getverno());
    EXPECT_EQ(table_t::noindex, t.createversion(5));
    EXPECT_FALSE(t.selectversion(5));
    // Version 0 is the one selected, so it cannot be deleted. After version 1 is selected the same
    // call goes through.
    EXPECT_FALSE(t.deleteversion(0));
    ASSERT_TRUE(t.selectversion(1));
    // Version 1 started as a copy of version 0, so it now holds keys 1 and 2 and does not need
    // version 0 any more.
    ASSERT_TRUE(t.insert(w(2), w(2), false));
    EXPECT_TRUE(t.findkey(w(1)));
    ASSERT_TRUE(t.deleteversion(0));
    // Deleting moves the later versions down: the version with id 1 now has index 0. The id stays
    // with the version, also through a reopening, so an index kept from before a deletion may mean
    // another version.
    EXPECT_EQ(0u, t.getverno());
    EXPECT_EQ(1u, t.getverid());
    EXPECT_EQ(0u, t.getverno(1));
    EXPECT_EQ(table_t::noindex, t.getverno(0));
    EXPECT_EQ(table_t::noindex, t.getverid(3));
    EXPECT_TRUE(t.iscurrent(0));
    EXPECT_EQ(2u, t.getkeycount());
    ASSERT_TRUE(t.commitupdates());
    ASSERT_TRUE(t.closetable());
    ASSERT_TRUE(t.opentable(kvntest::openrecord(0)));
    EXPECT_EQ(1u, t.getverid());
    EXPECT_EQ(treecheck_t::clean, t.checktree());
}

TEST_F(TableTest, TheHeaderKeepsAttributesUserDataAndItems) {
    {
        table_t t(kvntest::tabletext("kept"), db);
        t.setautoclose(true);
        ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 2), tid_none, tid_none));
        // Creating the table resets the attribute set before it, so it has to be set again on the
        // open table. Without that the insert below would not be committed when the table goes out
        // of scope.
        EXPECT_FALSE(t.getautoclose());
        t.setautoclose(true);
        t.setuserdata(union_t(rvalue_t(xword_t(42))));
        t.setdlsvalue(1, rvalue_t(ucard_t(7)));
        ASSERT_TRUE(t.insert(w(3), w(4), false));
        // Closed with autoclose, the table is committed.
    }
    table_t t(kvntest::tabletext("kept"), db);
    // On a closed table hasdls just answers no, while getdlsitem raises.
    EXPECT_FALSE(t.hasdls(0));
    EXPECT_RAISES(err_notopen, t.getdlsitem(0));
    ASSERT_TRUE(t.opentable(kvntest::openrecord(0)));
    EXPECT_TRUE(t.getautoclose());
    EXPECT_EQ(42u, tblwordof(t.getuserdata()));
    ucard_t item = 0;
    EXPECT_TRUE(t.getdlsvalue(1, lvalue_t(item)));
    EXPECT_EQ(7u, item);
    EXPECT_TRUE(t.findkey(w(3)));
    EXPECT_EQ(1u, t.getinfo().keysin);
    EXPECT_EQ(1u, t.getinfo().values);
    // The two attributes exclude each other: setting autopurge clears autoclose.
    t.setautopurge(true);
    EXPECT_FALSE(t.getautoclose());
}

// A close that cannot write says so and keeps the table open, so nothing
// is lost; once the file takes writes again the close goes through.
TEST_F(TableTest, ACloseThatCannotWriteReportsItAndKeepsTheTable) {
    table_t t(kvntest::tabletext("closing"), db);
    ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_xword, tid_xword));
    // The empty table is committed while writes still work, so the refused close is left with the
    // 500 inserts to save.
    ASSERT_TRUE(t.commitupdates());
    // With autoclose the close commits the changes, which is what brings it to the failing writes.
    t.setautoclose(true);
    for (std::uint32_t k = 0; k < 500; ++k) ASSERT_TRUE(t.insert(w(k), w(k), false));
    {
        // Both ways of writing to a file fail with EIO while these two objects live. The end of
        // the block restores them, so the next close can succeed.
        kvntest::syscallfault_t const refuse("write", EIO);
        kvntest::syscallfault_t const refuseat("pwrite", EIO);
        EXPECT_FALSE(t.closetable());
    }
    EXPECT_TRUE(t.isopened());
    // The second close starts from the same open table. The 500 keys found after the reopening
    // show that the failed attempt lost none of them.
    ASSERT_TRUE(t.closetable());
    ASSERT_TRUE(t.opentable(kvntest::openrecord(0)));
    EXPECT_EQ(500u, t.getkeycount());
    EXPECT_EQ(treecheck_t::clean, t.checktree());
}

TEST_F(TableTest, APurgeGivesBackEveryCellAndTheEntry) {
    auto allocations = [&] { return kvntest::allocations(*db); };
    // Committing first settles whatever opening the database left pending, so that the two counts
    // compare like with like.
    ASSERT_TRUE(db->commitupdates());
    std::uint32_t const before = allocations();
    table_t t(kvntest::tabletext("gone"), db);
    ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_xword, tid_xword));
    for (std::uint32_t k = 0; k < 400; ++k) ASSERT_TRUE(t.insert(w(k), w(k), false));
    // A second version has cells of its own, and the purge has to free those too, not just the
    // ones of the selected version.
    ASSERT_EQ(1u, t.createversion(0));
    ASSERT_TRUE(t.commitupdates());
    EXPECT_LT(before, allocations());
    ASSERT_TRUE(t.purgetable());
    EXPECT_FALSE(t.isopened());
    union_t spot;
    EXPECT_TRUE(db->findfirst(oid_t(kvntest::tabletext("gone"), tid_table), spot).isnil());
    // Cells of the last committed state are freed by the next commit, so the count falls back only
    // after this.
    ASSERT_TRUE(db->commitupdates());
    EXPECT_EQ(before, allocations());
    EXPECT_FALSE(t.opentable(kvntest::openrecord(0)));
}

TEST_F(TableTest, ACopyOfAnOpenTableReadsTheSameAndAnAssignmentWritesFirst) {
    table_t t(kvntest::tabletext("c"), db);
    ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_xword, tid_xword));
    for (std::uint32_t k = 0; k < 100; ++k) ASSERT_TRUE(t.insert(w(k), w(k), false));
    table_t const copy(t);
    // Copied from a copy, the reader is open without an opening of its own and finds keys that
    // were never committed.
    table_t reader(copy);
    EXPECT_TRUE(reader.isopened());
    EXPECT_TRUE(reader.findkey(w(50)));
    EXPECT_EQ(100u, reader.getkeycount());
    EXPECT_TRUE(table_t::compare(t, reader).eq());
    table_t other(kvntest::tabletext("d"), db);
    ASSERT_TRUE(other.createtable(kvntest::tablerecord(0, 0, 0), tid_xword, tid_xword));
    ASSERT_TRUE(other.insert(w(1), w(1), false));
    // The table d has an insert not yet committed. The assignment saves it before taking over the
    // state of t, so opening d by name below still finds key 1.
    other = t;
    EXPECT_TRUE(other.findkey(w(99)));
    table_t d(kvntest::tabletext("d"), db);
    ASSERT_TRUE(d.opentable(kvntest::openrecord(0)));
    EXPECT_TRUE(d.findkey(w(1)));
    // A table without a name comes before one that has a name.
    EXPECT_TRUE(table_t::compare(table_t(), t).lt());
}

// One run of the model test. The two additions count from the smallest sizes, 7 and 8: an addition
// of 5 gives rank 12, and a cache addition of 0 gives a ring of 8.
struct modelcfg_t {
    char const * name;
    std::uint32_t rankadd;
    std::uint32_t cacheadd;
    std::uint32_t keyorder;
    typeid_t node;
    // Fixed types xword_t, or any type: keys then travel as unions of
    // xword_t and values as strings.
    bool fixed;
    // Operations in the plain build.
    std::uint32_t steps;
};

using model_t = std::multimap<std::uint32_t, std::uint32_t, std::function<bool(std::uint32_t, std::uint32_t)>>;

// Holds a table and a std::multimap that get the same operations, step by step, and compares
// results as it goes. Call create first, then run. The random numbers are seeded from the
// configuration's name, so a run repeats exactly with the same standard library, and a failing
// step can be found again by its number.
class tablemodel_t {
public:
    tablemodel_t(modelcfg_t const & cfg, std::string const & dir)
        : cfg_(cfg), dir_(dir), model_(order()), rng_(std::uint32_t(std::hash<std::string>()(cfg.name))) {}

    std::function<bool(std::uint32_t, std::uint32_t)> order() const {
        // The table's own rule: 1 is increasing and other orders are decreasing. With this
        // comparison the model iterates in the table's order, so walks can be compared without
        // sorting.
        if (cfg_.keyorder == 1) return std::less<std::uint32_t>();
        return std::greater<std::uint32_t>();
    }

    void create() {
        db_ = kvntest::opendb(dir_, "m", true);
        ASSERT_TRUE(db_.isnotnil());
        table_ = std::make_unique<table_t>(kvntest::tabletext("model"), db_);
        typeid_t const t = cfg_.fixed ? tid_xword : tid_none;
        typeid_t const d = cfg_.fixed ? tid_xword : tid_none;
        ASSERT_TRUE(
            table_->createtable(kvntest::tablerecord(cfg_.rankadd, cfg_.cacheadd, 2, cfg_.keyorder, cfg_.node), t, d));
        ASSERT_TRUE(table_->commitupdates());
    }

    void reopen() {
        // The table is closed before the database it lives in, and both objects are dropped before
        // the file is opened again, so what is found afterwards comes from the file.
        ASSERT_TRUE(table_->closetable());
        ASSERT_TRUE(db_->closetable());
        table_.reset();
        db_ = dbase_p();
        db_ = kvntest::opendb(dir_, "m", false);
        ASSERT_TRUE(db_.isnotnil());
        table_ = std::make_unique<table_t>(kvntest::tabletext("model"), db_);
        ASSERT_TRUE(table_->opentable(kvntest::openrecord(0)));
    }

    union_t key(std::uint32_t k) const { return union_t(rvalue_t(xword_t(k))); }
    union_t value(std::uint32_t v) const {
        if (cfg_.fixed) return union_t(rvalue_t(xword_t(v)));
        // The string ends with this function, so the union has to hold a copy of its own.
        string_t const s = kvntest::tabletext(std::to_string(v));
        return union_t(rvalue_t(s));
    }
    static std::uint32_t tblwordof(union_t const & u) { return *static_cast<xword_t const *>(u.getvalue().getdata()); }
    std::uint32_t valueof(union_t const & u) const {
        if (cfg_.fixed) return tblwordof(u);
        string_t const & s = *static_cast<string_t const *>(u.getvalue().getdata());
        // Undoes value(): the text is decimal, and stoul throws on a text that is not a number.
        return std::uint32_t(std::stoul(kvntest::stdtext(s)));
    }

    // The whole table walked both ways, its statistics and its check.
    ::testing::AssertionResult agrees() {
        // The structure is checked first, since the walks rely on its links.
        treecheck_t const c = table_->checktree();
        if (c != treecheck_t::clean) return ::testing::AssertionFailure() << "check " << std::uint32_t(c);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> forward, backward;
        union_t k, v;
        for (pospos_t c = table_->movefirst(k, v); c.isnotnil(); table_->movenext(c, k, v))
            forward.emplace_back(tblwordof(k), valueof(v));
        for (pospos_t c = table_->movelast(k, v); c.isnotnil(); table_->moveprev(c, k, v))
            backward.emplace_back(tblwordof(k), valueof(v));
        // The pairs come in the model's order, with the values of a key in the order they were
        // inserted. The walks must match that too, not just the set of pairs.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected(model_.begin(), model_.end());
        if (forward != expected) return ::testing::AssertionFailure() << "the forward walk differs";
        std::reverse(backward.begin(), backward.end());
        if (backward != expected) return ::testing::AssertionFailure() << "the backward walk differs";
        std::uint32_t keys = 0;
        // Jumps from key to key, so repeated keys count once: the keys 1, 1, 2 give 2. The table's
        // value count, checked below, takes each pair instead and would be 3.
        for (auto it = model_.begin(); it != model_.end(); it = model_.upper_bound(it->first)) ++keys;
        if (table_->getkeycount() != keys)
            return ::testing::AssertionFailure() << "key count " << table_->getkeycount();
        if (table_->getinfo().values != model_.size()) return ::testing::AssertionFailure() << "value count";
        return ::testing::AssertionSuccess();
    }

    // The nearest keys in increasing order, from the model: the least not
    // below k (0), the greatest not above (1), the least above (2) and the
    // greatest below (3).
    bool nearest(std::uint32_t k, int which, std::uint32_t & found) const {
        // In a decreasing model the bounds swap roles: upper_bound(k) is the first key below k,
        // and the one before it is the least not below k. With the keys 9, 5, 3 and k = 6,
        // upper_bound gives 5 and the step back gives 9. With k = 5 it gives 3, and the step back
        // 5 itself.
        bool const up = cfg_.keyorder == 1;
        auto take = [&](model_t::const_iterator it) {
            if (it == model_.end()) return false;
            found = it->first;
            return true;
        };
        // The first element has nothing before it, so the search finds nothing there; std::prev
        // would be undefined.
        auto before = [&](model_t::const_iterator it) {
            if (it == model_.begin()) return false;
            found = std::prev(it)->first;
            return true;
        };
        switch (which) {
            case 0:
                return up ? take(model_.lower_bound(k)) : before(model_.upper_bound(k));
            case 1:
                return up ? before(model_.upper_bound(k)) : take(model_.lower_bound(k));
            case 2:
                return up ? take(model_.upper_bound(k)) : before(model_.lower_bound(k));
            default:
                return up ? before(model_.lower_bound(k)) : take(model_.upper_bound(k));
        }
    }

    // The first n tuples moving up from the least key not below k: that
    // key's first value, then in increasing key order, which in a
    // decreasing table meets the values of a key last first.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> upfrom(std::uint32_t k, std::size_t n) const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        std::uint32_t found = 0;
        if (!nearest(k, 0, found)) return out;
        // The walk starts at the key's first value even when the key has several.
        auto it = model_.equal_range(found).first;
        if (cfg_.keyorder == 1) {
            for (; it != model_.end() && out.size() < n; ++it) out.push_back(*it);
            return out;
        }
        // Example for a decreasing table with the pairs 9a, 9b, 5a, 5b, from 5: the result is 5a,
        // 9b, 9a. The first value of 5 lies next to the last value of 9, so 5b is not met.
        out.push_back(*it);
        while (it != model_.begin() && out.size() < n) out.push_back(*--it);
        return out;
    }

    std::vector<std::uint32_t> valuesof(std::uint32_t k) const {
        std::vector<std::uint32_t> out;
        auto r = model_.equal_range(k);
        for (auto it = r.first; it != r.second; ++it) out.push_back(it->second);
        return out;
    }

    void step(bool growing) {
        table_t & t = *table_;
        // With 3000 possible keys the operations often meet keys that exist, and also ones that do
        // not. The three numbers are drawn in each step whatever the operation, so the sequence
        // does not depend on the table's contents.
        std::uint32_t const k = rng_() % 3000;
        std::uint32_t const v = rng_() % 100000;
        std::uint32_t const dice = rng_() % 100;
        bool const present = model_.count(k) != 0;
        union_t const uk = key(k);
        union_t const uv = value(v);
        // Growing, 40 in 100 steps insert and 15 remove a whole key. Shrinking, it is the other
        // way round: 15 insert and 40 remove. The operations from 55 on keep their shares.
        if (dice < (growing ? 40u : 15u)) {
            ASSERT_TRUE(t.insert(uk.getvalue(), uv.getvalue(), false));
            model_.emplace(k, v);
        } else if (dice < 55) {
            // The return value must say whether the key was there. Removing an absent key is not
            // an error; it changes nothing in the table or the model.
            ASSERT_EQ(present, t.removekey(uk.getvalue()));
            model_.erase(k);
        } else if (dice < 62) {
            bool const first = dice % 2 == 0;
            ASSERT_EQ(present, first ? t.removefirst(uk.getvalue()) : t.removelast(uk.getvalue()));
            if (present) {
                auto r = model_.equal_range(k);
                model_.erase(first ? r.first : std::prev(r.second));
            }
        } else if (dice < 66) {
            // An update leaves the key with the new value alone, however many it had, and does not
            // add a key that is missing.
            ASSERT_EQ(present, t.update(uk.getvalue(), uv.getvalue()));
            if (present) {
                model_.erase(k);
                model_.emplace(k, v);
            }
        } else if (dice < 72) {
            union_t data;
            pospos_t c = t.findfirst(uk.getvalue(), data);
            ASSERT_EQ(present, c.isnotnil());
            std::vector<std::uint32_t> got;
            for (; c.isnotnil(); t.findnext(c, data)) got.push_back(valueof(data));
            ASSERT_EQ(valuesof(k), got);
            std::uint32_t count = 0;
            // The count is compared only for a key that is present.
            ASSERT_EQ(present, t.finddups(uk.getvalue(), count));
            if (present) {
                ASSERT_EQ(got.size(), count);
            }
        } else if (dice < 80) {
            // The values 72 to 79 give each of the four searches two chances in a hundred.
            int const which = int(dice % 4);
            union_t found;
            pospos_t const c = which == 0   ? t.searchmin(uk.getvalue(), found)
                               : which == 1 ? t.searchmax(uk.getvalue(), found)
                               : which == 2 ? t.keysucc(uk.getvalue(), found)
                                            : t.keypred(uk.getvalue(), found);
            std::uint32_t expected = 0;
            bool const there = nearest(k, which, expected);
            ASSERT_EQ(there, c.isnotnil()) << which << " of " << k;
            if (there) {
                ASSERT_EQ(expected, tblwordof(found)) << which << " of " << k;
            }
        } else if (dice < 85) {
            pospos_t c;
            ASSERT_EQ(present, t.locate(uk.getvalue(), true, c));
            if (present) {
                // Takes out the one value at the cursor, not the whole key, and leaves the cursor
                // nil, so it cannot be used to go on.
                ASSERT_TRUE(t.removeat(c, kop_purgekey));
                ASSERT_TRUE(c.isnil());
                model_.erase(model_.find(k));
            }
        } else if (dice < 90) {
            union_t data;
            pospos_t const c = t.findlast(uk.getvalue(), data);
            ASSERT_EQ(present, c.isnotnil());
            if (present) {
                ASSERT_TRUE(t.replace(c, uv.getvalue()));
                // The replaced value keeps its place, the last among the key's values, so the
                // model changes the element in place instead of erasing and adding it.
                std::prev(model_.equal_range(k).second)->second = v;
            }
        } else if (dice < 95) {
            // Ten tuples up in increasing order from the least key not below.
            union_t found, data;
            pospos_t c = t.searchmin(uk.getvalue(), found);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
            if (c.isnotnil()) {
                // The search gives a key; lookup reads the tuple at the cursor itself. Up to nine
                // moves follow, ten tuples in all, and the count is tested first so that no tenth
                // move is made.
                ASSERT_TRUE(t.lookup(c, found, data));
                got.emplace_back(tblwordof(found), valueof(data));
                for (int n = 0; n < 9 && t.moveup(c, found, data).isnotnil(); ++n)
                    got.emplace_back(tblwordof(found), valueof(data));
            }
            ASSERT_EQ(upfrom(k, 10), got) << "from " << k;
        } else {
            variant_t out;
            ASSERT_EQ(present, t.dnldata(uk.getvalue(), true, 2, out));
            std::vector<std::uint32_t> const all = valuesof(k);
            // The limit of 2 counts values, and each comes with its key: a key with three values
            // gives four entries, namely key, first value, key, second value. An absent key gives
            // none.
            ASSERT_EQ(std::min<std::size_t>(all.size(), 2) * 2, out.getcount());
            for (std::uint32_t n = 0; n + 1 < out.getcount(); n += 2) {
                ASSERT_EQ(k, tblwordof(out[n]));
                ASSERT_EQ(all[n / 2], valueof(out[n + 1]));
            }
        }
    }

    void run(std::uint32_t steps) {
        std::uint32_t commits = 0;
        for (std::uint32_t n = 0; n < steps; ++n) {
            // The phases change every 15000 steps: up to step 14999 the tree grows, from 15000 to
            // 29999 it shrinks, and so on. A run of fewer steps does not reach the shrinking.
            bool const growing = (n / 15000) % 2 == 0;
            // A failed ASSERT only returns from the function it stands in. This wrapper passes the
            // failure on, so the run stops at the first step that differs.
            ASSERT_NO_FATAL_FAILURE(step(growing)) << "step " << n;
            // Commits come after steps 299, 599 and so on, every 300 steps.
            if (n % 300 != 299) continue;
            ASSERT_TRUE(table_->commitupdates());
            ASSERT_TRUE(agrees()) << "after commit at step " << n;
            ++commits;
            // Ten commits are 3000 steps.
            if (commits % 10 == 0) {
                ASSERT_NO_FATAL_FAILURE(reopen());
                ASSERT_TRUE(agrees()) << "after reopening at step " << n;
            }
            // The commits 7, 22, 37 and so on are followed by a cancelled batch. It comes right
            // after a commit, so the model holds what the table has to return to.
            if (commits % 15 == 7) {
                ASSERT_NO_FATAL_FAILURE(cancelled(n));
            }
        }
        ASSERT_TRUE(table_->commitupdates());
        ASSERT_NO_FATAL_FAILURE(reopen());
        ASSERT_TRUE(agrees()) << "at the end";
    }

    // Changes in a child version, dropped by the cancel.
    void cancelled(std::uint32_t at) {
        std::uint32_t const versions = table_->getverct();
        // The model has no versions, so a copy is kept and put back after the cancel. The random
        // numbers are not wound back: the steps after it are new ones.
        model_t const kept = model_;
        ASSERT_TRUE(table_->beginupdates());
        // Beginning adds the child version to the count, and the cancel has to take it away again.
        ASSERT_EQ(versions + 1, table_->getverct());
        for (int n = 0; n < 100; ++n) ASSERT_NO_FATAL_FAILURE(step(true));
        ASSERT_TRUE(table_->cancelupdates());
        model_ = kept;
        ASSERT_EQ(versions, table_->getverct());
        ASSERT_TRUE(agrees()) << "after a cancel at step " << at;
    }

private:
    modelcfg_t cfg_;
    std::string dir_;
    // Declared before the table, so it is destroyed after it: a table still open at the end can
    // close into a live database. In the same way cfg_ stands first because order(), called for
    // model_, reads it.
    dbase_p db_;
    std::unique_ptr<table_t> table_;
    model_t model_;
    std::mt19937 rng_;
};

class TableModel : public ::testing::TestWithParam<modelcfg_t> {};

TEST_P(TableModel, AgreesWithAMultimapAfterEveryCommitAndReopening) {
    kvntest::tempdir_t dir;
    // Destroyed before the temporary directory, so the files are closed when the directory goes.
    tablemodel_t m(GetParam(), dir.path());
    try {
        ASSERT_NO_FATAL_FAILURE(m.create());
        ASSERT_NO_FATAL_FAILURE(m.run(kvntest::scaledalone(GetParam().steps)));
    } catch (kvn::error_t const & e) {
        FAIL() << "raised " << std::hex << e.geterrcode() << " at " << kvntest::stdtext(e.getfilename()) << ":"
               << std::dec << e.getfilectx();
    }
}

// The smallest rank with a ring that holds most of the tree, for the
// hundred thousand operations; a ring of eight that recycles dirty nodes all
// the time, under descending keys and an even rank; and keys and values of
// any type in compressed nodes.
INSTANTIATE_TEST_SUITE_P(Configs, TableModel,
                         ::testing::Values(modelcfg_t{"RankSeven", 0, 300, 1, tid_none, true, 100000},
                                           modelcfg_t{"RankTwelveRingEightDecreasing", 5, 0, 2, tid_none, true, 30000},
                                           modelcfg_t{"AnyTypeCompressed", 20, 40, 1, tid_tblnodex, false, 20000}),
                         [](auto const & info) { return std::string(info.param.name); });

}  // namespace
