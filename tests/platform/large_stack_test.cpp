// The program's work thread: a recursion far deeper than the process's own
// stack allows completes on it, its result comes back, and it runs with the
// signal mask the program started with while the waiting thread blocks every
// signal only for as long as it waits.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

namespace {

// About 1 KiB of stack a call, each frame linked to its caller's so that no
// compiler can fold the calls into a loop; returns how many frames were live
// at the deepest point.
struct Frame {
    const Frame *caller;
    volatile char pad[1016];
};

int recurse(int n, const Frame *caller) {
    Frame f;
    f.caller = caller;
    f.pad[0] = 1;
    if (n == 0) {
        int depth = 0;
        for (const Frame *p = &f; p; p = p->caller)
            depth++;
        return depth;
    }
    return recurse(n - 1, &f);
}

// 200,001 frames: about 200 MiB, many times the 8 MiB a process starts with.
int deep_work(int argc, char **) {
    return recurse(200000, nullptr) + argc;
}

sigset_t seen_mask;
int record_mask(int, char **) {
    pthread_sigmask(SIG_SETMASK, nullptr, &seen_mask);
    return 7;
}

TEST(LargeStack, DeepRecursionCompletesAndItsResultComesBack) {
    EXPECT_EQ(platform_run_on_large_stack(deep_work, 3, nullptr), 200001 + 3);
}

TEST(LargeStack, TheWorkRunsWithTheCallersSignalMask) {
    sigset_t start, blocked, after;
    pthread_sigmask(SIG_SETMASK, nullptr, &start);
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    EXPECT_EQ(platform_run_on_large_stack(record_mask, 0, nullptr), 7);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(sig);
        // The work sees the caller's mask, not the all-blocked one of the waiter.
        EXPECT_EQ(sigismember(&seen_mask, sig), sig == SIGUSR1 ? 1 : 0);
        // And the caller gets its own mask back.
        EXPECT_EQ(sigismember(&after, sig), sig == SIGUSR1 ? 1 : 0);
    }
    pthread_sigmask(SIG_SETMASK, &start, nullptr);
}

} // namespace
