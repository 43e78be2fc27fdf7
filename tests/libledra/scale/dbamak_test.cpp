// A collection of a hundred thousand generated listings, built by the
// listing builder's writer and searched through the listing engine by each
// of its six keys: keys found by their text, every listing under a key, the
// listing itself through an index, prefix walks and whole walks. It runs at
// full size in the plain and address-sanitizer builds, so it has a binary, a
// label and a time-out of its own. It runs on one thread, where the thread
// sanitizer has nothing to find, so there it takes a smaller collection; the
// parallel searches are the thread sanitizer's test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dbadbs.h"
#include "dbamak.h"
#include "dbautl.h"
#include "kvntest.h"
#include "ledrakit.h"
#include "makekit.h"

namespace {

using namespace kvn;
using namespace makekit;

TEST(DbaMakeScale, AHundredThousandListingsAreFoundByEachKey) {
    // The full size but under the thread sanitizer: the collection is what
    // is tested.
#if defined(__SANITIZE_THREAD__)
    constexpr std::uint32_t count = kvntest::scaledalone(100000);
#else
    constexpr std::uint32_t count = 100000;
#endif
    ledrakit::home_t home;
    kvntest::tempdir_t shipped, expanded;
    listingset_t set;
    generatelistings(sampleid(), count, 53, set);
    std::string why;
    // The expanded file where shipped files lie, as a collection put there
    // directly; the expansion of a shipped one is the test below.
    ASSERT_TRUE(writecollection(set, folder(shipped.path()), cf_dbx, getlistkey(), false, why)) << why;

    folderengine_t engine;
    ASSERT_TRUE(setfolders(engine, home, shipped.path(), expanded.path()));

    std::map<std::string, listing_t const *> bykey;
    for (listing_t const & l : set.listings) bykey[l.key] = &l;
    dsetname_t const mainset(set.list, listdbsname(), listtblname(set.list, "data"));
    std::uint32_t n = 0;
    ASSERT_TRUE(engine.keycount(mainset, n));
    EXPECT_EQ(count, n);

    for (listindex_t const & ix : listindexes()) {
        SCOPED_TRACE(ix.suffix);
        auto const expected = indexof(set, ix.field);
        dsetname_t const idx(set.list, listdbsname(), listtblname(set.list, ix.suffix));
        ASSERT_TRUE(engine.keycount(idx, n));
        EXPECT_EQ(expected.size(), n);

        // Listings spread over the set found by their own field: the key,
        // the listings under it and the listing itself through the index.
        for (std::uint32_t i = 0; i < count; i += count / 20 + 1) {
            listing_t const & l = set.listings[i];
            std::string const f = storedfield(ix.field, l.fields[ix.field]);
            if (f.empty()) continue;
            union_t found;
            string_t const key = text(f);
            ASSERT_TRUE(engine.searchmin(idx, rvalue_t(key), found).isnotnil()) << f;
            EXPECT_EQ(f, stringof(found));
            variant_t values;
            ASSERT_TRUE(engine.dnldata(idx, rvalue_t(key), dbadbs_t::allvalues, values));
            EXPECT_EQ(expected.at(f), textsof(values));
            union_t stored;
            string_t const lkey = text(l.key);
            ASSERT_TRUE(engine.findindex(idx, rvalue_t(key), mainset, rvalue_t(lkey), stored));
            EXPECT_EQ(listingtext(l, set.list), stringof(stored));
        }

        // A prefix walk, as a search does: from the first key not below the
        // prefix to the first key that does not begin with it.
        // The prefix: the middle key's first characters, as many as it
        // takes to leave a few dozen keys.
        auto const middle = std::next(expected.begin(), std::ptrdiff_t(expected.size() / 2));
        std::string prefix;
        std::vector<std::string> want;
        do {
            prefix = middle->first.substr(0, prefix.size() + 1);
            want.clear();
            for (auto const & [k, keys] : expected)
                if (k.compare(0, prefix.size(), prefix) == 0) want.push_back(k);
        } while (want.size() > 40 && prefix.size() < middle->first.size());
        EXPECT_GT(want.size(), 0u);
        std::vector<std::string> walked;
        union_t at;
        string_t const p = text(prefix);
        for (pospos_t c = engine.searchmin(idx, rvalue_t(p), at); c.isnotnil();) {
            std::string const k = stringof(at);
            if (k.compare(0, prefix.size(), prefix) != 0) break;
            walked.push_back(k);
            string_t const ks = text(k);
            c = engine.keysucc(idx, rvalue_t(ks), at);
        }
        EXPECT_EQ(want, walked);
    }

    // The smallest indexes walked whole: every listing that has the field
    // is under exactly one key.
    for (listfield_t field : {lf_city, lf_occupatn}) {
        listindex_t const & ix = *std::find_if(listindexes().begin(), listindexes().end(),
                                               [field](listindex_t const & x) { return x.field == field; });
        dsetname_t const idx(set.list, listdbsname(), listtblname(set.list, ix.suffix));
        std::uint32_t listed = 0;
        union_t at;
        for (pospos_t c = engine.keymin(idx, at); c.isnotnil();) {
            variant_t values;
            ASSERT_TRUE(engine.dnldata(idx, at.getvalue(), dbadbs_t::allvalues, values));
            for (std::string const & k : textsof(values)) {
                ASSERT_TRUE(bykey.count(k)) << k;
                EXPECT_EQ(stringof(at), storedfield(field, bykey[k]->fields[field]));
            }
            listed += values.getcount();
            union_t const here = at;
            c = engine.keysucc(idx, here.getvalue(), at);
        }
        EXPECT_EQ(count, listed) << ix.suffix;
    }
    engine.shutdown();
}

}  // namespace
