// The linked lists against std::list: seeded runs of random operations
// (adding and removing anywhere, copies of sections between two lists,
// splices, range removal, sorting, merging, inserting, the reversals and the
// moves of a doubly linked list, copies that share a store, round trips
// through a packet), circular and not. After every step the list holds what
// the model holds, and its head, tail and links keep their invariants.
//
// Each node holds a key in slot 0 (few values, so keys repeat) and a tag in
// slot 1, fresh for every node made and copied with it, so that the order of
// equal keys is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <list>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/types/adtpkt.h"
#include "listkit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::consistent;
using kvntest::intof;
using kvntest::ints_t;
using kvntest::valuesof;

namespace {

struct entry_t {
    std::int32_t key;
    std::int32_t tag;
    bool operator==(entry_t const &) const = default;
};

using listmodel_t = std::list<entry_t>;

// The limit is checked after an addition, so a list may pass it for a moment before keepbounded
// drops its front half.
constexpr std::uint32_t maxsize = 120;

// Drives one random sequence of operations. Each one is applied to a list and, separately, to the
// std::list beside it, so a list and its model must change together within one call of apply;
// otherwise the comparison at the end of the step fails. The same seed and flag replay the same
// sequence with the same standard library.
template <class T>
class modelrun_t {
public:
    // Pages of five nodes in one list and of three in the other make copies and splices cross
    // between stores of different shape. Only main_ can start as a ring, and snap_ has no store
    // until operation 18 assigns one.
    modelrun_t(std::uint32_t seed, bool circular) : rng_(seed) {
        main_.create(tid_int4, 2, 5, circular);
        other_.create(tid_int4, 2, 3, false);
    }

    void run(int steps) {
        for (int step = 0; step < steps; ++step) {
            // Half again as many additions, so lists grow over several pages.
            int const last = dlist ? 31 : 23;
            // Numbers above last become operation 0, an addition. For a singly linked list last is
            // 23, so pick draws from 0 to 34 and 12 of the 35 values end as operation 0.
            int op = pick(0, last + last / 2);
            if (op > last) op = 0;
            SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
            apply(op);
            ASSERT_TRUE(matches(main_, model_));
            ASSERT_TRUE(matches(other_, othermodel_));
            // Compared at every step although only operation 18 sets it: a later change to main_
            // that leaked through the shared store would show here.
            ASSERT_TRUE(matches(snap_, snapmodel_));
            // An ASSERT inside apply leaves only the function it stands in, and an EXPECT leaves
            // none, so the run has to ask for failures itself. Going on would only repeat the
            // first difference at every later step.
            if (testing::Test::HasFailure()) return;
            largest_ = std::max(largest_, model_.size());
        }
        // The run reached lists long enough to span several pages.
        EXPECT_GT(largest_, 40u);
    }

private:
    // Known at compile time, so the if constexpr branches in add and apply drop the calls for
    // doubly linked lists when T is slist_t.
    static constexpr bool dlist = std::is_same_v<T, dlist_t>;

    // Both ends are included. Every call advances rng_, so adding, removing or reordering calls
    // changes the rest of the sequence a seed gives.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::int32_t key() { return pick(0, 9); }
    bool coin() { return pick(0, 1) == 1; }

    // The links are checked before the values, so a broken chain is reported as such and not as
    // differing keys. Comparing the tags as well catches two nodes with equal keys that changed
    // places.
    static testing::AssertionResult matches(T const & l, listmodel_t const & m) {
        testing::AssertionResult c = consistent(l);
        if (!c) return c;
        ints_t keys, tags;
        for (entry_t const & e : m) {
            keys.push_back(e.key);
            tags.push_back(e.tag);
        }
        if (valuesof(l, 0) != keys) return testing::AssertionFailure() << "keys differ";
        if (valuesof(l, 1) != tags) return testing::AssertionFailure() << "tags differ";
        return testing::AssertionSuccess();
    }

    // A random index of a list of n nodes (n > 0).
    std::uint32_t index(std::size_t n) { return std::uint32_t(pick(0, int(n) - 1)); }

    // An i equal to the size gives end(), which callers use as the open end of a range; a larger i
    // would step past the list.
    static listmodel_t::iterator at(listmodel_t & m, std::uint32_t i) { return std::next(m.begin(), i); }

