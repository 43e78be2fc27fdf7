// The map against std::map of keys to lists of data (std::multimap's order
// of equal keys): seeded runs of random insertions, key insertions,
// removals of keys and of first and last data, prunes, updates and removals
// at a cursor, in every sort order and sequence order. After every step the
// map holds what the model holds, in the map's order, and its tree keeps its
// invariants (leaves at one depth, fills within bounds, the leaf chain in
// order, separators bounding their children, counters matching). At the end
// every key is removed and the tree is an empty leaf root again.
//
// The keys are numbers, strings, or both: key k stands for a string of
// characters of 1, 2 or 4 bytes, some sharing a long head (so that their
// first eight bytes tie) and some with codes past 7 bits, ending in k's
// digits; in the mixed runs the even keys stay numbers. The model orders the
// strings by their codes and keys of two types by type number, in both
// sort orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/types/adtpkt.h"
#include "mapkit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::entries_t;
using kvntest::ints_t;
using kvntest::iv;

namespace {

enum class keys_t { numbers, strings, mixed };

bool isnumber(keys_t kind, std::int32_t k) { return kind == keys_t::numbers || (kind == keys_t::mixed && k % 2 == 0); }

// The codes of the string key k stands for.
std::u32string codesof(std::int32_t k) {
    static std::u32string const heads[] = {
        U"", U"section.entry.name.", U"\u00e9t\u00e9.", U"\u4e2d\u6587:", U"\U0001F600", U"a\u0080"};
    std::u32string out = heads[std::uint32_t(k) % 6];
    for (char c : std::to_string(k)) out.push_back(char32_t(c));
    return out;
}

// The string of those codes, at the narrowest width that holds them.
string_t stringof(std::u32string const & codes) {
    char32_t const top = codes.empty() ? 0 : *std::max_element(codes.begin(), codes.end());
    std::uint32_t const width = top < 0x100 ? 1 : top < 0x10000 ? 2 : 4;
    std::vector<unsigned char> bytes;
    for (char32_t c : codes)
        for (std::uint32_t b = 0; b < width; ++b)
            bytes.push_back(static_cast<unsigned char>(std::uint32_t(c) >> (8 * b)));
    return strhdl_t::init(bytes.data(), width, std::uint32_t(bytes.size()));
}

union_t modelkey(keys_t kind, std::int32_t k) {
    union_t u;
    if (isnumber(kind, k))
        u.setvalue(rvalue_t(k));
    else
        u.setvalue(rvalue_t(stringof(codesof(k))));
    return u;
}

// The number a key of the map stands for: itself, or a string's digits.
std::int32_t numberof(union_t const & key) {
    rvalue_t const v = key.getvalue();
    if (v.gettypeid() == tid_int4) return static_cast<std::int32_t const &>(v);
    string_t const & s = static_cast<string_t const &>(v);
    std::uint32_t i = s.getlength();
    while (i > 0 && s.getord(i - 1) >= '0' && s.getord(i - 1) <= '9') --i;
    std::int32_t k = 0;
    for (; i < s.getlength(); ++i) k = k * 10 + std::int32_t(s.getord(i) - '0');
    return k;
}

// The map's order of the keys numbers stand for.
struct order_t {
    keys_t kind;
    srtorder_t sort;
    bool operator()(std::int32_t a, std::int32_t b) const {
        bool const na = isnumber(kind, a), nb = isnumber(kind, b);
        if (na != nb) return (na ? tid_int4 : tid_string) < (na ? tid_string : tid_int4);
        if (sort == sod_decreasing) std::swap(a, b);
        return na ? a < b : codesof(a) < codesof(b);
    }
};

using model_t = std::map<std::int32_t, ints_t, order_t>;

struct run_t {
    srtorder_t sort;
    seqorder_t seq;
    std::uint32_t rank;
    std::int32_t keys;
    std::uint32_t seed;
    keys_t kind = keys_t::numbers;
};

entries_t expected(model_t const & model) { return entries_t(model.begin(), model.end()); }

// Every key in the map's order with its data, by the datum walk.
entries_t walkedcontents(map_t const & m) {
    entries_t out;
    union_t key, datum;
    pospos_t c = m.movefirst(key, datum);
    while (c.isnotnil()) {
        std::int32_t const k = numberof(key);
        if (out.empty() || out.back().first != k) out.push_back({k, {}});
        if (datum.hasdata()) out.back().second.push_back(kvntest::intof(datum));
        if (!m.movenext(c, key, datum)) break;
    }
    return out;
}

class MapModel : public ::testing::TestWithParam<run_t> {};

TEST_P(MapModel, MatchesTheStandardMapAfterEveryStep) {
    run_t const r = GetParam();
    map_t m(r.sort, r.seq, r.rank);
    model_t model(order_t{r.kind, r.sort});
    auto kv = [&r](std::int32_t k) { return modelkey(r.kind, k); };
    std::mt19937 rng(r.seed);
    auto pick = [&](std::int32_t n) { return std::int32_t(rng() % std::uint32_t(n)); };
    std::int32_t next = 0;
    std::uint32_t const steps = kvntest::scaled(4000);
    for (std::uint32_t step = 0; step < steps; ++step) {
        std::int32_t const key = pick(r.keys);
        union_t const ku = kv(key);
        rvalue_t const kr = ku.getvalue();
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
            answer = m.insert(kr, iv(datum), replace);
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
            answer = m.insertkey(kr, replace);
            wanted = true;
            if (!present)
                model[key] = {};
            else if (replace)
                it->second.clear();
        } else if (op == 7) {
            what = "prune/update";
            if (replace) {
                answer = m.prune(kr);
                if (present) it->second.clear();
            } else {
                answer = m.update(kr, iv(datum));
                if (present) it->second = {datum};
            }
            wanted = present;
        } else if (op < 10 || op == 12) {
            what = "removefirst/last";
            bool const first = op == 8;
            answer = first ? m.removefirst(kr) : m.removelast(kr);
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
            pospos_t c = m.findlast(kr, d);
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
            answer = m.removekey(kr);
            wanted = present;
            if (present) model.erase(it);
        }
        ASSERT_EQ(wanted, answer) << what << " " << key << " at step " << step;
        ASSERT_EQ(expected(model), walkedcontents(m)) << what << " " << key << " at step " << step;
        ASSERT_TRUE(m.checkstructure()) << what << " " << key << " at step " << step;
        ASSERT_EQ(model.size(), m.getkeycount());
    }
    while (!model.empty()) {
        std::int32_t const key = model.begin()->first;
        ASSERT_TRUE(m.removekey(kv(key).getvalue()));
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
    for (keys_t kind : {keys_t::strings, keys_t::mixed})
        for (srtorder_t sort : {sod_increasing, sod_decreasing})
            for (seqorder_t seq : {seq_unique, seq_newestlast}) out.push_back({sort, seq, 7, 900, seed++, kind});
    return out;
}

std::string nameof(::testing::TestParamInfo<run_t> const & info) {
    run_t const & r = info.param;
    std::string const sort = r.sort == sod_increasing ? "Increasing" : "Decreasing";
    std::string const seq = r.seq == seq_unique ? "Unique" : r.seq == seq_newestfirst ? "NewestFirst" : "NewestLast";
    std::string const kind = r.kind == keys_t::numbers ? "" : r.kind == keys_t::strings ? "Strings" : "Mixed";
    return kind + sort + seq + "Rank" + std::to_string(r.rank) + "Keys" + std::to_string(r.keys);
}

INSTANTIATE_TEST_SUITE_P(Orders, MapModel, ::testing::ValuesIn(runs()), nameof);

// ---- the searches and walks for numbers, over every shape of the tree ----
//
// Maps of numbers at both ranks and in both orders, through splits, the
// merges and redistributions of removals, and splits again: every key held
// is found with its datum and every key gone is not, and the walks forward
// and backward by datum and by key meet every key in the map's order. The
// same holds of a copy sharing the map's store (and of the map once the
// copy changes) and of the map read back from its bytes. The keys are
// int4_t numbers, card_t numbers reaching both limits of 64 bits, or both
// types together (ordered by type number, then by value).

namespace numbers {

enum class kind_t { int4, limits, mixed };

// A key as the map's order sees it: its type, then its value.
struct key_t {
    typeid_t type;
    std::int64_t value;
    bool operator==(key_t const &) const = default;
};

union_t unionof(key_t const & k) {
    union_t u;
    if (k.type == tid_int4)
        u.setvalue(rvalue_t(std::int32_t(k.value)));
    else
        u.setvalue(rvalue_t(card_t(k.value)));
    return u;
}

key_t keyfrom(union_t const & u) {
    rvalue_t const v = u.getvalue();
    if (v.gettypeid() == tid_int4) return {tid_int4, static_cast<std::int32_t const &>(v)};
    return {v.gettypeid(), static_cast<card_t const &>(v)};
}

// n distinct keys of the kind, in a shuffled order.
std::vector<key_t> modelkeys(kind_t kind, std::uint32_t n, std::mt19937 & rng) {
    std::vector<key_t> out;
    constexpr std::int64_t least = INT64_MIN, most = INT64_MAX;
    if (kind != kind_t::int4)
        for (std::int64_t v :
             {least, least + 1, least + 2, std::int64_t(-1), std::int64_t(0), most - 2, most - 1, most})
            out.push_back({tid_card, v});
    while (out.size() < n) {
        std::uint64_t const bits = (std::uint64_t(rng()) << 32) | rng();
        bool const small = kind == kind_t::int4 || (kind == kind_t::mixed && rng() % 2 == 0);
        key_t const k = small ? key_t{tid_int4, std::int32_t(bits)} : key_t{tid_card, std::int64_t(bits)};
        if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

struct case_t {
    char const * name;
    kind_t kind;
    std::uint32_t rank;
    srtorder_t sort;
    std::uint32_t keys;
};

using held_t = std::vector<std::pair<key_t, std::int32_t>>;

// The keys held with their data, in the map's order.
held_t ordered(std::map<std::pair<std::uint32_t, std::int64_t>, std::int32_t> const & model, srtorder_t sort) {
    held_t out;
    for (auto const & [k, d] : model) out.push_back({{typeid_t(k.first), k.second}, d});
    if (sort == sod_decreasing) {
        // Within one type the values run down; the types keep their order.
        auto from = out.begin();
        while (from != out.end()) {
            auto to = std::find_if(from, out.end(), [&](auto const & e) { return e.first.type != from->first.type; });
            std::reverse(from, to);
            from = to;
        }
    }
    return out;
}

void expectholds(map_t const & m, held_t const & held, std::vector<key_t> const & gone, char const * what) {
    ASSERT_TRUE(m.checkstructure()) << what;
    ASSERT_EQ(held.size(), m.getkeycount()) << what;
    union_t datum;
    for (auto const & [k, d] : held) {
        pospos_t const c = m.findfirst(unionof(k).getvalue(), datum);
        ASSERT_TRUE(c.isnotnil()) << what << ": key " << k.value;
        ASSERT_EQ(d, kvntest::intof(datum)) << what << ": key " << k.value;
    }
    for (key_t const & k : gone) ASSERT_FALSE(m.findkey(unionof(k).getvalue())) << what << ": key " << k.value;
    union_t key;
    held_t forward, backward, byforward, bybackward;
    pospos_t at = m.movefirst(key, datum);
    for (; at.isnotnil(); m.movenext(at, key, datum)) forward.push_back({keyfrom(key), kvntest::intof(datum)});
    for (at = m.movelast(key, datum); at.isnotnil(); m.moveprev(at, key, datum))
        backward.push_back({keyfrom(key), kvntest::intof(datum)});
    for (at = m.keyfirst(key); at.isnotnil(); m.keynext(at, key)) byforward.push_back({keyfrom(key), 0});
    for (at = m.keylast(key); at.isnotnil(); m.keyprev(at, key)) bybackward.push_back({keyfrom(key), 0});
    EXPECT_EQ(held, forward) << what;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(held, backward) << what;
    ASSERT_EQ(held.size(), byforward.size()) << what;
    ASSERT_EQ(held.size(), bybackward.size()) << what;
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i].first, byforward[i].first) << what << " at " << i;
        EXPECT_EQ(held[i].first, bybackward[held.size() - 1 - i].first) << what << " at " << i;
    }
}

class MapNumbers : public ::testing::TestWithParam<case_t> {};

TEST_P(MapNumbers, FindsAndWalksEveryKeyThroughSplitsMergesCopiesAndBytes) {
    case_t const c = GetParam();
    std::mt19937 rng(c.keys + c.rank);
    std::vector<key_t> const keys = modelkeys(c.kind, c.keys, rng);
    map_t m(c.sort, seq_unique, c.rank);
    std::map<std::pair<std::uint32_t, std::int64_t>, std::int32_t> model;
    std::vector<key_t> gone;
    auto put = [&](std::size_t i) {
        ASSERT_TRUE(m.insert(unionof(keys[i]).getvalue(), iv(std::int32_t(i)), false));
        model[{keys[i].type, keys[i].value}] = std::int32_t(i);
    };
    // The first half in, two of every three of them out (merging and
    // sharing out the nodes), then the rest in (splitting them again).
    std::size_t const half = keys.size() / 2;
    for (std::size_t i = 0; i < half; ++i) put(i);
    expectholds(m, ordered(model, c.sort), gone, "grown");
    for (std::size_t i = 0; i < half; ++i) {
        if (i % 3 == 0) continue;
        ASSERT_TRUE(m.removekey(unionof(keys[i]).getvalue()));
        model.erase({keys[i].type, keys[i].value});
        gone.push_back(keys[i]);
    }
    expectholds(m, ordered(model, c.sort), gone, "shrunk");
    for (std::size_t i = half; i < keys.size(); ++i) put(i);
    held_t const held = ordered(model, c.sort);
    expectholds(m, held, gone, "grown again");

    // A copy shares the store until one of the two changes.
    map_t copy(m);
    expectholds(copy, held, gone, "shared copy");
    std::vector<key_t> copygone = gone;
    auto copymodel = model;
    for (std::size_t i = half; i < keys.size(); i += 2) {
        ASSERT_TRUE(copy.removekey(unionof(keys[i]).getvalue()));
        copymodel.erase({keys[i].type, keys[i].value});
        copygone.push_back(keys[i]);
    }
    expectholds(copy, ordered(copymodel, c.sort), copygone, "changed copy");
    expectholds(m, held, gone, "map after its copy changed");

    packetbuf_t pb(bo_native, true);
    ASSERT_TRUE(m.serialize(pb, true));
    map_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    expectholds(back, held, gone, "read back");
    // The map read back takes insertions and removals as the map does.
    for (std::size_t i = 0; i < keys.size(); i += 3) {
        bool const held = model.count({keys[i].type, keys[i].value}) != 0;
        ASSERT_EQ(held, back.removekey(unionof(keys[i]).getvalue()));
        model.erase({keys[i].type, keys[i].value});
        gone.push_back(keys[i]);
    }
    expectholds(back, ordered(model, c.sort), gone, "read back and shrunk");
}

case_t const cases[] = {
    {"Int4Rank7Increasing", kind_t::int4, 7, sod_increasing, 3000},
    {"Int4Rank7Decreasing", kind_t::int4, 7, sod_decreasing, 3000},
    {"Int4Rank32Increasing", kind_t::int4, 32, sod_increasing, 6000},
    {"Int4Rank32Decreasing", kind_t::int4, 32, sod_decreasing, 6000},
    {"LimitsRank7Increasing", kind_t::limits, 7, sod_increasing, 1500},
    {"LimitsRank7Decreasing", kind_t::limits, 7, sod_decreasing, 1500},
    {"LimitsRank32Decreasing", kind_t::limits, 32, sod_decreasing, 3000},
    {"MixedRank7Increasing", kind_t::mixed, 7, sod_increasing, 2000},
    {"MixedRank32Decreasing", kind_t::mixed, 32, sod_decreasing, 3000},
};

INSTANTIATE_TEST_SUITE_P(Shapes, MapNumbers, ::testing::ValuesIn(cases),
                         [](::testing::TestParamInfo<case_t> const & info) { return std::string(info.param.name); });

}  // namespace numbers

}  // namespace
