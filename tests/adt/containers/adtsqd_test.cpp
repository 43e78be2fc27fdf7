// Stacks, queues and deques: the order of pushed ranges, the extract results
// (popoff, dequeueoff, xtractfront, xtractrear), the walks and slot access at
// the ends, and the serialised form, which never holds a circular list.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <type_traits>
#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "listkit.h"
#include "probe.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::consistent;
using kvntest::intof;
using kvntest::ints_t;
using kvntest::valuesof;

namespace {

using kvntest::iv;

// A stack holding the values with the first on top.
kvn::stack_t stackof(ints_t const & fromtop) {
    kvn::stack_t s(tid_int4, 1, 4);
    for (auto it = fromtop.rbegin(); it != fromtop.rend(); ++it) s.push(iv(*it), 0);
    return s;
}

queue_t queueof(ints_t const & values) {
    queue_t q(tid_int4, 1, 4);
    for (std::int32_t v : values) q.enqueue(iv(v), 0);
    return q;
}

deque_t dequeof(ints_t const & values) {
    deque_t d(tid_int4, 1, 4);
    for (std::int32_t v : values) d.addrear(iv(v), 0);
    return d;
}

}  // namespace

TEST(Stack, PushesAndPopsAtTheTop) {
    kvn::stack_t s(tid_int4, 1, 4);
    EXPECT_FALSE(s.getcircular());
    EXPECT_EQ(s.gettop(), s.push(iv(1), 0));
    s.push(2, iv(2), 0);
    s.push();
    EXPECT_EQ(ints_t({0, 2, 2, 1}), valuesof(s));
    static_cast<std::int32_t &>(s.probe(0)) = 5;
    EXPECT_EQ(5, intof(s.inspect(0)));
    pos_t p = s.gettop();
    EXPECT_TRUE(s.descend(p, 2u));
    EXPECT_EQ(2, intof(s.inspect(p, 0)));
    EXPECT_EQ(s.gettail(), s.beneath(p));
    EXPECT_TRUE(s.beneath(s.gettail()).isnil());
    EXPECT_TRUE(s.pop());
    EXPECT_EQ(2u, s.popn(2));
    EXPECT_EQ(ints_t({1}), valuesof(s));
    EXPECT_TRUE(s.beneath(s.gettop()).isnil());
    s.popall();
    EXPECT_FALSE(s.pop());
    EXPECT_TRUE(consistent(s));
}

TEST(Stack, APushedRangeEndsWithItsLastNodeOnTop) {
    kvn::stack_t src = stackof({'a', 'b', 'c'});
    kvn::stack_t s = stackof({'o'});
    pos_t const copyofa = s.push(src, pos_t(), pos_t());
    EXPECT_EQ(ints_t({'c', 'b', 'a', 'o'}), valuesof(s));
    EXPECT_EQ('a', intof(s.inspect(copyofa, 0)));
    EXPECT_TRUE(consistent(s));
    kvn::stack_t one = stackof({'o'});
    one.push(src, src.getnodeat(1), src.getnodeat(1));
    EXPECT_EQ(ints_t({'b', 'o'}), valuesof(one));
    kvn::stack_t empty;
    empty.push(src, pos_t(), pos_t());
    EXPECT_EQ(ints_t({'c', 'b', 'a'}), valuesof(empty));
    EXPECT_TRUE(consistent(empty));
    EXPECT_TRUE(s.push(kvn::stack_t(), pos_t(), pos_t()).isnil());
}

TEST(Stack, PopOffGivesTheDeepestFirst) {
    kvn::stack_t s = stackof({'x', 'y', 'z'});
    kvn::stack_t out;
    EXPECT_TRUE(s.popoff(2, out));
    EXPECT_EQ(ints_t({'y', 'x'}), valuesof(out));
    EXPECT_EQ(ints_t({'z'}), valuesof(s));
    EXPECT_FALSE(s.popoff(0, out));
    EXPECT_TRUE(s.popoff(5, out));
    EXPECT_EQ(ints_t({'z'}), valuesof(out));
    EXPECT_TRUE(s.isempty());
    EXPECT_TRUE(consistent(s));
    EXPECT_TRUE(consistent(out));
}