    // Gives the count nodes from p fresh tags, in the list and in the model
    // from it.
    void tag(T & l, pos_t p, listmodel_t::iterator it, std::uint32_t count) {
        // The position and the iterator advance together. movenext makes p nil after the tail, so
        // count must not exceed the nodes left from p.
        for (std::uint32_t k = 0; k < count; ++k, ++it) {
            std::int32_t const t = nexttag_++;
            l.setelt(p, rvalue_t(t), 1);
            it->tag = t;
            l.movenext(p, true);
        }
    }

    void add(T & l, listmodel_t & m) {
        std::int32_t const k = key();
        std::uint32_t const n = std::uint32_t(pick(1, 3));
        // Places 2 and 3 need an existing node to refer to, so an empty list takes only head or
        // tail. Place 3, in front of a node, is drawn only for a doubly linked list.
        int const where = m.empty() ? pick(0, 1) : pick(0, dlist ? 3 : 2);
        pos_t first;
        listmodel_t::iterator it;
        if (where == 0) {
            l.addhead(n, rvalue_t(k), 0);
            first = l.gethead();
            it = m.insert(m.begin(), n, entry_t{k, 0});
        } else if (where == 1) {
            first = l.addtail(n, rvalue_t(k), 0);
            it = m.insert(m.end(), n, entry_t{k, 0});
        } else {
            std::uint32_t const i = index(m.size());
            if (where == 2) {
                first = l.addafter(l.getnodeat(i), n, rvalue_t(k), 0);
                it = m.insert(std::next(at(m, i)), n, entry_t{k, 0});
            } else if constexpr (dlist) {
                first = l.addbefore(l.getnodeat(i), n, rvalue_t(k), 0);
                it = m.insert(at(m, i), n, entry_t{k, 0});
            }
        }
        // The model's entries went in with tag 0 as a placeholder. List and model get their real
        // tags here, before matches compares them.
        tag(l, first, it, n);
    }

    // A list of 121 loses 60 nodes from the front and keeps 61, while one of 120 is left alone. It
    // also exercises the removal of a long run across pages.
    void keepbounded(T & l, listmodel_t & m) {
        if (m.size() <= maxsize) return;
        std::uint32_t const n = std::uint32_t(m.size() / 2);
        ASSERT_EQ(n, l.removehead(n));
        m.erase(m.begin(), at(m, n));
    }

    // A range i .. j of the other list, nil ends sometimes, and whether the
    // range is there.
    bool range(T const & src, listmodel_t const & sm, pos_t & from, pos_t & to, std::uint32_t & i, std::uint32_t & j) {
        if (sm.empty()) return false;
        i = index(sm.size());
        j = index(sm.size());
        from = src.getnodeat(i);
        to = src.getnodeat(j);
        // One time in five an end is left nil, which the list reads as its own head here and as
        // its tail below. The index follows, so that the model cuts the same range.
        if (pick(0, 4) == 0) {
            from = pos_t();
            i = 0;
        }
        if (pick(0, 4) == 0) {
            to = pos_t();
            j = std::uint32_t(sm.size() - 1);
        }
        // With i = 3 and j = 1 the walk from the first node never meets the second, so there is no
        // range. The callers then expect a nil or false answer, or skip the call, and leave the
        // model alone.
        return i <= j;
    }

    // Both ends are included, so i = 2 and j = 4 give three entries.
    static listmodel_t slice(listmodel_t const & m, std::uint32_t i, std::uint32_t j) {
        return listmodel_t(std::next(m.begin(), i), std::next(m.begin(), j + 1));
    }

