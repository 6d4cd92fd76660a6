// Memory manager: accounting of bought and sold blocks, the budget, and the
// release checks with a non-zero diagnostic level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "aids/diagnostics.h"
#include "app/view.h"
#include "tests/support/program_fixture.h"
#include "ui/message_line.h"
#include "worksheet/memory.h"
#include "worksheet/report.h"
#include "worksheet_fixture.h"

// Buys and sells blocks against a budget set by hand, then compares the counters in memory_state,
// the captured report texts and the top screen row with values worked out in advance. The fixture
// points the memory_report hook at a function that stores each report in this vector, so release
// checks can be read back as strings. A test that needs its own budget writes memory_total and
// memory_free together while no block is held, so that the accounting starts wholly free. Blocks
// are sold with the size asked for at the buy, except where a wrong sale is the point.
static std::vector<std::string> reports;
// Stores a string of its own, so a report stays readable after the caller's buffer is reused.
static void capture_report(const char *text) {
    reports.push_back(text);
}

class Memory : public WorksheetTest {
  protected:
    Reporter screen;
    void SetUp() override {
        WorksheetTest::SetUp();
        reports.clear();
        screen = reporter;
        reporter.block_report = capture_report;
    }
    void TearDown() override {
        reporter = screen;
        diagnostic_state.diagnostic_level = 0;
        WorksheetTest::TearDown();
    }
};

// Builds the expected report line. The number n is the charge, not the size asked for: selling 30
// bytes is reported as 32.
static std::string report_for(void *block, int n, const char *word) {
    char text[80];
    snprintf(text, sizeof text, "%lx %d  %s", (unsigned long)(uintptr_t)block, n, word);
    return text;
}

TEST_F(Memory, EveryBlockCostsTwoBytesMoreThanAsked) {
    uint32_t free0 = memory_state.memory_free;
    void *a = buy(22);
    void *b = buy(44, 200); // a larger host struct is charged the classic size
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(free0 - memory_state.memory_free, 24u + 46u);
    EXPECT_EQ(memory_in_use(), 70u);
    EXPECT_EQ(memory_available_total(), memory_state.memory_total);
    // Blocks come zeroed and at their real size.
    unsigned char *bytes = static_cast<unsigned char *>(b);
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(bytes[i], 0) << i;
    // Touching the last byte lets a memory checker catch a block allocated at the 44 bytes
    // charged.
    bytes[199] = 1;
    EXPECT_EQ(sell(a, 22), 24u);
    EXPECT_EQ(sell(b, 44), 46u);
    EXPECT_EQ(memory_state.memory_free, free0);
}

// A block sold is bought again (the free lists hand out the newest first):
// it must come back zeroed at every size, whether pooled or the C heap's,
// and the charges are the blocks' own, never the pool's.
TEST_F(Memory, ABlockBoughtAgainIsZeroedAndChargedAsBefore) {
    struct Case {
        uint32_t size;
        size_t actual;
    } cases[] = {{0, 0},
                 {22, 48},
                 {44, 200},
                 {POOL_LARGEST - 2, 0},
                 {POOL_LARGEST, 0},
                 {POOL_LARGEST + 1, 0},
                 {4000, 0}};
    uint32_t free0 = memory_state.memory_free;
    for (const Case &c : cases) {
        size_t real = std::max<size_t>(c.size + 2, c.actual);
        for (int round = 0; round < 3; round++) {
            auto *b = static_cast<unsigned char *>(buy(c.size, c.actual));
            ASSERT_NE(b, nullptr) << c.size;
            EXPECT_EQ(free0 - memory_state.memory_free, c.size + 2) << c.size;
            for (size_t i = 0; i < real; i++)
                ASSERT_EQ(b[i], 0) << c.size << " byte " << i << " round " << round;
            memset(b, 0xA5, real);
            EXPECT_EQ(sell(b, c.size), c.size + 2);
            EXPECT_EQ(memory_state.memory_free, free0);
            EXPECT_EQ(memory_state.heap_used, 0u);
        }
    }
}