TEST(Stack, CopiesPopsToAPositionAndJoinsAtTheBottom) {
    kvn::stack_t s = stackof({1, 2, 3, 4});
    kvn::stack_t out;
    EXPECT_TRUE(s.dup(2, out));
    EXPECT_EQ(ints_t({1, 2}), valuesof(out));
    EXPECT_EQ(2u, s.dupex(s.getnodeat(2), out));
    EXPECT_EQ(3u, s.popinc(s.getnodeat(2)));
    EXPECT_EQ(ints_t({4}), valuesof(s));
    s.append(out, pos_t(), pos_t());
    s.prepend(out, out.gettail(), pos_t());
    EXPECT_EQ(ints_t({2, 4, 1, 2}), valuesof(s));
}

TEST(Queue, AddsAtTheRearAndTakesFromTheFront) {
    queue_t q(tid_int4, 1, 4);
    pos_t const first = q.enqueue(iv(1), 0);
    EXPECT_EQ(first, q.getfront());
    pos_t const more = q.enqueue(2, iv(2), 0);
    EXPECT_EQ(q.getnodeat(1), more);
    q.enqueue();
    EXPECT_EQ(ints_t({1, 2, 2, 0}), valuesof(q));
    static_cast<std::int32_t &>(q.probe(0)) = 7;
    EXPECT_EQ(7, intof(q.inspect(0)));
    pos_t p = q.getfront();
    EXPECT_TRUE(q.torear(p, 3u));
    EXPECT_EQ(q.gettail(), p);
    EXPECT_TRUE(q.rearof(p).isnil());
    EXPECT_TRUE(q.dequeue());
    EXPECT_EQ(2u, q.dequeueinc(q.getnodeat(1)));
    EXPECT_EQ(ints_t({0}), valuesof(q));
    queue_t other = queueof({8, 9});
    EXPECT_EQ(q.getnodeat(1), q.append(other, pos_t(), pos_t()));
    EXPECT_EQ(q.getfront(), q.prepend(other, other.gettail(), pos_t()));
    EXPECT_EQ(ints_t({9, 0, 8, 9}), valuesof(q));
    q.dequeueall();
    EXPECT_TRUE(consistent(q));
}

TEST(Queue, DequeueOffKeepsQueueOrder) {
    queue_t q = queueof({'x', 'y', 'z'});
    queue_t out;
    EXPECT_TRUE(q.dequeueoff(2, out));
    EXPECT_EQ(ints_t({'z'}), valuesof(q));
    EXPECT_EQ(ints_t({'x', 'y'}), valuesof(out));
    EXPECT_EQ(0u, q.dequeuen(0));
    EXPECT_TRUE(q.dup(1, out));
    EXPECT_EQ(ints_t({'z'}), valuesof(out));
    EXPECT_TRUE(consistent(out));
}

TEST(Deque, WorksAtBothEnds) {
    deque_t d(tid_int4, 1, 4);
    d.addrear(iv(2), 0);
    EXPECT_EQ(d.getfront(), d.addfront(iv(1), 0));
    pos_t const r = d.addrear(2, iv(3), 0);
    EXPECT_EQ(d.getnodeat(2), r);
    EXPECT_EQ(ints_t({1, 2, 3, 3}), valuesof(d));
    static_cast<std::int32_t &>(d.rprobe(0)) = 4;
    EXPECT_EQ(4, intof(d.rinspect(0)));
    EXPECT_EQ(1, intof(d.finspect(0)));
    pos_t p = d.getrear();
    EXPECT_TRUE(d.tofront(p, 3u));
    EXPECT_EQ(d.getfront(), p);
    EXPECT_TRUE(d.frontof(p).isnil());
    EXPECT_EQ(d.getrear(), d.rearof(p, 3u));
    EXPECT_TRUE(d.delrear());
    EXPECT_TRUE(d.delfront());
    EXPECT_EQ(ints_t({2, 3}), valuesof(d));
    EXPECT_EQ(1u, d.delrearinc(d.getrear()));
    EXPECT_EQ(1u, d.delfrontinc(d.getfront()));
    EXPECT_TRUE(d.isempty());
    EXPECT_TRUE(consistent(d));
    EXPECT_TRUE(d.hastraits(dequeof({1})));
    EXPECT_RAISES(err_traits, d.chkhastraits(deque_t(tid_int4, 2, 4)));
}

