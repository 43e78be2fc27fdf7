// Moving many entries at once: copying and cloning maps, uploading and
// downloading through variants, fetching runs of keys, and the serialised
// form with the checks that a map read from data must pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"
#include "kvntest.h"
#include "mapkit.h"

using namespace kvn;
using kvntest::contentsof;
using kvntest::entries_t;
using kvntest::ints_t;
using kvntest::itemsof;
using kvntest::iv;
using kvntest::variantof;

namespace {

// Passed as the count where a test wants no limit: it exceeds what the maps here hold.
constexpr std::uint32_t all = 0xFFFFFFFFu;

string_t named(char const * s) { return string_t(strhdl_t::init(s, 1, 0)); }

// Insertion results are not checked, so under seq_unique a second datum for one key would be
// dropped silently. The default name is empty, which gives two maps filled without a name the same
// name; copymap and clonemap refuse such a pair, so tests that copy must pass names.
map_t filled(entries_t const & entries, seqorder_t seq = seq_newestlast, char const * name = "") {
    map_t m(named(name), sod_increasing, seq, 0);
    for (auto const & [key, data] : entries) {
        // The loop over the data runs zero times for such a key, so without this call it would be
        // missing from the map.
        if (data.empty()) m.insertkey(iv(key), false);
        for (std::int32_t d : data) m.insert(iv(key), iv(d), false);
    }
    return m;
}

// The order defaults to native because the tests that patch words write them as the host lays them
// out. A failed serialisation is reported here, but the buffer is still returned.
packetbuf_t mapform(map_t const & m, byteorder_t order = bo_native) {
    packetbuf_t pb(order, true);
    EXPECT_TRUE(m.serialize(pb, true));
    return pb;
}

}  // namespace

// Items are read in twos as key and datum, with -1 standing for an empty item. Here (1, 10) stores
// a datum, (2, empty) a bare key, and the unpaired 3 at the end is also a bare key.
TEST(MapBulk, UploadTakesPairsAndGivesBackWhatItRefused) {
    map_t m = filled({}, seq_newestlast, "m");
    variant_t items = variantof({1, 10, 2, -1, 3});
    EXPECT_TRUE(m.upload(items, false));
    EXPECT_TRUE(items.isempty());
    EXPECT_EQ((entries_t{{1, {10}}, {2, {}}, {3, {}}}), contentsof(m));

    // An empty key is refused together with its datum, so (empty, 5) comes back whole and the last
    // empty item comes back alone, while (4, 40) between them is taken. The call still returns
    // true.
    variant_t bad = variantof({-1, 5, 4, 40, -1});
    EXPECT_TRUE(m.upload(bad, false));
    EXPECT_EQ((ints_t{-1, 5, -1}), itemsof(bad));
    EXPECT_TRUE(m.findkey(iv(4)));

    // Key 7 already has its one datum and replacing is off, so the pair 7, 71 is returned and only
    // 8, 80 goes in.
    map_t unique = filled({{7, {70}}}, seq_unique);
    variant_t again = variantof({7, 71, 8, 80});
    EXPECT_TRUE(unique.upload(again, false));
    EXPECT_EQ((ints_t{7, 71}), itemsof(again));
    variant_t empty;
    EXPECT_FALSE(unique.upload(empty, false));
    variant_t some = variantof({1, 2});
    EXPECT_FALSE(map_t().upload(some, false));
}

TEST(MapBulk, UploadDataGivesBackRefusedData) {
    map_t m = filled({{5, {50}}}, seq_unique);
    // Only the refused datum 51 comes back; the empty item is neither stored nor returned.
    variant_t data = variantof({51, -1});
    EXPECT_TRUE(m.upldata(iv(5), data, false));
    EXPECT_EQ((ints_t{51}), itemsof(data));
    // With replacing on, 60 is stored under the new key 6 and 61 then takes its place, so nothing
    // is refused and one datum remains.
    variant_t fresh = variantof({60, 61});
    EXPECT_TRUE(m.upldata(iv(6), fresh, true));
    EXPECT_TRUE(fresh.isempty());
    EXPECT_EQ((entries_t{{5, {50}}, {6, {61}}}), contentsof(m));
}