// Without a diagnostic level nothing records the blocks, yet a pooled block
// sold twice must not sit twice on its free list: two records would get one
// block. (Built with the sanitizer the second sale is the sanitizer's to
// report.)
TEST_F(Memory, APooledBlockSoldTwiceIsHandedOutOnce) {
    if (!BLOCKS_POOLED) GTEST_SKIP() << "every block is the C heap's";
    void *a = buy(40);
    ASSERT_NE(a, nullptr);
    uint32_t free0 = memory_state.memory_free + 42;
    sell(a, 40);
    EXPECT_EQ(sell(a, 40), 42u);
    EXPECT_EQ(memory_state.memory_free, free0); // credited once
    void *b = buy(40), *c = buy(40);
    EXPECT_NE(b, c);
    EXPECT_EQ(memory_state.memory_free, free0 - 84);
    sell(b, 40);
    sell(c, 40);
    EXPECT_EQ(memory_state.memory_free, free0);
}

TEST_F(Memory, RequestsBeyondTheBudgetFail) {
    memory_state.memory_total = memory_state.memory_free = 1000;
    void *a = buy(900);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(buy(200), nullptr); // 902 + 202 > 1000
    EXPECT_EQ(memory_in_use(), 902u);
    // Sold before the budget is rewritten, or the credit would be added on top of a full
    // memory_free.
    sell(a, 900);
    // With a budget this large, 70000 can fail only because it exceeds 65535.
    memory_state.memory_total = memory_state.memory_free = 1u << 30;
    EXPECT_EQ(buy(70000), nullptr); // sizes are 16-bit
    EXPECT_EQ(memory_in_use(), 0u);
}

TEST_F(Memory, WithoutALogLevelNothingIsRecorded) {
    void *a = buy(10);
    EXPECT_EQ(memory_state.block_count, 0u);
    sell(a, 10);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Memory, ReleaseChecksReportTwiceSoldAndMisSizedBlocks) {
    // Must be set before the buys: a block bought at level 0 is not recorded.
    diagnostic_state.diagnostic_level = 1;
    void *a = buy(30);
    void *b = buy(12);
    EXPECT_EQ(memory_state.block_count, 2u);
    sell(a, 30);
    EXPECT_TRUE(reports.empty());
    uint32_t free_before = memory_state.memory_free;
    sell(a, 30); // sold again: reported, and neither freed nor credited again
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], report_for(a, 32, "reselling"));
    EXPECT_EQ(memory_state.memory_free, free_before);

    sell(b, 13); // wrong size: reported, and the block stays recorded
    ASSERT_EQ(reports.size(), 2u);
    // The report carries the size given to sell, 13 + 2 = 15, not the 14 charged at the buy.
    EXPECT_EQ(reports[1], report_for(b, 15, "wrong sell size"));
    EXPECT_EQ(memory_state.block_count, 1u);
    EXPECT_EQ(memory_state.block_addr[0], b);
    memory_state.memory_free -= 1; // the estimate took the wrong size; square it
}

// A record is sold with the charge it was bought with; the check sees a
// record sold as another kind of record, or a block too small for the type.
TEST_F(Memory, RecordsAreSoldWithTheChargeTheyWereBoughtWith) {
    struct Pair {
        double a, b;
    };
    Pair *p = buy_record<Pair>(6);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(block_bought_as(p, 6, sizeof(Pair)));
    EXPECT_FALSE(block_bought_as(p, 8, sizeof(Pair)));
    EXPECT_FALSE(block_bought_as(p, 6, sizeof(Pair) + 1));
#ifndef NDEBUG
    // The check is an assertion, hence the NDEBUG guard. A death test runs its statement in a
    // child process, so p is still unsold here afterwards.
    EXPECT_DEATH(sell_record(p, 8), "block_bought_as");
#endif
    uint32_t before = memory_in_use();
    EXPECT_EQ(sell_record(p, 6), 8u);
    EXPECT_EQ(memory_in_use(), before - 8);
}