TEST(Deque, ExtractsKeepListOrder) {
    deque_t d = dequeof({'p', 'q', 'r'});
    deque_t out;
    EXPECT_TRUE(d.xtractrear(2, out));
    EXPECT_EQ(ints_t({'p'}), valuesof(d));
    EXPECT_EQ(ints_t({'q', 'r'}), valuesof(out));
    deque_t e = dequeof({'p', 'q', 'r'});
    EXPECT_TRUE(e.xtractfront(2, out));
    EXPECT_EQ(ints_t({'r'}), valuesof(e));
    EXPECT_EQ(ints_t({'p', 'q'}), valuesof(out));
    EXPECT_FALSE(e.xtractrear(0, out));
    EXPECT_TRUE(consistent(out));
    deque_t f = dequeof({1, 2, 3, 4});
    EXPECT_TRUE(f.duprear(2, out));
    EXPECT_EQ(ints_t({3, 4}), valuesof(out));
    EXPECT_EQ(1u, f.duprearex(f.getnodeat(2), out));
    EXPECT_EQ(ints_t({4}), valuesof(out));
    EXPECT_EQ(2u, f.dupfrontex(f.getnodeat(2), out));
    EXPECT_TRUE(f.dupfront(3, out));
    EXPECT_EQ(ints_t({1, 2, 3}), valuesof(out));
}

TEST(ListViews, RoundTripAndRefuseACircularList) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(stackof({3, 2, 1}).serialize(pb, true));
    kvn::stack_t s;
    std::uint32_t pos = 0;
    ASSERT_TRUE(s.deserialize(pb, pos));
    EXPECT_EQ(ints_t({3, 2, 1}), valuesof(s));
    EXPECT_TRUE(consistent(s));
    // The same form read by a queue and a deque of the right kind of links.
    queue_t q;
    pos = 0;
    ASSERT_TRUE(q.deserialize(pb, pos));
    deque_t d;
    pos = 0;
    EXPECT_FALSE(d.deserialize(pb, pos));
    packetbuf_t ring(bo_big, true);
    ASSERT_TRUE(kvntest::listof<slist_t>({1, 2}, true).serialize(ring, true));
    pos = 0;
    EXPECT_FALSE(s.deserialize(ring, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(ints_t({3, 2, 1}), valuesof(s));
    slist_t l;
    EXPECT_TRUE(l.deserialize(ring, pos));
    packetbuf_t dring(bo_big, true);
    ASSERT_TRUE(kvntest::listof<dlist_t>({1, 2}, true).serialize(dring, true));
    pos = 0;
    EXPECT_FALSE(d.deserialize(dring, pos));
    ASSERT_TRUE(dequeof({5}).serialize(dring, false) == false);
}

namespace {

// The store's serialised form (every node, the free chain and the counts)
// with both ends: two lists that agree on it are the same list.
bytes_t sqdform(slist_t const & l) {
    packetbuf_t pb(bo_big, true);
    EXPECT_TRUE(static_cast<list_t const &>(l).serialize(pb, true));
    bytes_t b = kvntest::bytesof(pb);
    for (pos_t const & p : {l.gethead(), l.gettail()})
        for (std::uint32_t w : {p.getsegment(), p.getoffset()})
            for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(w >> (8 * k)));
    return b;
}

// One step of a view and the general list operation it stands for.
struct viewstep_t {
    char const * name;
    // Runs the step on the view and on the list; answers whether both
    // answered alike (the positions or results they give, the error raised).
    bool (*run)(slist_t & view, slist_t & list, rvalue_t const & v, std::uint32_t slot);
};

template <class V, class F, class G>
bool alike(slist_t & view, slist_t & list, F && onview, G && onlist) {
    std::uint64_t a = 0, b = 0;
    std::uint32_t const ea = kvntest::raisedcode([&] { a = onview(static_cast<V &>(view)); });
    std::uint32_t const eb = kvntest::raisedcode([&] { b = onlist(list); });
    return ea == eb && a == b;
}

std::uint64_t posword(pos_t const & p) { return p.getascard(); }

// The stores the model runs on: values in the node header's last bytes (a
// lone four-byte value, two of two bytes, one byte), after the links (two
// of four bytes, one of eight) and of a type that is not plain, which the
// paths in line leave to the list operations.
constexpr typeid_t tid_sqdprobe = typeid_t(3113);

struct shape_t {
    typeid_t type;
    std::uint32_t grade;
};

shape_t const shapes[] = {{tid_int4, 2}, {tid_int4, 1},   {tid_int2, 2},
                          {tid_int1, 1}, {tid_float8, 1}, {tid_sqdprobe, 1}};

// A value of one of the shapes' types made from a number.
class valuebox_t {
public:
    rvalue_t make(typeid_t t, std::int32_t n) {
        switch (t) {
            case tid_int1:
                int1_ = static_cast<signed char>(n);
                return rvalue_t(int1_);
            case tid_int2:
                int2_ = static_cast<std::int16_t>(n);
                return rvalue_t(int2_);
            case tid_int4:
                int4_ = n;
                return rvalue_t(int4_);
            case tid_float8:
                float8_ = n;
                return rvalue_t(float8_);
            default:
                probe_.v = n;
                return rvalue_t(&probe_, t);
        }
    }

private:
    signed char int1_ = 0;
    std::int16_t int2_ = 0;
    std::int32_t int4_ = 0;
    double float8_ = 0;
    kvntest::probe_t probe_;
};

template <class V, class L>
void runmodel(std::uint32_t links, std::vector<viewstep_t> const & steps) {
    kvntest::probe_tt const probes{tid_sqdprobe, true, true};
    for (shape_t const & shape : shapes) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "type " << shape.type << " grade " << shape.grade << " seed " << seed);
            // Pages of three nodes, so that pushes often reach a page border.
            V view(shape.type, shape.grade, 3);
            L list(shape.type, shape.grade, 3, false);
            ASSERT_EQ(links, view.getdimen());
            std::uint32_t rng = seed * 2654435761u;
            auto next = [&rng] { return rng = rng * 1664525u + 1013904223u; };
            // Copies of both share their stores until the next change; a
            // shared store is copied whole then, its free chain rebuilt, so
            // both lists are copied together to stay alike.
            slist_t copy, listcopy;
            bytes_t copyform;
            valuebox_t box;
            for (std::uint32_t i = 0; i < kvntest::scaled(3000); ++i) {
                std::uint32_t const r = next() >> 8;
                viewstep_t const & step = steps[r % steps.size()];
                std::int32_t const value = std::int32_t(next() % 100);
                word4_t const other = 7;
                // Now and then a refused value: another type, no data, a
                // slot past the grade.
                std::uint32_t const odd = (r >> 8) % 40;
                rvalue_t const v = odd == 0   ? rvalue_t(other)
                                   : odd == 1 ? rvalue_t(nullptr, shape.type)
                                              : box.make(shape.type, value);
                std::uint32_t const slot = odd == 2 ? shape.grade : (r >> 16) % shape.grade;
                ASSERT_TRUE(step.run(view, list, v, slot)) << step.name << " at step " << i;
                ASSERT_EQ(sqdform(list), sqdform(view)) << step.name << " at step " << i;
                ASSERT_TRUE(consistent(view));
                // A copy shares the store until one of them changes: the
                // steps must leave it as it was.
                if (copy.hasdata()) {
                    ASSERT_EQ(copyform, sqdform(copy)) << step.name << " at step " << i;
                    if ((r >> 24) % 8 == 0) {
                        copy.destroy();
                        listcopy.destroy();
                    }
                } else if ((r >> 24) % 16 == 0) {
                    copy = view;
                    listcopy = list;
                    copyform = sqdform(copy);
                }
            }
        }
    }
}

