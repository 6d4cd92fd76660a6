// The memory budget from the outside: QUADREL_MEMORY sets the figure the
// "memory" command reports and the point where buys are refused; values that
// are not a byte count are refused with a line on stderr and the default
// budget is used; a session that fills a small budget goes on to the end.
#include <gtest/gtest.h>

#include <string>

#include "tests/blackbox/harness.h"

using blackbox::RunOptions;
using blackbox::RunResult;

namespace {

const std::string MEMORY = "{Esc}memory{Enter}";

// The total of the "memory" command's answer ("in use/total bytes/total").
std::string reported_total(const RunResult &r) {
    std::string row = r.screen_row(0);
    size_t slash = row.find('/');
    size_t end = row.find(" bytes/total");
    if (slash == std::string::npos || end == std::string::npos || end < slash) return "";
    return row.substr(slash + 1, end - slash - 1);
}

TEST(MemoryBudgetBlackBox, TheEnvironmentSetsTheBudget) {
    struct Case {
        const char *value; // nullptr: not set
        const char *total;
        bool refused;
    } cases[] = {
        {nullptr, "1048560", false},   {"200000", "200000", false},      {"5000", "4992", false},
        {"2000000", "2000000", false}, {"lots", "1048560", true},        {"-1", "1048560", true},
        {"0", "1048560", true},        {"99999999999", "1048560", true},
    };
    for (const Case &c : cases) {
        RunOptions o;
        if (c.value) o = o.with_env("QUADREL_MEMORY", c.value);
        RunResult r = blackbox::run_script(MEMORY, o);
        std::string what = c.value ? c.value : "unset";
        ASSERT_TRUE(r.ended_cleanly()) << what << r.summary();
        EXPECT_EQ(reported_total(r), c.total) << what << r.summary();
        EXPECT_EQ(r.err.find("QUADREL_MEMORY") != std::string::npos, c.refused) << what << r.err;
    }
}

TEST(MemoryBudgetBlackBox, ASessionThatFillsASmallBudgetGoesOn) {
    // An array of 800 elements does not fit in 6,000 bytes: its definition
    // says so, and typing below it (where Enter leaves the cursor, under
    // the message) goes on.
    const std::string session = "i:0;799{Enter}A[i:i^2{Enter}abc{Left*2}+d{Enter}";
    RunOptions small = RunOptions().with_env("QUADREL_MEMORY", "6000");
    RunResult r = blackbox::run_script(session, small);
    ASSERT_TRUE(r.ended_cleanly()) << r.summary();
    EXPECT_EQ(r.screen_row(7), " Memory Allocation Error") << r.summary();
    EXPECT_EQ(r.screen_row(10), "a + dbc") << r.summary();
    r = blackbox::run_script(session + MEMORY, small);
    EXPECT_EQ(reported_total(r), "6000") << r.summary();
    // With the default budget the array is made.
    r = blackbox::run_script(session);
    EXPECT_FALSE(r.screen_contains("Memory Allocation Error")) << r.summary();
}

} // namespace