TEST_F(Memory, TheRecordTableGrowsPastItsFirstSize) {
    diagnostic_state.diagnostic_level = 1;
    std::vector<void *> blocks;
    for (int i = 0; i < 5000; i++)
        blocks.push_back(buy(4));
    EXPECT_EQ(memory_state.block_count, 5000u);
    // Selling in buying order asks for the oldest record each time, not the one just added.
    for (void *p : blocks)
        sell(p, 4);
    EXPECT_EQ(memory_state.block_count, 0u);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(memory_in_use(), 0u);
}

TEST_F(Memory, ConsoleLinesForHighLevelsAndTheBlockList) {
    diagnostic_state.diagnostic_level = 6;
    testing::internal::CaptureStdout();
    void *a = buy(8);
    list_blocks();
    sell(a, 8);
    std::string out = testing::internal::GetCapturedStdout();
    char addr[32];
    snprintf(addr, sizeof addr, "%lx", (unsigned long)(uintptr_t)a);
    std::string want = std::string("buying ") + addr + ", size 10\n" + "block at " + addr +
                       ", size 10\n" + "selling " + addr + ", size 10\n";
    EXPECT_EQ(out, want);
}

// Reads columns 20 to 49 of the top row. The 80 added blanks keep substr in range when the row
// text is short.
static std::string message_line() {
    return (qtest::screen_row(0) + std::string(80, ' ')).substr(20, 30);
}
// Pads to the same 30 columns, so a comparison also fails on leftovers of a longer message.
static std::string padded(const char *text) {
    return (text + std::string(30, ' ')).substr(0, 30);
}

TEST_F(Memory, FaultInjectionRefusesTheNthBuyAndCountsEveryBuy) {
    buy_fault_arm(0); // count only
    void *a = buy(10);
    sell(a, 10);
    a = buy(10);
    EXPECT_EQ(buy_fault.buys, 2u);
    EXPECT_EQ(buy_fault.refused, 0u);
    sell(a, 10);

    struct Case {
        uint64_t n;
        bool every_after;
        // For n = 2 with every_after set, buy 1 is granted and buys 2, 3 and 4 are refused;
        // without it only buy 2 is.
        std::vector<bool> granted; // for buys 1, 2, ...
    } cases[] = {
        {1, false, {false, true, true}},
        {2, false, {true, false, true, true}},
        {2, true, {true, false, false, false}},
    };
    for (const Case &c : cases) {
        // Otherwise the error text of the previous case could satisfy the check below.
        clear_message(-1);
        buy_fault_arm(c.n, c.every_after);
        std::vector<void *> got;
        for (size_t i = 0; i < c.granted.size(); i++) {
            void *p = buy(16);
            EXPECT_EQ(p != nullptr, c.granted[i]) << "n " << c.n << " buy " << i + 1;
            if (p) got.push_back(p);
            if (!p) {
                EXPECT_EQ(message_line(), padded("Memory Allocation Error"));
            }
        }
        EXPECT_EQ(memory_in_use(), 18u * got.size()) << "a refused buy is not charged";
        EXPECT_EQ(buy_fault.buys, c.granted.size());
        EXPECT_EQ(buy_fault.refused, c.granted.size() - got.size());
        for (void *p : got)
            sell(p, 16);
    }
    buy_fault_disarm();
    a = buy(10);
    EXPECT_NE(a, nullptr);
    // The last case made four buys and disarming keeps the count, so this one is the fifth.
    EXPECT_EQ(buy_fault.buys, 5u); // counting goes on after disarming
    sell(a, 10);
}