// The steps of the list operations that change a list's ends, run alike on
// the view and the list between pushes and pops in line, which must then
// find their ends again: reversed, emptied, a node added after the head,
// the head and its successor freed, and the list serialised and read back
// into new stores.
std::vector<viewstep_t> withgeneral(std::vector<viewstep_t> steps) {
    std::vector<viewstep_t> const general = {
        {"reverse", [](slist_t & view, slist_t & list, rvalue_t const &,
                       std::uint32_t) { return view.reverse() == list.reverse(); }},
        {"removeall",
         [](slist_t & view, slist_t & list, rvalue_t const &, std::uint32_t) {
             view.removeall();
             list.removeall();
             return true;
         }},
        {"addafter the head",
         [](slist_t & view, slist_t & list, rvalue_t const & v, std::uint32_t slot) {
             return alike<slist_t>(
                 view, list, [&](slist_t & l) { return posword(l.addafter(l.gethead(), v, slot)); },
                 [&](slist_t & l) { return posword(l.addafter(l.gethead(), v, slot)); });
         }},
        {"remove through the second",
         [](slist_t & view, slist_t & list, rvalue_t const &, std::uint32_t) {
             return view.removehinc(view.getnodeat(1)) == list.removehinc(list.getnodeat(1));
         }},
        {"read back", [](slist_t & view, slist_t & list, rvalue_t const &, std::uint32_t) {
             for (slist_t * l : {&view, &list}) {
                 packetbuf_t pb(bo_big, true);
                 std::uint32_t pos = 0;
                 if (!l->serialize(pb, true) || !l->deserialize(pb, pos)) return false;
             }
             return true;
         }}};
    // The pushes and pops stay the most of the steps, so that the lists
    // grow between the changes.
    std::vector<viewstep_t> const inl = steps;
    for (int i = 0; i < 3; ++i) steps.insert(steps.end(), inl.begin(), inl.end());
    steps.insert(steps.end(), general.begin(), general.end());
    return steps;
}

