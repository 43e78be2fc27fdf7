// A switch between two cooperative tasks of a job (each yields to the
// other) against a bare swapcontext between two contexts, the switch the
// tasks stand on: what the scheduler's walk and the status bookkeeping add.
#include <ucontext.h>

#include <memory>
#include <vector>

#include "adt/process/adttsk.h"
#include "benchmain.h"
#include "registry/adtgen.h"

namespace {

constexpr std::uint32_t rounds = 50000;

class pingtask_t : public kvn::task_t {
    KVN_IDENTITY(3105)

public:
    static pingtask_t const & sample() {
        static pingtask_t const s;
        return s;
    }
    pingtask_t() : task_t(0, 1) {}
    void taskproc() override {
        for (std::uint32_t i = 0; i < rounds; ++i) yield();
    }
};

void registered() {
    static std::unique_ptr<kvn::valuedesc_t<pingtask_t, kvn::task_t>> const desc =
        kvn::curator_t::isvalid(pingtask_t::getdt()) ? nullptr
                                                     : std::make_unique<kvn::valuedesc_t<pingtask_t, kvn::task_t>>();
}

// Two tasks of one job, each yielding rounds times: 2 x rounds switches.
void BM_TaskSwitch(benchmark::State & state) {
    registered();
    for (auto _ : state) {
        kvn::job_t job(0, 0, true);
        job.spawn(pingtask_t());
        job.spawn(pingtask_t());
        job.execute();
    }
    state.SetItemsProcessed(state.iterations() * 2 * rounds);
}

ucontext_t mainctx, ping, pong;

void pingpong(int side) {
    ucontext_t * self = side == 0 ? &ping : &pong;
    ucontext_t * other = side == 0 ? &pong : &ping;
    for (std::uint32_t i = 0; i < rounds; ++i) swapcontext(self, other);
    swapcontext(self, &mainctx);
}

// The same number of switches between two contexts by swapcontext alone,
// with their stacks made once per run as the tasks' are.
void BM_Swapcontext(benchmark::State & state) {
    for (auto _ : state) {
        std::vector<char> a(kvn::task_t::minstack), b(kvn::task_t::minstack);
        getcontext(&ping);
        ping.uc_stack = {a.data(), 0, a.size()};
        ping.uc_link = &mainctx;
        makecontext(&ping, reinterpret_cast<void (*)()>(&pingpong), 1, 0);
        getcontext(&pong);
        pong.uc_stack = {b.data(), 0, b.size()};
        pong.uc_link = &mainctx;
        makecontext(&pong, reinterpret_cast<void (*)()>(&pingpong), 1, 1);
        swapcontext(&mainctx, &ping);
    }
    state.SetItemsProcessed(state.iterations() * 2 * rounds);
}

BENCHMARK(BM_TaskSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swapcontext)->Unit(benchmark::kMillisecond);

KVN_BENCH_PEER("BM_TaskSwitch", "BM_Swapcontext");

}  // namespace

KVN_BENCH_MAIN();