TEST(MapBulk, DownloadDataWithAndWithoutKeys) {
    map_t const m = filled({{1, {10, 11}}, {2, {}}});
    variant_t out;
    EXPECT_TRUE(m.dnldata(iv(1), false, all, out));
    EXPECT_EQ((ints_t{10, 11}), itemsof(out));
    // With keys asked for, the key is repeated before each datum, so two data make four items. A
    // limit of 1 still gives a whole pair, and a key without data gives itself and an empty item.
    EXPECT_TRUE(m.dnldata(iv(1), true, all, out));
    EXPECT_EQ((ints_t{1, 10, 1, 11}), itemsof(out));
    EXPECT_TRUE(m.dnldata(iv(1), true, 1, out));
    EXPECT_EQ((ints_t{1, 10}), itemsof(out));
    EXPECT_TRUE(m.dnldata(iv(2), true, all, out));
    EXPECT_EQ((ints_t{2, -1}), itemsof(out));
    // The output still holds 2 and an empty item from the call before; a failed call must clear
    // it.
    EXPECT_FALSE(m.dnldata(iv(3), true, all, out));
    EXPECT_TRUE(out.isempty());
    EXPECT_FALSE(m.dnldata(iv(1), true, 0, out));
}

TEST(MapBulk, DownloadTakesWholeKeysUntilTheCountIsReached) {
    map_t m = filled({{1, {1, 2}}, {2, {3}}});
    variant_t out;
    // The count is measured in items of the output, not in pairs: key 1 yields four items, which
    // passes 3, so key 2 stays. Keys downloaded leave the map.
    EXPECT_TRUE(m.download(true, 3, out));
    EXPECT_EQ((ints_t{1, 1, 1, 2}), itemsof(out));
    EXPECT_EQ((entries_t{{2, {3}}}), contentsof(m));
    map_t n = filled({{1, {1}}, {2, {3}}, {3, {}}});
    // A false first argument takes the keys from the last to the first.
    EXPECT_TRUE(n.download(false, all, out));
    EXPECT_EQ((ints_t{3, -1, 2, 3, 1, 1}), itemsof(out));
    EXPECT_TRUE(contentsof(n).empty());
    EXPECT_FALSE(n.download(true, all, out));
}

TEST(MapBulk, FetchNextReturnsTheKeysBeyondAKey) {
    map_t m = filled({{1, {1}}, {2, {2, 3}}, {3, {4}}, {4, {}}});
    variant_t out;
    // The first flag sets the direction and the second whether fetched keys are removed. The key
    // given is itself left out: going up from 1 starts at 2, and going down from 4 with a count of
    // 2 stops after the pair 3, 4 and removes key 3.
    EXPECT_TRUE(m.fetchnext(true, false, all, iv(1), out));
    EXPECT_EQ((ints_t{2, 2, 2, 3, 3, 4, 4, -1}), itemsof(out));
    EXPECT_EQ(4u, m.getkeycount());
    EXPECT_TRUE(m.fetchnext(false, true, 2, iv(4), out));
    EXPECT_EQ((ints_t{3, 4}), itemsof(out));
    EXPECT_EQ(3u, m.getkeycount());
    // The first key is included.
    EXPECT_TRUE(m.fetchfirst(true, false, all, out));
    EXPECT_EQ((ints_t{1, 1, 2, 2, 2, 3, 4, -1}), itemsof(out));
    // Going backward, the fetch starts at the last key, here 4, which has no data.
    EXPECT_TRUE(m.fetchfirst(false, true, 1, out));
    EXPECT_EQ((ints_t{4, -1}), itemsof(out));
    EXPECT_FALSE(m.fetchnext(true, false, 0, iv(1), out));
    EXPECT_FALSE(map_t().fetchfirst(true, false, all, out));
}

// All three maps have the empty name, including the uncreated one, and maps compare by name alone,
// so differing contents do not help.
TEST(MapBulk, MapsOfOneNameAreNotCopiedIntoEachOther) {
    map_t a = filled({{1, {1}}});
    map_t b = filled({{2, {2}}});
    EXPECT_FALSE(a.copymap(b, false));
    map_t c;
    EXPECT_FALSE(c.clonemap(b));
    EXPECT_FALSE(a.copymap(a, false));
}

