// Stacks, queues and deques of 10^4 and 10^6 int4_t values against std::list
// and std::deque (the smaller lists' nodes stay in the caches, the larger
// ones' do not): pushing them all into a new container, pushing them again
// into one emptied of as many (refill), popping them all, and walking them in
// order reading each value, by positions and by a cursor. The lists take
// their values through the element type's descriptor and their nodes from
// pages of 1024. Popping is timed twice: from a new container, whose memory
// goes back as it is emptied or dropped, and from one refilled after each
// drain (repop), as a list keeps its pages. An array of records the size of a
// list's nodes, walked and drained in memory order, shows the least those
// nodes' bytes cost. The run ends with the ratio of each list's time to each
// standard container's and to the records'.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/types/adtddt.h"
#include "benchmain.h"

using namespace kvn;

namespace {

constexpr std::uint32_t extent = 1024;
// The value counts each row is run for.
constexpr std::int64_t counts[] = {10000, 1000000};

std::int32_t valueof(rvalue_t const & v) { return static_cast<std::int32_t const &>(v); }

// ---- the library's views ----

template <class L>
void fill(L & l, std::int32_t count);
template <>
void fill(kvn::stack_t & l, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) l.push(rvalue_t(i), 0);
}
template <>
void fill(queue_t & l, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) l.enqueue(rvalue_t(i), 0);
}
template <>
void fill(deque_t & l, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) l.addrear(rvalue_t(i), 0);
}

template <class L>
void drain(L & l);
template <>
void drain(kvn::stack_t & l) {
    while (l.pop()) {}
}
template <>
void drain(queue_t & l) {
    while (l.dequeue()) {}
}
template <>
void drain(deque_t & l) {
    while (l.delfront()) {}
}

