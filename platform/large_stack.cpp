// The program's one thread of work runs on a stack much larger than the
// 8 MiB a process starts with: layout, drawing, evaluation and the writers
// walk equation trees by recursion, as deep as the deepest equation the
// program keeps. The pages are only reserved; a page is used once a walk
// reaches it. The thread that starts the program only waits for it, with
// every signal blocked, so the signals that ask the program to close reach
// the working thread and cut its sleeps short; it steps in only when such a
// signal goes unanswered (signals.cpp).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>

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

int platform_run_on_large_stack(int (*fn)(int, char **), int argc, char **argv) {
#ifdef __EMSCRIPTEN__
    // A page has one thread, the browser's, and its stack is the browser's.
    return fn(argc, argv);
#endif
    StackedCall c{fn, argc, argv, {}, 0, false};
    signals_prepare_waiter();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &c.mask);
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0 &&
                   pthread_attr_setstacksize(&attr, PROGRAM_STACK_BYTES) == 0 &&
                   pthread_create(&thread, &attr, stacked_call, &c) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        // Without the reserve the program still runs; only equations far
        // deeper than everyday ones could then exhaust the stack.
        pthread_sigmask(SIG_SETMASK, &c.mask, nullptr);
        fprintf(stderr, "quadrel: cannot reserve a stack of %zu MiB; using the normal one\n",
                PROGRAM_STACK_BYTES >> 20);
        return fn(argc, argv);
    }
    signals_wait(c.finished);
    pthread_join(thread, nullptr);
    pthread_sigmask(SIG_SETMASK, &c.mask, nullptr);
    return c.status;
}
