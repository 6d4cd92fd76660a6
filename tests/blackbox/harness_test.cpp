// The harness itself: a run whose end could not be observed is a failure,
// never a clean exit.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/blackbox/harness.h"

namespace {

TEST(Harness, AFailedWaitIsNotACleanExit) {
    // With SIGCHLD ignored the system reaps the child itself, so waiting for
    // it fails once it has ended.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &old);
    blackbox::RunResult r = blackbox::run_script("x:3");
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_FALSE(r.ended_cleanly()) << r.summary();
    EXPECT_FALSE(r.exited);
    EXPECT_FALSE(r.wait_error.empty());
    EXPECT_NE(r.summary().find("waiting for the program failed"), std::string::npos);
}

} // namespace