TEST_F(Memory, TheLowMemoryWarningIsShownWhenMemoryFallsLow) {
    memory_state.memory_total = memory_state.memory_free = 4000;
    const std::string warning = padded("Almost Out of MEMORY!");
    void *big = buy(2500); // 1498 left: low from the next buy on
    // The buy that takes memory low does not warn; the next one finds it low and does.
    EXPECT_NE(message_line(), warning);
    void *a = buy(10);
    EXPECT_EQ(message_line(), warning);
    clear_message(-1);
    void *b = buy(10); // still low: not drawn again
    EXPECT_EQ(message_line(), padded(""));
    sell(a, 10);
    sell(b, 10);
    sell(big, 2500);
    void *c = buy(10); // recovered
    EXPECT_EQ(message_line(), padded(""));
    // 4000 - 12 - 2502 leaves 1486, so the following buy finds memory low again.
    big = buy(2500);
    void *d = buy(10); // low again: shown again
    EXPECT_EQ(message_line(), warning);
    sell(c, 10);
    sell(d, 10);
    sell(big, 2500);
}

TEST_F(Memory, TheBudgetComesFromTheEnvironment) {
    // 65535 paragraphs of 16 bytes, 1048560 in all.
    const uint32_t fallback = 0xFFFF * 16;
    struct Case {
        const char *value; // nullptr: unset
        // Accepted values run from 16 to 1 << 30 and are rounded down to a multiple of 16: 1000
        // gives 62 * 16 = 992.
        uint32_t total;
        bool refused;
    } cases[] = {
        {nullptr, fallback, false},
        {"", fallback, false},
        {"4000000", 4000000, false},
        {"1000", 992, false}, // whole paragraphs
        {"16", 16, false},
        {"1073741824", 1u << 30, false},
        {"15", fallback, true},
        {"0", fallback, true},
        {"1073741825", fallback, true},
        {"-5", fallback, true},
        {"12k", fallback, true},
        {" 100", fallback, true},
        {"99999999999999999999999", fallback, true},
    };
    const char *saved = getenv("QUADREL_MEMORY");
    // Copied because setenv and unsetenv may invalidate the pointer getenv returned.
    std::string keep = saved ? saved : "";
    for (const Case &c : cases) {
        if (c.value)
            setenv("QUADREL_MEMORY", c.value, 1);
        else
            unsetenv("QUADREL_MEMORY");
        testing::internal::CaptureStderr();
        memory_init();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(memory_available_total(), c.total) << (c.value ? c.value : "unset");
        EXPECT_EQ(memory_state.memory_free, c.total);
        EXPECT_EQ(err.find("QUADREL_MEMORY") != std::string::npos, c.refused) << err;
    }
    if (saved)
        setenv("QUADREL_MEMORY", keep.c_str(), 1);
    else
        unsetenv("QUADREL_MEMORY");
    // The last case left the fallback budget in place; this replaces it with 1048576 bytes, all
    // free.
    memory_state.memory_total = memory_state.memory_free = 1u << 20;
}

TEST_F(Memory, TheWarningCoversARefusalWholly) {
    memory_state.memory_total = memory_state.memory_free = 4000;
    EXPECT_EQ(buy(5000), nullptr);
    void *big = buy(2500);
    void *a = buy(10); // now low: the warning replaces the refusal
    // The warning is two characters shorter than the refusal text, so drawing it without blanking
    // the rest would leave "or" behind and fail here.
    EXPECT_EQ(message_line(), padded("Almost Out of MEMORY!"));
    clear_message(-1);
    EXPECT_EQ(message_line(), padded(""));
    sell(a, 10);
    sell(big, 2500);
}

TEST_F(Memory, ARefusalIsShownAgainOnceTheMessageLineChanged) {
    memory_state.memory_total = memory_state.memory_free = 100;
    const std::string error = padded("Memory Allocation Error");
    EXPECT_EQ(buy(200), nullptr);
    EXPECT_EQ(message_line(), error);
    EXPECT_EQ(buy(200), nullptr); // still shown: nothing to draw
    EXPECT_EQ(message_line(), error);
    show_message(-1, "printing complete");
    EXPECT_EQ(buy(200), nullptr);
    EXPECT_EQ(message_line(), error);
    clear_message(-1);
    EXPECT_EQ(buy(200), nullptr);
    EXPECT_EQ(message_line(), error);
    // Each refused buy counts, including the second, which had nothing to draw.
    EXPECT_EQ(memory_state.refusals, 4u);
}
