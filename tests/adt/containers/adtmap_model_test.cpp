// The map against std::map of keys to lists of data (std::multimap's order
// of equal keys): seeded runs of random insertions, key insertions,
// removals of keys and of first and last data, prunes, updates and removals
// at a cursor, in every sort order and sequence order. After every step the
// map holds what the model holds, in the map's order, and its tree keeps its
// invariants (leaves at one depth, fills within bounds, the leaf chain in
// order, separators bounding their children, counters matching). At the end
// every key is removed and the tree is an empty leaf root again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtmap.h"
#include "mapkit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::contentsof;
using kvntest::entries_t;
using kvntest::ints_t;
using kvntest::iv;

namespace {

using model_t = std::map<std::int32_t, ints_t>;

struct run_t {
    srtorder_t sort;
    seqorder_t seq;
    std::uint32_t rank;
    std::int32_t keys;
    std::uint32_t seed;
};

entries_t expected(model_t const & model, srtorder_t sort) {
    entries_t out(model.begin(), model.end());
    if (sort == sod_decreasing) std::reverse(out.begin(), out.end());
    return out;
}

class MapModel : public ::testing::TestWithParam<run_t> {};

TEST_P(MapModel, MatchesTheStandardMapAfterEveryStep) {
    run_t const r = GetParam();
    map_t m(r.sort, r.seq, r.rank);
    model_t model;
    std::mt19937 rng(r.seed);
    auto pick = [&](std::int32_t n) { return std::int32_t(rng() % std::uint32_t(n)); };
    std::int32_t next = 0;
    std::uint32_t const steps = kvntest::scaled(4000);
    for (std::uint32_t step = 0; step < steps; ++step) {
        std::int32_t const key = pick(r.keys);
        std::int32_t const datum = ++next;
        bool const replace = pick(2) == 1;
        // Growing for the first half, shrinking for the second.
        int const op = pick(step < steps / 2 ? 10 : 14);
        bool answer = false, wanted = false;
        auto it = model.find(key);
        bool const present = it != model.end();
        std::string what;
        if (op < 5) {
            what = "insert";
            answer = m.insert(iv(key), iv(datum), replace);
            if (!present) {
                model[key] = {datum};
                wanted = true;
            } else if (r.seq == seq_unique || it->second.empty()) {
                wanted = it->second.empty() || replace;
                if (wanted) it->second = {datum};
            } else {
                wanted = true;
                if (r.seq == seq_newestfirst)
                    it->second.insert(it->second.begin(), datum);
                else
                    it->second.push_back(datum);
            }
        } else if (op < 7) {
            what = "insertkey";
            answer = m.insertkey(iv(key), replace);
            wanted = true;
            if (!present)
                model[key] = {};
            else if (replace)
                it->second.clear();
        } else if (op == 7) {
            what = "prune/update";
            if (replace) {
                answer = m.prune(iv(key));
                if (present) it->second.clear();
            } else {
                answer = m.update(iv(key), iv(datum));
                if (present) it->second = {datum};
            }
            wanted = present;
        } else if (op < 10 || op == 12) {
            what = "removefirst/last";
            bool const first = op == 8;
            answer = first ? m.removefirst(iv(key)) : m.removelast(iv(key));
            wanted = present;
            if (present) {
                if (it->second.size() <= 1)
                    model.erase(it);
                else if (first)
                    it->second.erase(it->second.begin());
                else
                    it->second.pop_back();
            }
        } else if (op == 13) {
            what = "removeat";
            union_t d;
            pospos_t c = m.findlast(iv(key), d);
            wanted = present;
            answer = c.isnotnil() && m.removeat(c, kop_purgekey);
            if (present) {
                if (it->second.size() <= 1)
                    model.erase(it);
                else
                    it->second.pop_back();
            }
        } else {
            what = "removekey";
            answer = m.removekey(iv(key));
            wanted = present;
            if (present) model.erase(it);
        }
        ASSERT_EQ(wanted, answer) << what << " " << key << " at step " << step;
        ASSERT_EQ(expected(model, r.sort), contentsof(m)) << what << " " << key << " at step " << step;
        ASSERT_TRUE(m.checkstructure()) << what << " " << key << " at step " << step;
        ASSERT_EQ(model.size(), m.getkeycount());
    }
    while (!model.empty()) {
        std::int32_t const key = model.begin()->first;
        ASSERT_TRUE(m.removekey(iv(key)));
        model.erase(model.begin());
        ASSERT_TRUE(m.checkstructure());
    }
    EXPECT_TRUE(m.getroot().isleaf());
    EXPECT_TRUE(m.getroot().isempty());
    EXPECT_EQ(0u, m.getkeycount());
    EXPECT_EQ(0u, m.getinfo().datacount);
}

std::vector<run_t> runs() {
    std::vector<run_t> out;
    std::uint32_t seed = 11;
    for (srtorder_t sort : {sod_increasing, sod_decreasing})
        for (seqorder_t seq : {seq_unique, seq_newestfirst, seq_newestlast})
            for (std::int32_t keys : {40, 900}) out.push_back({sort, seq, 7, keys, seed++});
    out.push_back({sod_increasing, seq_newestlast, 8, 900, seed++});
    out.push_back({sod_decreasing, seq_unique, 12, 1200, seed++});
    return out;
}

std::string nameof(::testing::TestParamInfo<run_t> const & info) {
    run_t const & r = info.param;
    std::string const sort = r.sort == sod_increasing ? "Increasing" : "Decreasing";
    std::string const seq = r.seq == seq_unique ? "Unique" : r.seq == seq_newestfirst ? "NewestFirst" : "NewestLast";
    return sort + seq + "Rank" + std::to_string(r.rank) + "Keys" + std::to_string(r.keys);
}

INSTANTIATE_TEST_SUITE_P(Orders, MapModel, ::testing::ValuesIn(runs()), nameof);

}  // namespace