TEST(MapBulk, CopyAndCloneCarryEveryKeyAndDatum) {
    map_t const src = filled({{1, {1, 2}}, {2, {}}, {3, {3}}}, seq_newestlast, "src");
    map_t dst = filled({{9, {9}}}, seq_newestlast, "dst");
    EXPECT_TRUE(dst.copymap(src, false));
    EXPECT_EQ((entries_t{{1, {1, 2}}, {2, {}}, {3, {3}}, {9, {9}}}), contentsof(dst));
    map_t clone;
    EXPECT_TRUE(clone.clonemap(src));
    EXPECT_EQ(contentsof(src), contentsof(clone));
    EXPECT_EQ(seq_newestlast, clone.getseqorder());
    // No names match here, yet the clone is refused: the target is by now created and holds keys.
    EXPECT_FALSE(clone.clonemap(dst));
    EXPECT_FALSE(map_t().copymap(src, false));
}

TEST(MapBulk, SerialisingOutsideAppendModeWritesNothing) {
    packetbuf_t pb(bo_native, true);
    EXPECT_FALSE(filled({{1, {1}}}).serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
}

TEST(MapBulk, ARoundTripKeepsKeysDataOrderCountersAndName) {
    for (byteorder_t order : {bo_native, bo_big, bo_little}) {
        map_t src(named("rt"), sod_decreasing, seq_newestfirst, 0);
        // Multiples of 3 get a second datum, so key 3 holds -3 before 3 and a lost data order
        // would show. Multiples of 5 add bare keys from 10000 up, and the removals below make the
        // counters differ from those of a map built by insertion alone.
        for (std::int32_t k = 0; k < 700; ++k) {
            src.insert(iv(k), iv(k), false);
            if (k % 3 == 0) src.insert(iv(k), iv(-k), false);
            if (k % 5 == 0) src.insertkey(iv(k + 10000), false);
        }
        for (std::int32_t k = 0; k < 700; k += 7) src.removekey(iv(k));
        packetbuf_t const pb = mapform(src, order);
        map_t back;
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(pb, pos));
        EXPECT_EQ(pb.getsize(), pos);
        EXPECT_EQ(contentsof(src), contentsof(back));
        EXPECT_EQ(named("rt"), back.getname());
        EXPECT_TRUE(back.isdecr());
        EXPECT_EQ(seq_newestfirst, back.getseqorder());
        // The counters are compared byte for byte, so those that record past work must survive
        // too, not just the current totals.
        EXPECT_EQ(0, std::memcmp(&src.getinfo(), &back.getinfo(), sizeof(mapinfo_t)));
        EXPECT_EQ(src.getnodecount(), back.getnodecount());
        EXPECT_EQ(back.getnodecount() + 1, back.vector_t::getcount());
        EXPECT_TRUE(back.checkstructure());
        // The map read back takes changes like the one written.
        EXPECT_TRUE(back.insert(iv(5000), iv(1), false));
        EXPECT_TRUE(back.checkstructure());
        // Writing the source again gives the same bytes, so the insertion into the map read back
        // did not reach it.
        EXPECT_TRUE(mapform(src, order).comparewith(pb).eq());
    }
}

TEST(MapBulk, AnUncreatedMapWritesEmptyNodesAndReadsBackUncreated) {
    packetbuf_t const pb = mapform(map_t());
    // The target starts out filled to show that reading an uncreated map replaces what was there.
    map_t back = filled({{1, {1}}});
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_FALSE(back.hasdata());
    EXPECT_EQ(pos_t::nilword, back.getfreenode());
    EXPECT_EQ(0u, back.getnodecount());
}

TEST(MapBulk, AReadCutShortChangesNothing) {
    packetbuf_t const pb = mapform(filled({{1, {1, 2}}, {2, {}}, {3, {3}}}, seq_newestlast, "cut"));
    // Each proper prefix is tried, from no bytes at all. The read must fail with both the position
    // and the target as they were, so nothing may be committed before the whole form has been
    // read.
    for (std::uint32_t n = 0; n < pb.getsize(); ++n) {
        packetbuf_t cut(bo_native, true);
        cut.copydata(pb, 0, n);
        map_t target = filled({{7, {8}}});
        std::uint32_t pos = 0;
        EXPECT_FALSE(target.deserialize(cut, pos)) << n;
        EXPECT_EQ(0u, pos);
        EXPECT_EQ((entries_t{{7, {8}}}), contentsof(target));
    }
}

