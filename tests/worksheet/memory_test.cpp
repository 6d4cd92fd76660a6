// Memory manager: accounting of bought and sold blocks, the budget, and the
// release checks with a non-zero diagnostic level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aids/diagnostics.h"
#include "worksheet/memory.h"
#include "worksheet/memory_report.h"
#include "worksheet_fixture.h"

static std::vector<std::string> reports;
static void capture_report(const char *text) {
    reports.push_back(text);
}

class Memory : public WorksheetTest {
  protected:
    void SetUp() override {
        WorksheetTest::SetUp();
        reports.clear();
        memory_report = capture_report;
    }
    void TearDown() override {
        memory_report = show_memory_report;
        diagnostic_state.diagnostic_level = 0;
        WorksheetTest::TearDown();
    }
};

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
    bytes[199] = 1;
    EXPECT_EQ(sell(a, 22), 24u);
    EXPECT_EQ(sell(b, 44), 46u);
    EXPECT_EQ(memory_state.memory_free, free0);
}

TEST_F(Memory, RequestsBeyondTheBudgetFail) {
    memory_state.memory_total = memory_state.memory_free = 1000;
    void *a = buy(900);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(buy(200), nullptr); // 902 + 202 > 1000
    EXPECT_EQ(memory_in_use(), 902u);
    sell(a, 900);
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
    EXPECT_EQ(reports[1], report_for(b, 15, "wrong sell size"));
    EXPECT_EQ(memory_state.block_count, 1u);
    EXPECT_EQ(memory_state.block_addr[0], b);
    memory_state.memory_free -= 1; // the estimate took the wrong size; square it
}

TEST_F(Memory, TheRecordTableGrowsPastItsFirstSize) {
    diagnostic_state.diagnostic_level = 1;
    std::vector<void *> blocks;
    for (int i = 0; i < 5000; i++)
        blocks.push_back(buy(4));
    EXPECT_EQ(memory_state.block_count, 5000u);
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