std::vector<viewstep_t> const stacksteps = {
    {"push",
     [](slist_t & view, slist_t & list, rvalue_t const & v, std::uint32_t slot) {
         return alike<kvn::stack_t>(
             view, list, [&](kvn::stack_t & s) { return posword(s.push(v, slot)); },
             [&](slist_t & l) { return posword(l.addhead(v, slot)); });
     }},
    {"pop", [](slist_t & view, slist_t & list, rvalue_t const &, std::uint32_t) {
         return alike<kvn::stack_t>(
             view, list, [](kvn::stack_t & s) { return std::uint64_t(s.pop()); },
             [](slist_t & l) { return std::uint64_t(l.removehead()); });
     }}};

std::vector<viewstep_t> const queuesteps = {
    {"enqueue",
     [](slist_t & view, slist_t & list, rvalue_t const & v, std::uint32_t slot) {
         return alike<queue_t>(
             view, list, [&](queue_t & q) { return posword(q.enqueue(v, slot)); },
             [&](slist_t & l) { return posword(l.addtail(v, slot)); });
     }},
    {"dequeue", [](slist_t & view, slist_t & list, rvalue_t const &, std::uint32_t) {
         return alike<queue_t>(
             view, list, [](queue_t & q) { return std::uint64_t(q.dequeue()); },
             [](slist_t & l) { return std::uint64_t(l.removehead()); });
     }}};

std::vector<viewstep_t> const dequesteps = {
    {"addfront",
     [](slist_t & view, slist_t & list, rvalue_t const & v, std::uint32_t slot) {
         return alike<deque_t>(
             view, list, [&](deque_t & d) { return posword(d.addfront(v, slot)); },
             [&](slist_t & l) { return posword(l.addhead(v, slot)); });
     }},
    {"addrear",
     [](slist_t & view, slist_t & list, rvalue_t const & v, std::uint32_t slot) {
         return alike<deque_t>(
             view, list, [&](deque_t & d) { return posword(d.addrear(v, slot)); },
             [&](slist_t & l) { return posword(l.addtail(v, slot)); });
     }},
    {"delfront",
     [](slist_t & view, slist_t & list, rvalue_t const &, std::uint32_t) {
         return alike<deque_t>(
             view, list, [](deque_t & d) { return std::uint64_t(d.delfront()); },
             [](slist_t & l) { return std::uint64_t(l.removehead()); });
     }},
    {"delrear", [](slist_t & view, slist_t & list, rvalue_t const &, std::uint32_t) {
         return alike<deque_t>(
             view, list, [](deque_t & d) { return std::uint64_t(d.delrear()); },
             [](slist_t & l) { return std::uint64_t(static_cast<dlist_t &>(l).removetail()); });
     }}};

}  // namespace

// The pushes and pops of a plain value in line against the list operations
// they stand for: every node, link, count and the free chain alike after
// every step, across page borders, with a copy sharing the store, with
// values refused, for values inside the node header and after the links,
// and for a type that is not plain.
TEST(ListViews, PushAndPopInLineAsTheListOperations) {
    runmodel<kvn::stack_t, slist_t>(1, stacksteps);
    runmodel<queue_t, slist_t>(1, queuesteps);
    runmodel<deque_t, dlist_t>(2, dequesteps);
}

// The same with list operations that move, free or replace the ends in
// between: a push or a pop in line that follows finds its end wherever
// the change left it, in the store it now has.
TEST(ListViews, PushAndPopInLineAfterTheListOperationsMovedTheEnds) {
    runmodel<kvn::stack_t, slist_t>(1, withgeneral(stacksteps));
    runmodel<queue_t, slist_t>(1, withgeneral(queuesteps));
    runmodel<deque_t, dlist_t>(2, withgeneral(dequesteps));
}
