// What the model layers report, seen through the reporter's slots alone: the
// memory manager's refusals and warnings, the file container's read error,
// and calculation control's interrupt question, indicator and redraw. Nothing
// here reaches above the evaluator: no screen, no window, no main loop; the
// equations are trees built by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/messages.h"
#include "eval/nodes.h"
#include "eval/numbers.h"
#include "eval/ranges.h"
#include "eval/value.h"
#include "expr/tree.h"
#include "tests/support/model_fixture.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"
#include "worksheet/report.h"

namespace {

using qtest::leaf;
using qtest::op;

// Everything reported, in order, as "slot: text".
std::vector<std::string> said;
bool line_shows = false; // what message_showing answers
int answer = 0;          // what the question slot answers
int shown_state = CALC_AUTO;

void message(const char *text) {
    said.push_back(std::string("message: ") + text);
}
bool message_showing(const char *) {
    return line_shows;
}
int question(const char *text) {
    said.push_back(std::string("question: ") + text);
    return answer;
}
void block_report(const char *text) {
    said.push_back(std::string("block: ") + text);
}
int calc_indicator(int state) {
    if (state >= 0) shown_state = state;
    return shown_state;
}
void redraw_screen() {
    said.emplace_back("redraw");
}

int abort_asked = 0;
int always_abort() {
    abort_asked++;
    return 1;
}
int never_abort() {
    return 0;
}

class Reports : public ::testing::Test {
  protected:
    Reporter before{};
    int row = 0;

    void SetUp() override {
        before = reporter;
        qtest::start_model();
        reporter = Reporter{message,      message_showing, question,
                            block_report, calc_indicator,  redraw_screen};
        said.clear();
        line_shows = false;
        answer = 0;
        shown_state = CALC_AUTO;
        abort_asked = 0;
        memory_state.memory_total = memory_state.memory_free = 1u << 20;
        calc_state.abort_requested = never_abort;
    }
    void TearDown() override {
        regions_reset();
        calc_reset();
        value_state_reset();
        EXPECT_EQ(memory_in_use(), 0u) << "a record was not sold";
        reset_kinds();
        memory_reset();
        reporter = before;
    }

    EquationControlBlock *add(ExprNode *top) {
        EquationControlBlock *ecb = qtest::model_equation(top, row, 20);
        row += 2;
        return ecb;
    }
};

TEST_F(Reports, ARefusedBuyReportsTheMessageOnceItIsNotShowing) {
    memory_state.memory_total = memory_state.memory_free = 60000; // not low
    EXPECT_EQ(buy(65000), nullptr);
    line_shows = true; // the line shows it: not drawn again for the next refusal
    EXPECT_EQ(buy(65000), nullptr);
    EXPECT_EQ(said, std::vector<std::string>{"message: Memory Allocation Error"});
    EXPECT_EQ(memory_state.refusals, 2u);
}

TEST_F(Reports, LowMemoryIsReportedOnceUntilItRisesAgain) {
    memory_state.memory_total = memory_state.memory_free = 4000;
    void *a = buy(2500); // free falls to 1498: the next buy warns
    void *b = buy(10);
    void *c = buy(10); // still low: no second warning
    EXPECT_EQ(said, std::vector<std::string>{"message: Almost Out of MEMORY!  "});
    sell(a, 2500);
    void *d = buy(10); // above the mark again: disarmed, nothing said
    EXPECT_EQ(said.size(), 1u);
    sell(b, 10);
    sell(c, 10);
    sell(d, 10);
}

TEST_F(Reports, AReadErrorIsReportedAndAnEndOfFileIsNot) {
    char line[LINE_MAX_CHARS + 1];
    FILE *unreadable = fopen("/dev/null", "w"); // reading it sets the error flag
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(read_line(unreadable, line), 2);
    fclose(unreadable);
    EXPECT_EQ(said, std::vector<std::string>{"message: Error reading file."});

    said.clear();
    FILE *empty = fopen("/dev/null", "r");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(read_line(empty, line), 1);
    fclose(empty);
    EXPECT_TRUE(said.empty());
}

// A range of 40 values shown as a table: the evaluator polls before every
// repetition, and the keyboard is tested before the 26th.
struct InterruptCase {
    int answer;
    bool interrupted;
};

TEST_F(Reports, TheInterruptQuestionIsAskedAndOnlyYStopsTheCalculation) {
    const InterruptCase cases[] = {{'y', true}, {'n', false}, {'Y', false}, {0, false}};
    for (const InterruptCase &c : cases) {
        SCOPED_TRACE(c.answer);
        regions_reset();
        said.clear();
        answer = c.answer;
        calc_state.abort_requested = always_abort;
        add(op(NK_DEFINE, leaf("i"), op(NK_RANGE, leaf("1"), leaf("40"))));
        EquationControlBlock *shown = add(op(NK_EVALUATE, leaf("i"), placeholder_new()));
        recalculate_all();
        EXPECT_EQ(abort_asked, 1); // once, before the 26th value; no second test before the end
        ASSERT_GE(said.size(), 1u);
        EXPECT_EQ(said[0], "question: Do you wish to interrupt calculation?");
        EXPECT_EQ(said.back(), "redraw");
        EXPECT_EQ(shown->status == ECB_INTERRUPTED, c.interrupted);
        bool annotated = is_annotation(shown->root->right_kid) &&
                         !strcmp(shown->root->right_kid->text, MSG_INTERRUPTED);
        EXPECT_EQ(annotated, c.interrupted);
        abort_asked = 0;
    }
}

TEST_F(Reports, WithEmptySlotsNothingIsAskedAndNothingStops) {
    reporter = Reporter{};
    memory_state.memory_total = memory_state.memory_free = 60000;
    calc_state.abort_requested = always_abort;
    add(op(NK_DEFINE, leaf("i"), op(NK_RANGE, leaf("1"), leaf("40"))));
    EquationControlBlock *shown = add(op(NK_EVALUATE, leaf("i"), placeholder_new()));
    recalculate_all();
    EXPECT_EQ(abort_asked, 1);
    EXPECT_NE(shown->status, ECB_INTERRUPTED);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(buy(65000), nullptr); // beyond the budget
    EXPECT_TRUE(said.empty());
}

// "process" has every window drawn again, and the indicator the window's mode
// asks for comes back after the " WAIT  " of the run.
TEST_F(Reports, ProcessRedrawsOnceAndRestoresTheIndicator) {
    const struct {
        int16_t manual;
        int after;
    } cases[] = {{0, CALC_AUTO}, {1, CALC_BLANK}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.manual);
        regions_reset();
        said.clear();
        calc_state.manual[0] = c.manual;
        shown_state = CALC_PENDING;
        add(op(NK_DEFINE, leaf("x"), leaf("3")));
        add(op(NK_EVALUATE, leaf("x"), placeholder_new()));
        recalculate_all();
        EXPECT_EQ(said, std::vector<std::string>{"redraw"});
        EXPECT_EQ(shown_state, c.after);
        EXPECT_EQ(calc_state.manual[0], c.manual);
    }
}

} // namespace
