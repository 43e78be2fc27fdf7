// The message queue, the pump's control round trip, the semaphore and the
// barrier against what a user would otherwise take: a std::deque guarded
// by a std::mutex with two std::condition_variable, a std::thread that
// acknowledges requests through a mutex and a condition variable,
// std::counting_semaphore and std::barrier. The library's waits work only
// on library threads, so every thread that uses them runs under a thread
// object.
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>

#include "adt/system/adtbar.h"
#include "adt/system/adtmqu.h"
#include "adt/system/adtpmp.h"
#include "adt/system/adtsem.h"
#include "adt/system/adtthd.h"
#include "adt/types/adtstr.h"
#include "benchmain.h"

namespace {

using kvnbench::aslibthread;

constexpr std::uint32_t queuelimit = 1024;

// A library thread that runs a function once.
class runner_t : public kvn::thread_t {
public:
    template <class F>
    explicit runner_t(F f) : kvn::thread_t(0, 0, false), f_(std::move(f)) {}
    ~runner_t() override { join(); }
    void threadproc() override { f_(); }

private:
    std::function<void()> f_;
};

// ---- queues: one producer thread, the benchmark thread consumes ------------

void BM_MqueueT(benchmark::State & state) {
    aslibthread([&] {
        kvn::mqueue_t q(kvn::tid_int4, kvn::string_t());
        q.setlimit(queuelimit);
        runner_t producer([&] {
            for (kvn::int4_t v = 0; q.enqueue(kvn::rvalue_t(v), false); ++v) {}
        });
        producer.execute();
        kvn::int4_t v = 0;
        for (auto _ : state) {
            q.dequeue(kvn::lvalue_t(v), false);
            benchmark::DoNotOptimize(v);
        }
        q.cancel();
        producer.join();
        state.SetItemsProcessed(state.iterations());
    });
}

class stdqueue_t {
public:
    bool push(int v) {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [&] { return items_.size() < queuelimit || closed_; });
        if (closed_) return false;
        items_.push_back(v);
        data_.notify_one();
        return true;
    }
    bool pop(int & v) {
        std::unique_lock<std::mutex> hold(lock_);
        data_.wait(hold, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) return false;
        v = items_.front();
        items_.pop_front();
        room_.notify_one();
        return true;
    }
    void close() {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        data_.notify_all();
        room_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable data_, room_;
    std::deque<int> items_;
    bool closed_ = false;
};

void BM_StdQueue(benchmark::State & state) {
    stdqueue_t q;
    std::thread producer([&] {
        for (int v = 0; q.push(v); ++v) {}
    });
    int v = 0;
    for (auto _ : state) {
        q.pop(v);
        benchmark::DoNotOptimize(v);
    }
    q.close();
    producer.join();
    state.SetItemsProcessed(state.iterations());
}

// ---- queues: four producer threads and four consumer threads ---------------
//
// Of the eight benchmark threads the first four push and the others pop,
// each as many items as the run gives it iterations, so every item pushed
// is popped and the run ends with the queue empty.

alignas(64) kvn::mqueue_t * sharedmqueue = nullptr;

void BM_MqueueTFour(benchmark::State & state) {
    // The run before is over: every thread of it has left its loop.
    if (state.thread_index() == 0) {
        delete sharedmqueue;
        sharedmqueue = new kvn::mqueue_t(kvn::tid_int4, kvn::string_t());
        sharedmqueue->setlimit(queuelimit);
    }
    aslibthread([&] {
        bool const producer = state.thread_index() < 4;
        kvn::int4_t v = 0;
        for (auto _ : state) {
            if (producer)
                sharedmqueue->enqueue(kvn::rvalue_t(v), false);
            else
                sharedmqueue->dequeue(kvn::lvalue_t(v), false);
            benchmark::DoNotOptimize(v);
        }
    });
    if (state.thread_index() == 0) state.SetItemsProcessed(state.iterations());
}

alignas(64) stdqueue_t * sharedstdqueue = nullptr;

void BM_StdQueueFour(benchmark::State & state) {
    if (state.thread_index() == 0) {
        delete sharedstdqueue;
        sharedstdqueue = new stdqueue_t;
    }
    bool const producer = state.thread_index() < 4;
    int v = 0;
    for (auto _ : state) {
        if (producer)
            sharedstdqueue->push(v);
        else
            sharedstdqueue->pop(v);
        benchmark::DoNotOptimize(v);
    }
    if (state.thread_index() == 0) state.SetItemsProcessed(state.iterations());
}

// ---- a control and its acknowledgement -------------------------------------

class spinpump_t : public kvn::pump_t {
public:
    spinpump_t() : kvn::pump_t(0, 0, false) {}
    ~spinpump_t() override {
        control(kvn::ctl_kill, false);
        join();
    }
    void threadproc() override {
        while (loopstart()) yieldcurrent();
        loopend();
    }
};

void BM_PumpControl(benchmark::State & state) {
    aslibthread([&] {
        spinpump_t pump;
        pump.control(kvn::ctl_start, false);
        for (auto _ : state) benchmark::DoNotOptimize(pump.control(kvn::ctl_start, false));
    });
}

// A worker that acknowledges at the top of every cycle; a request waits for
// the next acknowledgement, as a control does.
void BM_StdControl(benchmark::State & state) {
    std::mutex lock;
    std::condition_variable acked;
    bool ack = false, stop = false;
    std::thread worker([&] {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (stop) return;
                ack = true;
                acked.notify_one();
            }
            std::this_thread::yield();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        acked.wait(hold, [&] { return ack; });
        ack = false;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    worker.join();
}

// ---- semaphores: enter and leave, alone and four threads on two units -------

alignas(64) kvn::sema_t sharedsema(false, 2, 2);
alignas(64) std::counting_semaphore<2> sharedstdsema(2);

void BM_SemaT(benchmark::State & state) {
    aslibthread([&] {
        for (auto _ : state) {
            sharedsema.enter();
            sharedsema.leave(1);
        }
    });
}

void BM_StdSemaphore(benchmark::State & state) {
    for (auto _ : state) {
        sharedstdsema.acquire();
        sharedstdsema.release();
    }
}

// ---- barriers: two threads meet once per iteration -------------------------

alignas(64) kvn::barr_t sharedbarr(false, 2);
alignas(64) std::barrier<> sharedstdbarr(2);

void BM_BarrT(benchmark::State & state) {
    aslibthread([&] {
        for (auto _ : state) sharedbarr.awaitopen();
    });
}

void BM_StdBarrier(benchmark::State & state) {
    for (auto _ : state) sharedstdbarr.arrive_and_wait();
}

}  // namespace

BENCHMARK(BM_MqueueT)->UseRealTime();
BENCHMARK(BM_StdQueue)->UseRealTime();
BENCHMARK(BM_MqueueTFour)->Threads(8)->UseRealTime();
BENCHMARK(BM_StdQueueFour)->Threads(8)->UseRealTime();
BENCHMARK(BM_PumpControl)->UseRealTime();
BENCHMARK(BM_StdControl)->UseRealTime();
BENCHMARK(BM_SemaT);
BENCHMARK(BM_SemaT)->Threads(4)->UseRealTime();
BENCHMARK(BM_StdSemaphore);
BENCHMARK(BM_StdSemaphore)->Threads(4)->UseRealTime();
BENCHMARK(BM_BarrT)->Threads(2)->UseRealTime();
BENCHMARK(BM_StdBarrier)->Threads(2)->UseRealTime();

KVN_BENCH_PEER("BM_MqueueT/real_time", "BM_StdQueue/real_time");
KVN_BENCH_PEER("BM_MqueueTFour/real_time/threads:8", "BM_StdQueueFour/real_time/threads:8");
KVN_BENCH_PEER("BM_PumpControl/real_time", "BM_StdControl/real_time");
KVN_BENCH_PEER("BM_SemaT", "BM_StdSemaphore");
KVN_BENCH_PEER("BM_SemaT/real_time/threads:4", "BM_StdSemaphore/real_time/threads:4");
KVN_BENCH_PEER("BM_BarrT/real_time/threads:2", "BM_StdBarrier/real_time/threads:2");

KVN_BENCH_MAIN();