    // After a sort the list must hold the model's entries with the keys in
    // order; equal keys may come in any order, so the model takes the list's.
    void adoptsort(T const & l, listmodel_t & m, bool decreasing) {
        ints_t keys = valuesof(l, 0);
        ints_t const tags = valuesof(l, 1);
        // The comparison has to be strict: with <= two equal neighbours would count as out of
        // order, and keys repeat often here.
        ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end(), [decreasing](std::int32_t a, std::int32_t b) {
            return decreasing ? a > b : a < b;
        }));
        // Sorting the pairs takes the order of equal keys out of the comparison, yet a node lost,
        // doubled or left with another node's tag still shows.
        std::vector<std::pair<std::int32_t, std::int32_t>> had, got;
        for (entry_t const & e : m) had.emplace_back(e.key, e.tag);
        for (std::size_t n = 0; n < keys.size(); ++n) got.emplace_back(keys[n], tags[n]);
        std::sort(had.begin(), had.end());
        std::sort(got.begin(), got.end());
        ASSERT_EQ(had, got);
        m.clear();
        for (std::size_t n = 0; n < keys.size(); ++n) m.push_back(entry_t{keys[n], tags[n]});
    }

    void checkcopy(slist_t const & out, listmodel_t const & expected) {
        ints_t keys, tags;
        for (entry_t const & e : expected) {
            keys.push_back(e.key);
            tags.push_back(e.tag);
        }
        EXPECT_EQ(keys, valuesof(out, 0));
        EXPECT_EQ(tags, valuesof(out, 1));
        EXPECT_TRUE(consistent(out));
    }

    void apply(int op) {
        T & l = main_;
        listmodel_t & m = model_;
        // Taken before the operation and not updated by it, so expectations such as n > 1 speak of
        // the list as it was.
        std::size_t const n = m.size();
        pos_t from, to;
        std::uint32_t i = 0, j = 0;
        switch (op) {
            case 0:
            case 1:
            case 2:
                add(l, m);
                keepbounded(l, m);
                break;
            case 3:
                add(other_, othermodel_);
                keepbounded(other_, othermodel_);
                break;
            case 4: {
                // May ask for more nodes than there are, in which case only those present go. A k
                // of 1 takes the overload without a count, whose bool becomes 0 or 1, so both
                // forms are exercised.
                std::uint32_t const k = std::uint32_t(pick(0, 4));
                std::uint32_t const gone = std::uint32_t(std::min<std::size_t>(k, n));
                EXPECT_EQ(gone, k == 1 ? std::uint32_t(l.removehead()) : l.removehead(k));
                m.erase(m.begin(), at(m, gone));
                break;
            }
            case 5:
                if (n == 0) break;
                i = index(n);
                // The named node goes too: index 2 removes three nodes.
                EXPECT_EQ(i + 1, l.removehinc(l.getnodeat(i)));
                m.erase(m.begin(), at(m, i + 1));
                break;
            case 6: {  // copies of a range of the other list, or of this one
                bool const self = pick(0, 3) == 0;
                T const & src = self ? l : other_;
                listmodel_t const sm = self ? m : othermodel_;
                bool const there = range(src, sm, from, to, i, j);
                int const where = n == 0 ? pick(0, 1) : pick(0, 2);
                pos_t got;
                // The 0 for an empty list is never used as an index, since where is then 0 or 1
                // and pushafter is not called.
                std::uint32_t k = n == 0 ? 0 : index(n);
                if (where == 0)
                    got = l.pushhead(src, from, to);
                else if (where == 1)
                    got = l.pushtail(src, from, to);
                else
                    got = l.pushafter(l.getnodeat(k), src, from, to);
                EXPECT_EQ(there, got.isnotnil());
                if (!there) break;
                // Cut out before the insertion, so that when a list is pushed onto itself the
                // model, like the list, adds what it held before the call.
                listmodel_t const part = slice(sm, i, j);
                m.insert(where == 0 ? m.begin() : where == 1 ? m.end() : std::next(at(m, k)), part.begin(), part.end());
                keepbounded(l, m);
                break;
            }
            case 7: {  // a splice of the other list's front
                if (n == 0 || othermodel_.empty()) break;
                std::uint32_t const k = index(n);
                j = index(othermodel_.size());
                // Moves the source's nodes from its head up to and including node j, where
                // operation 6 copies them. With j = 2 the other list loses three nodes.
                l.splicaft(l.getnodeat(k), other_, other_.getnodeat(j));
                listmodel_t::iterator const end = at(othermodel_, j + 1);
                m.splice(std::next(at(m, k)), othermodel_, othermodel_.begin(), end);
                keepbounded(l, m);
                break;
            }
            case 8:
                if (n == 0) break;
                i = index(n);
                l.splicaft(l.getnodeat(i), other_);
                m.splice(std::next(at(m, i)), othermodel_);
                keepbounded(l, m);
                break;
            case 9:
            case 10: {
                bool const decreasing = op == 10;
                // False means there were fewer than two nodes and so nothing to order.
                EXPECT_EQ(n > 1, l.sort(decreasing ? sod_decreasing : sod_increasing, 0));
                adoptsort(l, m, decreasing);
                break;
            }
            case 11: {  // both sorted, then a range of the other merged in
                bool const decreasing = coin();
                srtorder_t const order = decreasing ? sod_decreasing : sod_increasing;
                // Both lists must be in the same order before the merge, and each model takes over
                // its list's order of equal keys, because the merge result depends on it.
                l.sort(order, 0);
                adoptsort(l, m, decreasing);
                other_.sort(order, 0);
                adoptsort(other_, othermodel_, decreasing);
                bool const there = range(other_, othermodel_, from, to, i, j);
                EXPECT_EQ(there, l.merge(order, 0, other_, from, to));
                if (!there) break;
                listmodel_t part = slice(othermodel_, i, j);
                // part is a copy, so emptying it leaves othermodel_ whole, just as the list's
                // merge leaves its source. std::list puts its own entries before equal ones of
                // part, which is the order the list must give too.
                m.merge(part, [decreasing](entry_t const & a, entry_t const & b) {
                    return decreasing ? a.key > b.key : a.key < b.key;
                });
                keepbounded(l, m);
                break;
            }
            case 12: {
                std::int32_t const k = key();
                bool const decreasing = coin();
                pos_t const p = l.insert(decreasing ? sod_decreasing : sod_increasing, rvalue_t(k), 0);
                // The list need not be sorted at this point. The node goes in front of the first
                // key strictly beyond k: inserting 4 in increasing order into 5, 2, 7 puts it
                // before the 5, and with no such key it goes to the tail.
                auto const it = std::find_if(m.begin(), m.end(),
                                             [&](entry_t const & e) { return decreasing ? e.key < k : e.key > k; });
                tag(l, p, m.insert(it, entry_t{k, 0}), 1);
                keepbounded(l, m);
                break;
            }
            case 13:
                EXPECT_EQ(n > 1, l.reverse());
                m.reverse();
                break;
            case 14:
                if (n == 0) break;
                i = index(n);
                // Reverses the nodes in front of node i and leaves that node in place, so it needs
                // at least two of them: index 3 turns round the first three.
                EXPECT_EQ(i >= 2, l.reversex(l.getnodeat(i)));
                if (i >= 2) std::reverse(m.begin(), at(m, i));
                break;
            case 15:
                // The model needs no change, since opening or closing the ring keeps the contents
                // and their order.
                l.setcircular(!l.getcircular());
                break;
            case 16: {  // queries
                if (n == 0) break;
                i = index(n);
                j = index(n);
                pos_t const a = l.getnodeat(i), b = l.getnodeat(j);
                EXPECT_EQ(i, l.getindexof(a));
                EXPECT_EQ(j >= i ? j - i + 1 : 0u, l.getrangecount(a, b, true, slist_t::nolimit));
                // Capped at 2 before the walk learns whether b comes at all.
                EXPECT_EQ(j >= i ? std::min(j - i + 1, 2u) : i + 1 < n ? 2u : 0u, l.getrangecount(a, b, true, 2));
                if (l.getcircular()) {
                    // The walk wraps past the tail when b lies in front of a: with five nodes, i =
                    // 3 and j = 1 it visits 3, 4, 0 and 1, which is 5 - 3 + 1 + 1 = 4.
                    EXPECT_EQ(j >= i ? j - i + 1 : std::uint32_t(n) - i + j + 1,
                              l.getrangecount(a, b, false, slist_t::nolimit));
                }
                std::int32_t const k = key();
                poslot_t const found = l.findelt(rvalue_t(k));
                auto const it = std::find_if(m.begin(), m.end(), [k](entry_t const & e) { return e.key == k; });
                if (it == m.end())
                    EXPECT_TRUE(found.isnil());
                else
                    EXPECT_EQ(std::uint32_t(std::distance(m.begin(), it)), l.getindexof(found.getpos()));
                break;
            }
            case 17: {  // copies out
                T out;
                if (n == 0) {
                    EXPECT_FALSE(l.duphead(1, out));
                    break;
                }
                i = index(n);
                // Up to one more than the list holds, so that asking for too many is covered; the
                // copy is then the whole list.
                std::uint32_t const k = std::uint32_t(pick(1, int(n) + 1));
                EXPECT_TRUE(l.duphead(k, out));
                checkcopy(out, slice(m, 0, std::min<std::uint32_t>(k, std::uint32_t(n)) - 1));
                // The node itself is left out of both copies. A result of 0 means nothing lay on
                // that side and out was not replaced; the test also keeps i - 1 from wrapping
                // round at i = 0.
                if (l.dupheadex(l.getnodeat(i), out) != 0) checkcopy(out, slice(m, 0, i - 1));
                if (l.duptailex(l.getnodeat(i), out) != 0) checkcopy(out, slice(m, i + 1, std::uint32_t(n) - 1));
                break;
            }
            case 18: {  // a copy that shares the store, checked at every later step
                snap_ = l;
                snapmodel_ = m;
                break;
            }
            case 19: {  // a round trip through a packet
                packetbuf_t pb(coin() ? bo_big : bo_little, true);
                ASSERT_TRUE(l.serialize(pb, true));
                T back;
                std::uint32_t pos = 0;
                ASSERT_TRUE(back.deserialize(pb, pos));
                EXPECT_EQ(pb.getsize(), pos);
                // Positions are compared and not just values: a list read back keeps every node at
                // its page and place.
                EXPECT_EQ(l.gethead(), back.gethead());
                EXPECT_EQ(l.gettail(), back.gettail());
                // The run goes on with the list that was read, so later operations also try its
                // links and free nodes.
                l = back;
                break;
            }
            case 20: {  // values copied over from the other list, then tagged anew
                if (n == 0 || othermodel_.empty()) break;
                i = index(othermodel_.size());
                j = index(n);
                pos_t sp = other_.getnodeat(i), dp = l.getnodeat(j);
                std::uint32_t const want = std::uint32_t(pick(1, 4));
                // The copying stops at the first list to run out. With want 4, two source nodes
                // left and six target nodes left, k is 2.
                std::uint32_t const k = std::min<std::uint32_t>(
                    want, std::min<std::uint32_t>(std::uint32_t(othermodel_.size()) - i, std::uint32_t(n) - j));
                EXPECT_EQ(k, l.setvalues(want, other_, sp, dp));
                std::copy_n(at(othermodel_, i), k, at(m, j));
                // The values brought the other list's tags with them. setvalues has moved dp on,
                // so the starting node is looked up again by its index.
                tag(l, l.getnodeat(j), at(m, j), k);
                break;
            }
            case 21: {  // pairs in store order exchange their values
                if (n < 2) {
                    EXPECT_FALSE(l.shuffle());
                    break;
                }
                // The model's entry of every node, then the nodes in store order.
                std::vector<std::pair<pos_t, listmodel_t::iterator>> where;
                pos_t p = l.gethead();
                for (auto it = m.begin(); it != m.end(); ++it, l.movenext(p, true)) where.emplace_back(p, it);
                std::vector<listmodel_t::iterator> order;
                // Store order follows the pages and not the links. It is recorded before the
                // shuffle, which exchanges values and leaves the nodes and their positions where
                // they are.
                for (pos_t q = l.pickfirst(); q.isnotnil(); q = l.pickafter(q))
                    order.push_back(
                        std::find_if(where.begin(), where.end(), [q](auto const & w) { return w.first == q; })->second);
                EXPECT_TRUE(l.shuffle());
                // Neighbours in store order swap: of five nodes 0 with 1 and 2 with 3, while the
                // last stays.
                for (std::size_t k = 0; k + 1 < order.size(); k += 2) std::iter_swap(order[k], order[k + 1]);
                break;
            }
            case 22:
                // Three times in four this adds nodes instead, so that emptying a list stays rare
                // and the lists can grow.
                if (pick(0, 3) != 0) {
                    add(l, m);
                } else if (coin()) {
                    l.removeall();
                    m.clear();
                } else {
                    other_.removeall();
                    othermodel_.clear();
                }
                break;
            case 23: {
                // A copy of the whole list changed at once leaves the first.
                T copy(l);
                listmodel_t const before = m;
                if (copy.getcount() > 0) copy.removehead();
                EXPECT_TRUE(matches(l, before));
                break;
            }
            default:
                if constexpr (dlist) applydouble(op);
                break;
        }
    }

    void applydouble(int op) {
        T & l = main_;
        listmodel_t & m = model_;
        std::size_t const n = m.size();
        if (n == 0 && op != 29) return;
        std::uint32_t const i = n == 0 ? 0 : index(n), j = n == 0 ? 0 : index(n);
        switch (op) {
            case 24: {
                std::uint32_t const k = std::uint32_t(pick(0, 4));
                std::uint32_t const gone = std::uint32_t(std::min<std::size_t>(k, n));
                EXPECT_EQ(gone, k == 1 ? std::uint32_t(l.removetail()) : l.removetail(k));
                m.erase(std::prev(m.end(), gone), m.end());
                break;
            }
            case 25:
                // Removes from node i through the tail: with five nodes and i = 3 that is two.
                EXPECT_EQ(std::uint32_t(n) - i, l.removetinc(l.getnodeat(i)));
                m.erase(at(m, i), m.end());
                break;
            case 26: {  // range removal
                EXPECT_EQ(j >= i ? j - i + 1 : 0u, l.remove(l.getnodeat(i), l.getnodeat(j)));
                if (j >= i) m.erase(at(m, i), at(m, j + 1));
                break;
            }
            case 27: {
                pos_t p = l.getnodeat(i);
                ASSERT_TRUE(l.remove(p));
                m.erase(at(m, i));
                // After the removal p names the node that followed, which now has index i. Behind
                // the old tail there is none, so p becomes the head of a ring or nil; a ring that
                // has just been emptied gives nil as well.
                pos_t const expect = i < m.size() ? l.getnodeat(i) : l.getcircular() ? l.gethead() : pos_t();
                EXPECT_EQ(expect, p);
                break;
            }
            case 28: {
                EXPECT_TRUE(l.xchange(l.getnodeat(i), l.getnodeat(j)));
                std::iter_swap(at(m, i), at(m, j));
                break;
            }
            case 29: {  // a range of the other list moved in
                pos_t from, to;
                std::uint32_t a = 0, b = 0;
                if (n == 0 || !range(other_, othermodel_, from, to, a, b)) break;
                l.splicaft(l.getnodeat(i), other_, from, to);
                // splicaft includes the node at to, while std::list::splice takes an open end,
                // hence b + 1.
                m.splice(std::next(at(m, i)), othermodel_, at(othermodel_, a), at(othermodel_, b + 1));
                keepbounded(l, m);
                break;
            }
            case 30: {
                bool const after = coin();
                EXPECT_TRUE(l.transfer(l.getnodeat(i), l.getnodeat(j), after));
                if (i == j) break;
                auto const a = at(m, i), b = at(m, j);
                // Copied before the erase ends the life of the entry. Iterator b stays valid
                // because the case i == j, where it would name the erased entry, has been left
                // already.
                entry_t const moved = *a;
                m.erase(a);
                m.insert(after ? std::next(b) : b, moved);
                break;
            }
            case 31: {
                pos_t const b = coin() ? pos_t() : l.getnodeat(j);
                std::uint32_t const end = b.isnil() ? std::uint32_t(n) : j;
                // The range runs from node i up to but not including b, with nil for the end of
                // the list, and needs two nodes: i = 1 and j = 3 turn round nodes 1 and 2.
                bool const can = b.isnil() ? n - i >= 2 : j >= i + 2;
                EXPECT_EQ(can, l.rreverse(l.getnodeat(i), b));
                if (can) std::reverse(at(m, i), at(m, end));
                break;
            }
        }
    }

    std::mt19937 rng_;
    T main_, other_, snap_;
    listmodel_t model_, othermodel_, snapmodel_;
    // Starts well above the keys 0 to 9, so values mixed up between the two slots cannot compare
    // equal.
    std::int32_t nexttag_ = 1000;
    std::size_t largest_ = 0;
};

template <class T>
class ListModel : public testing::Test {};
using modelkinds_t = testing::Types<slist_t, dlist_t>;
TYPED_TEST_SUITE(ListModel, modelkinds_t);

}  // namespace

TYPED_TEST(ListModel, RandomOperationsKeepContentsAndLinks) {
    // Fewer seeds where every step costs more; each run still grows its
    // lists over several pages.
    std::uint32_t const seeds[] = {1u, 2u, 3u, 20261221u};
    // Used to index seeds, so it must not exceed the four entries of that table.
    std::uint32_t const runs = kvntest::scaled(4);
    for (bool circular : {false, true}) {
        for (std::uint32_t i = 0; i < runs; ++i) {
            std::uint32_t const seed = seeds[i];
            SCOPED_TRACE(testing::Message() << "seed " << seed << (circular ? " circular" : ""));
            modelrun_t<TypeParam> run(seed, circular);
            run.run(3000);
            // The test body is a member of a class template with a dependent base, so HasFailure
            // is found only through this.
            if (this->HasFailure()) return;
        }
    }
}