// A map whose structure is wrong in one word: the words of the serialised
// form are patched where they lie.
TEST(MapBulk, ReadingRefusesLinksThatLoopOrLeaveTheStore) {
    map_t src(sod_increasing, seq_unique, 0);
    // Sixty keys exceed the 18 a root leaf holds, so the root has child links to patch.
    for (std::int32_t k = 0; k < 60; ++k) src.insert(iv(k), iv(k), false);
    ASSERT_FALSE(src.getroot().isleaf());
    packetbuf_t const pb = mapform(src);
    // Find the offsets: the name, then the root node, whose prevn (its
    // child 0) is the fifth word after its position.
    packetbuf_t namepb(bo_native, true);
    // The name is packed alone just to measure its length, which is where the root node begins.
    ASSERT_TRUE(namepb.packfrom(rvalue_t(src.getname()), true));
    std::uint32_t const rootat = namepb.getsize();
    std::uint32_t const prevat = rootat + 8 + 4 * 4;
    std::uint32_t const child0 = src.getroot().getprevnum();
    // Each call copies the form and overwrites one four-byte word, leaving the original intact for
    // the next case.
    auto patched = [&](std::uint32_t at, std::uint32_t value) {
        packetbuf_t p(bo_native, true);
        p.copydata(pb, 0, pb.getsize());
        std::memcpy(static_cast<unsigned char *>(p.getptr()) + at, &value, 4);
        return p;
    };
    {
        // Confirms that the computed offset really lands on the link to child 0; otherwise the
        // refusals below could come from damage to some other word.
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<unsigned char const *>(pb.gethdl()) + prevat, 4);
        ASSERT_EQ(child0, v);
    }
    struct row_t {
        char const * what;
        std::uint32_t value;
    };
    // The root is node 0, so a link of 0 makes it its own child. The last value repeats the link
    // to child 1, so one node would be reached twice.
    row_t const rows[] = {
        {"past the store", 100000}, {"the root itself", 0}, {"a loop", src.getroot().getlchild(1).getoffset()}};
    for (row_t const & r : rows) {
        packetbuf_t const bad = patched(prevat, r.value);
        map_t target = filled({{7, {8}}});
        std::uint32_t pos = 0;
        EXPECT_FALSE(target.deserialize(bad, pos)) << r.what;
        EXPECT_EQ(0u, pos) << r.what;
        EXPECT_EQ((entries_t{{7, {8}}}), contentsof(target)) << r.what;
    }
    // A node count the bytes cannot hold: the second of the twelve words
    // after the two nodes.
    packetbuf_t rootpb(bo_native, true);
    ASSERT_TRUE(src.getroot().serialize(rootpb, true));
    ASSERT_TRUE(src.getgb().serialize(rootpb, true));
    std::uint32_t const countat = rootat + rootpb.getsize() + 4;
    map_t target;
    std::uint32_t pos = 0;
    EXPECT_FALSE(target.deserialize(patched(countat, 0x7FFFFFFF), pos));
    // A free chain that loops onto a live node.
    EXPECT_FALSE(target.deserialize(patched(countat + 4, child0), pos));
    EXPECT_FALSE(target.hasdata());
}

TEST(MapBulk, StringKeysReadBackAreFoundByTheirPrefixes) {
    // Keys whose first eight bytes tie and keys that differ there, in both
    // orders: the map read back finds each and refuses a key it lacks.
    for (srtorder_t sort : {sod_increasing, sod_decreasing}) {
        map_t src(named("s"), sort, seq_unique, 0);
        std::vector<std::string> keys;
        // 7919 shares no factor with 1000, so the 300 remainders are distinct and arrive out of
        // order: 0, 919, 838. Even ones share the eight bytes "section." and must be told apart by
        // what follows.
        for (std::int32_t k = 0; k < 300; ++k)
            keys.push_back((k % 2 == 0 ? "section.entry." : "k") + std::to_string(k * 7919 % 1000));
        for (std::string const & k : keys) src.insert(rvalue_t(named(k.c_str())), iv(std::int32_t(k.size())), false);
        packetbuf_t const pb = mapform(src);
        map_t back;
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(pb, pos));
        ASSERT_TRUE(back.checkstructure());
        union_t datum;
        for (std::string const & k : keys) {
            ASSERT_TRUE(back.findfirst(rvalue_t(named(k.c_str())), datum).isnotnil()) << k;
            EXPECT_EQ(std::int32_t(k.size()), kvntest::intof(datum));
        }
        // Remainders stop at 999, so this key was never inserted though its first eight bytes tie
        // with half the keys. The bare "k" begins the other half but is no key itself.
        EXPECT_FALSE(back.findkey(rvalue_t(named("section.entry.1000"))));
        EXPECT_FALSE(back.findkey(rvalue_t(named("k"))));
    }
}