template <class L>
void kvn_push(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    for (auto _ : state) {
        L l(tid_int4, 1, extent);
        fill(l, count);
        benchmark::DoNotOptimize(l.gethead());
        state.PauseTiming();
        l.destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Pushing into a list that held as many before: its pages are kept, so no
// memory is fetched from the system.
template <class L>
void kvn_refill(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    L l(tid_int4, 1, extent);
    fill(l, count);
    for (auto _ : state) {
        state.PauseTiming();
        l.removeall();
        state.ResumeTiming();
        fill(l, count);
        benchmark::DoNotOptimize(l.gethead());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class L>
void kvn_pop(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        L l(tid_int4, 1, extent);
        fill(l, count);
        state.ResumeTiming();
        drain(l);
        benchmark::DoNotOptimize(l.gethead());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Popping them all from a list refilled, untimed, after each drain: its
// pages are kept, so nothing is fetched from the system or given back.
template <class L>
void kvn_repop(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    L l(tid_int4, 1, extent);
    for (auto _ : state) {
        state.PauseTiming();
        fill(l, count);
        state.ResumeTiming();
        drain(l);
        benchmark::DoNotOptimize(l.gethead());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A walk in order reading each value: by positions, or with bycursor
// through a cursor, which holds the node it is at.
template <class L, bool bycursor>
void kvn_walk(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    L l(tid_int4, 1, extent);
    fill(l, count);
    for (auto _ : state) {
        std::int64_t sum = 0;
        if constexpr (bycursor) {
            for (auto c = l.walkfrom(l.gethead(), true); c.isnotnil(); c.step()) sum += valueof(l.getelt(c, 0));
        } else {
            for (pos_t p = l.gethead(); p.isnotnil(); l.movenext(p, true)) sum += valueof(l.getelt(p, 0));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// ---- the standard containers ----

template <class C>
void std_push(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    for (auto _ : state) {
        C c;
        for (std::int32_t i = 0; i < count; ++i) c.push_back(i);
        benchmark::DoNotOptimize(c.back());
        state.PauseTiming();
        C().swap(c);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class C>
void std_refill(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    C c;
    for (std::int32_t i = 0; i < count; ++i) c.push_back(i);
    for (auto _ : state) {
        state.PauseTiming();
        c.clear();
        state.ResumeTiming();
        for (std::int32_t i = 0; i < count; ++i) c.push_back(i);
        benchmark::DoNotOptimize(c.back());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class C>
void std_pop(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        C c;
        for (std::int32_t i = 0; i < count; ++i) c.push_back(i);
        state.ResumeTiming();
        while (!c.empty()) c.pop_front();
        benchmark::DoNotOptimize(c.empty());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class C>
void std_repop(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    C c;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::int32_t i = 0; i < count; ++i) c.push_back(i);
        state.ResumeTiming();
        while (!c.empty()) c.pop_front();
        benchmark::DoNotOptimize(c.empty());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class C>
void std_walk(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    C c;
    for (std::int32_t i = 0; i < count; ++i) c.push_back(i);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t v : c) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// ---- the least a list's nodes can cost ----
// A node of a stack or a queue of int4_t values holds its page and place, its
// link word, the value and one link: 24 bytes for a 4-byte value (a deque's
// node, with its second link, takes 32). These rows go through a plain array
// of such records in memory order, the cheapest way to read them all: a walk
// reads each value, a drain reads each value and link and writes what
// freeing a node writes (its link word, and its link into the free chain).
// Against std::deque they show the bytes' own cost, which no list over these
// nodes goes below.

struct record_t {
    std::uint32_t page;
    std::uint32_t index;
    std::uint32_t word;
    std::int32_t value;
    record_t * link;
};
static_assert(sizeof(record_t) == 24);

std::vector<record_t> recordsof(std::int32_t count) {
    std::vector<record_t> r(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        r[std::size_t(i)] = record_t{0, std::uint32_t(i), 2, i, i + 1 < count ? &r[std::size_t(i) + 1] : nullptr};
    return r;
}

void records_walk(benchmark::State & state) {
    std::vector<record_t> const r = recordsof(std::int32_t(state.range(0)));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (record_t const & x : r) sum += x.value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void records_drain(benchmark::State & state) {
    std::int32_t const count = std::int32_t(state.range(0));
    std::vector<record_t> r = recordsof(count);
    // Each round writes the same words and links again; no set-up is needed
    // between rounds, as nothing reads what the last one wrote.
    for (auto _ : state) {
        std::int64_t sum = 0;
        record_t * freed = nullptr;
        for (record_t & x : r) {
            sum += x.value + std::intptr_t(x.link);
            x.word = 0;
            x.link = freed;
            freed = &x;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(freed);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// ---- the walk of a type's bases ----
// curator_t::isbaseof keeps the numbers still to visit in a std::vector. The
// same walk with them in a stack_t of typeid_t shows what the library's own
// stack would cost there: the walk from deque_t up to list_t, the
// descriptors' answers included.

template <class Pending>
bool basewalk(typeid_t of, typeid_t t, Pending & pending) {
    for (typeid_t c = t;;) {
        curator_t const & d = curator_t::lookup(c);
        for (std::uint32_t i = 0;; ++i) {
            typeid_t const b = d.getbt(i);
            if (b == of) return true;
            if (b == tid_none) break;
            pending.put(b);
        }
        if (pending.empty()) return false;
        c = pending.take();
    }
}

struct vectorpending_t {
    std::vector<typeid_t> v;
    void put(typeid_t t) { v.push_back(t); }
    bool empty() const { return v.empty(); }
    typeid_t take() {
        typeid_t const t = v.back();
        v.pop_back();
        return t;
    }
};

struct stackpending_t {
    kvn::stack_t s{tid_typeid, 1, 8};
    void put(typeid_t t) { s.push(rvalue_t(t), 0); }
    bool empty() const { return s.isempty(); }
    typeid_t take() {
        typeid_t const t = static_cast<typeid_t const &>(s.inspect(0));
        s.pop();
        return t;
    }
};

template <class Pending>
void bases(benchmark::State & state) {
    for (auto _ : state) {
        Pending pending;
        benchmark::DoNotOptimize(basewalk(tid_list, tid_deque, pending));
    }
}

void sizes(benchmark::internal::Benchmark * b) {
    for (std::int64_t n : counts) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(bases<vectorpending_t>)->Name("bases/std::vector");
BENCHMARK(bases<stackpending_t>)->Name("bases/stack_t");

BENCHMARK(kvn_push<kvn::stack_t>)->Name("push/stack_t")->Apply(sizes);
BENCHMARK(kvn_push<queue_t>)->Name("push/queue_t")->Apply(sizes);
BENCHMARK(kvn_push<deque_t>)->Name("push/deque_t")->Apply(sizes);
BENCHMARK(std_push<std::list<std::int32_t>>)->Name("push/std::list")->Apply(sizes);
BENCHMARK(std_push<std::deque<std::int32_t>>)->Name("push/std::deque")->Apply(sizes);
BENCHMARK(kvn_refill<kvn::stack_t>)->Name("refill/stack_t")->Apply(sizes);
BENCHMARK(kvn_refill<queue_t>)->Name("refill/queue_t")->Apply(sizes);
BENCHMARK(kvn_refill<deque_t>)->Name("refill/deque_t")->Apply(sizes);
BENCHMARK(std_refill<std::list<std::int32_t>>)->Name("refill/std::list")->Apply(sizes);
BENCHMARK(std_refill<std::deque<std::int32_t>>)->Name("refill/std::deque")->Apply(sizes);
BENCHMARK(kvn_pop<kvn::stack_t>)->Name("pop/stack_t")->Apply(sizes);
BENCHMARK(kvn_pop<queue_t>)->Name("pop/queue_t")->Apply(sizes);
BENCHMARK(kvn_pop<deque_t>)->Name("pop/deque_t")->Apply(sizes);
BENCHMARK(std_pop<std::list<std::int32_t>>)->Name("pop/std::list")->Apply(sizes);
BENCHMARK(std_pop<std::deque<std::int32_t>>)->Name("pop/std::deque")->Apply(sizes);
BENCHMARK(kvn_repop<kvn::stack_t>)->Name("repop/stack_t")->Apply(sizes);
BENCHMARK(kvn_repop<queue_t>)->Name("repop/queue_t")->Apply(sizes);
BENCHMARK(kvn_repop<deque_t>)->Name("repop/deque_t")->Apply(sizes);
BENCHMARK(std_repop<std::list<std::int32_t>>)->Name("repop/std::list")->Apply(sizes);
BENCHMARK(std_repop<std::deque<std::int32_t>>)->Name("repop/std::deque")->Apply(sizes);
BENCHMARK(kvn_walk<kvn::stack_t, false>)->Name("walk/stack_t")->Apply(sizes);
BENCHMARK(kvn_walk<queue_t, false>)->Name("walk/queue_t")->Apply(sizes);
BENCHMARK(kvn_walk<deque_t, false>)->Name("walk/deque_t")->Apply(sizes);
BENCHMARK(kvn_walk<kvn::stack_t, true>)->Name("cursor/stack_t")->Apply(sizes);
BENCHMARK(kvn_walk<queue_t, true>)->Name("cursor/queue_t")->Apply(sizes);
BENCHMARK(kvn_walk<deque_t, true>)->Name("cursor/deque_t")->Apply(sizes);
BENCHMARK(std_walk<std::list<std::int32_t>>)->Name("walk/std::list")->Apply(sizes);
BENCHMARK(std_walk<std::deque<std::int32_t>>)->Name("walk/std::deque")->Apply(sizes);
BENCHMARK(records_walk)->Name("walk/records")->Apply(sizes);
BENCHMARK(records_drain)->Name("repop/records")->Apply(sizes);

// Each list's time over each standard container's, per operation.
int const ratios = [] {
    for (std::int64_t count : counts) {
        std::string const n = "/" + std::to_string(count);
        for (std::string const op : {"push", "refill", "pop", "repop", "walk"})
            for (std::string const mine : {"stack_t", "queue_t", "deque_t"})
                for (std::string const theirs : {"std::list", "std::deque"})
                    kvnbench::ratio_t::add(op + " " + mine + " : " + theirs + n, op + "/" + mine + n,
                                           op + "/" + theirs + n);
        // The cursor's walk against the same walks of the standard containers.
        for (std::string const mine : {"stack_t", "queue_t", "deque_t"})
            for (std::string const theirs : {"std::list", "std::deque"})
                kvnbench::ratio_t::add("walk by cursor " + mine + " : " + theirs + n, "cursor/" + mine + n,
                                       "walk/" + theirs + n);
        // The least the nodes' bytes cost, against std::deque; and each
        // list against that least.
        for (std::string const op : {"walk", "repop"}) {
            kvnbench::ratio_t::add(op + " records : std::deque" + n, op + "/records" + n, op + "/std::deque" + n);
            for (std::string const mine : {"stack_t", "queue_t", "deque_t"})
                kvnbench::ratio_t::add(op + " " + mine + " : records" + n, op + "/" + mine + n, op + "/records" + n);
        }
        for (std::string const mine : {"stack_t", "queue_t", "deque_t"})
            kvnbench::ratio_t::add("walk by cursor " + mine + " : records" + n, "cursor/" + mine + n,
                                   "walk/records" + n);
    }
    kvnbench::ratio_t::add("bases stack_t : std::vector", "bases/stack_t", "bases/std::vector");
    return 0;
}();

}  // namespace

KVN_BENCH_MAIN()
