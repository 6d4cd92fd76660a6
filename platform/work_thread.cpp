// The program's one thread of work, with the stack a process gets. The thread
// that starts the program only waits for it, with every signal blocked, so
// the signals that ask the program to close reach the working thread and cut
// its sleeps short; it steps in only when such a signal goes unanswered
// (signals.cpp).
#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>

#include "platform/platform.h"
#include "platform/platform_state.h"

namespace {

struct StackedCall {
    int (*fn)(int, char **);
    int argc;
    char **argv;
    sigset_t mask; // the signal mask the program started with
    int status;
    std::atomic<bool> finished;
};

void *stacked_call(void *p) {
    auto *c = static_cast<StackedCall *>(p);
    pthread_sigmask(SIG_SETMASK, &c->mask, nullptr);
    c->status = c->fn(c->argc, c->argv);
    c->finished = true;
    signals_wake_waiter();
    return nullptr;
}

} // namespace

// The stack limit the process started with (as the main thread's stack), or
// 8 MiB when there is none.
static size_t process_stack_bytes() {
    struct rlimit limit;
    const size_t fallback = size_t(8) << 20;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return fallback;
    return std::max(size_t(limit.rlim_cur), size_t(PTHREAD_STACK_MIN));
}

int platform_run_work_thread(int (*fn)(int, char **), int argc, char **argv) {
#ifdef __EMSCRIPTEN__
    // A page has one thread, the browser's, and its stack is the browser's.
    return fn(argc, argv);
#endif
    StackedCall c{fn, argc, argv, {}, 0, false};
    // From the first moment on, a terminating signal is only noted: one that
    // comes while the program starts up ends it at its first wait, as later.
    signals_install();
    signals_prepare_waiter();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &c.mask);
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0 &&
                   pthread_attr_setstacksize(&attr, process_stack_bytes()) == 0 &&
                   pthread_create(&thread, &attr, stacked_call, &c) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        // Without the thread the program still runs; only a signal that comes
        // while it is busy waits for its next look at the note.
        pthread_sigmask(SIG_SETMASK, &c.mask, nullptr);
        fprintf(stderr, "quadrel: cannot start the work thread; working without it\n");
        return fn(argc, argv);
    }
    signals_wait(c.finished);
    pthread_join(thread, nullptr);
    pthread_sigmask(SIG_SETMASK, &c.mask, nullptr);
    return c.status;
}
