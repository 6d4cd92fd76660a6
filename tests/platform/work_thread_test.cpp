// The program's work thread: its result comes back, it has the stack a
// process gets (the stack limit), and it runs with the signal mask the
// program started with while the waiting thread blocks every signal only for
// as long as it waits.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <sys/resource.h>

namespace {

size_t seen_stack;
int record_stack(int argc, char **) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return -1;
    pthread_attr_getstacksize(&attr, &seen_stack);
    pthread_attr_destroy(&attr);
    return argc + 1;
}

sigset_t seen_mask;
int record_mask(int, char **) {
    pthread_sigmask(SIG_SETMASK, nullptr, &seen_mask);
    return 7;
}

TEST(WorkThread, ItsResultComesBackAndItHasTheProcesssStack) {
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
    EXPECT_EQ(platform_run_work_thread(record_stack, 3, nullptr), 4);
    if (limit.rlim_cur != RLIM_INFINITY) {
        EXPECT_GE(seen_stack, size_t(limit.rlim_cur));
        EXPECT_LT(seen_stack, size_t(limit.rlim_cur) + (size_t(1) << 20));
    }
}

TEST(WorkThread, TheWorkRunsWithTheCallersSignalMask) {
    sigset_t start, blocked, after;
    pthread_sigmask(SIG_SETMASK, nullptr, &start);
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    EXPECT_EQ(platform_run_work_thread(record_mask, 0, nullptr), 7);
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
