// Cooperative task contexts on makecontext and swapcontext. Under the
// address and thread sanitizers every switch is announced to them (the
// fiber annotations), since both keep state per stack and would otherwise
// take one task's stack for another's, or for a corrupted thread stack.
#include <cerrno>
#include <cstdlib>
#include <new>

#include "posix/oscall.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KVN_ASAN_FIBERS 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define KVN_TSAN_FIBERS 1
#endif

namespace kvn::os {

struct taskctx_t {
    ucontext_t uc;
    void (*entry)(void *) = nullptr;
    void * arg = nullptr;
    // The stack's bounds, for the sanitizers; for a context of ctxnew the
    // thread's stack as the address sanitizer reports it after the first
    // switch away.
    void const * stack = nullptr;
    std::size_t size = 0;
    // The thread sanitizer's fiber of this context.
    void * fiber = nullptr;
    bool ownfiber = false;
};

namespace {

#if defined(KVN_ASAN_FIBERS)
// The context that switched last on this thread, whose stack bounds the
// resumed side learns from the address sanitizer.
thread_local taskctx_t * leaving = nullptr;

void switchedin(void * fake) noexcept {
    void const * bottom = nullptr;
    std::size_t size = 0;
    __sanitizer_finish_switch_fiber(fake, &bottom, &size);
    if (leaving != nullptr && leaving->stack == nullptr) {
        leaving->stack = bottom;
        leaving->size = size;
    }
}
#endif

// makecontext passes int arguments only: the context's address travels in
// two halves.
void trampoline(int hi, int lo) {
    auto * ctx = reinterpret_cast<taskctx_t *>((std::uintptr_t(std::uint32_t(hi)) << 32) | std::uint32_t(lo));
#if defined(KVN_ASAN_FIBERS)
    switchedin(nullptr);
#endif
    ctx->entry(ctx->arg);
    // entry never returns; if it did, the thread could not go on.
    std::abort();
}

}  // namespace

bool ctxstackgrowsup() noexcept { return false; }

taskctx_t * ctxnew() noexcept { return new (std::nothrow) taskctx_t(); }

taskctx_t * ctxmake(void * stack, std::size_t size, void (*entry)(void *), void * arg) noexcept {
    auto * ctx = new (std::nothrow) taskctx_t();
    if (ctx == nullptr) return nullptr;
    if (sys::getcontext(&ctx->uc) != 0) {
        delete ctx;
        return nullptr;
    }
    ctx->uc.uc_stack.ss_sp = stack;
    ctx->uc.uc_stack.ss_size = size;
    ctx->uc.uc_link = nullptr;
    ctx->entry = entry;
    ctx->arg = arg;
    ctx->stack = stack;
    ctx->size = size;
    auto const whole = reinterpret_cast<std::uintptr_t>(ctx);
    makecontext(&ctx->uc, reinterpret_cast<void (*)()>(&trampoline), 2, int(std::uint32_t(whole >> 32)),
                int(std::uint32_t(whole)));
#if defined(KVN_TSAN_FIBERS)
    ctx->fiber = __tsan_create_fiber(0);
    ctx->ownfiber = true;
#endif
    return ctx;
}

void ctxfree(taskctx_t * ctx) noexcept {
    if (ctx == nullptr) return;
#if defined(KVN_TSAN_FIBERS)
    if (ctx->ownfiber) __tsan_destroy_fiber(ctx->fiber);
#endif
    delete ctx;
}

bool ctxswitch(taskctx_t * from, taskctx_t * to) noexcept {
#if defined(KVN_TSAN_FIBERS)
    if (from->fiber == nullptr) from->fiber = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(to->fiber, 0);
#endif
#if defined(KVN_ASAN_FIBERS)
    void * fake = nullptr;
    leaving = from;
    __sanitizer_start_switch_fiber(&fake, to->stack, to->size);
#endif
    int const rc = sys::swapcontext(&from->uc, &to->uc);
#if defined(KVN_ASAN_FIBERS)
    switchedin(fake);
#endif
#if defined(KVN_TSAN_FIBERS)
    if (rc != 0) __tsan_switch_to_fiber(from->fiber, 0);
#endif
    return rc == 0;
}

void const * ctxstackptr(taskctx_t const * ctx) noexcept {
    if (ctx == nullptr) return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<void const *>(ctx->uc.uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void const *>(ctx->uc.uc_mcontext.sp);
#else
    return nullptr;
#endif
}

void ctxsleep(std::uint64_t nanos) noexcept {
    timespec left{};
    left.tv_sec = decltype(left.tv_sec)(nanos / 1000000000u);
    left.tv_nsec = decltype(left.tv_nsec)(nanos % 1000000000u);
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {}
}

}  // namespace kvn::os
