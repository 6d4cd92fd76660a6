// Calculation control: which equations are recomputed after an edit, manual
// mode and "process", global definitions first, the indicator states, and the
// Ctrl-A interrupt of long repetitions.
#include "aids/key_source.h"
#include "app/main_loop.h"
#include "sheet_builder.h"
#include "tests/support/program_fixture.h"

using namespace sheet;

namespace {

// The scripted Ctrl-A test: the poll numbered abort_on_poll reports Ctrl-A.
int polls = 0, abort_on_poll = -1;
int scripted_abort() {
    return ++polls == abort_on_poll;
}

class CalcTest : public SheetTest {
  protected:
    void SetUp() override {
        SheetTest::SetUp();
        key_source_reset();
        main_loop_reset();
        qtest::use_scripted_keys();
        polls = 0;
        abort_on_poll = -1;
        calc_state.abort_requested = scripted_abort;
    }
    void TearDown() override {
        key_source_reset();
        SheetTest::TearDown();
    }
    void type(const char *s) {
        for (; *s; s++)
            qtest::scripted.keys.push_back((unsigned char)*s);
    }
    // Replaces the right side of a definition by a new expression and tells
    // the calculation control, as the editor does.
    void redefine(EquationControlBlock *ecb, ExprNode *e) {
        ExprNode *t = top(ecb);
        tree_free(t->right_kid);
        t->right_kid = e;
        e->parent = t;
        edited(ecb);
    }
    int indicator() { return set_calc_indicator(-1); }
};

TEST_F(CalcTest, EditedDefinitionRecomputesTheEquationsBelow) {
    EquationControlBlock *x = add(define("x", leaf("3")));
    EquationControlBlock *y = add(define("y", op(NK_ADD, leaf("x"), leaf("1"))));
    EquationControlBlock *show = add(evaluate(leaf("y")));
    calc_all();
    ASSERT_EQ(real(show), 4.0);
    redefine(x, leaf("5"));
    EXPECT_EQ(x->status, ECB_CHANGED);
    EXPECT_TRUE(y->status & ECB_DIRTY);
    draw_all();
    EXPECT_EQ(real(show), 6.0);
    for (auto *e : {x, y, show})
        EXPECT_TRUE(equation_evaluated(e->status));
}

TEST_F(CalcTest, DrawingOneDirtyEquationBringsTheRunAboveItUpToDate) {
    EquationControlBlock *x = add(define("x", leaf("3")));
    EquationControlBlock *y = add(define("y", op(NK_MULTIPLY, leaf("x"), leaf("2"))));
    EquationControlBlock *show = add(evaluate(leaf("y")));
    calc_all();
    redefine(x, leaf("10"));
    // Only the last equation is drawn: x and y must be computed first.
    seek_region(view_document(0), region_of(show));
    bring_up_to_date(show);
    EXPECT_EQ(real(show), 20.0);
    EXPECT_FALSE(y->status & ECB_DIRTY);
}

TEST_F(CalcTest, UnchangedInputsKeepTheirNumbers) {
    // rnd gives a new number on every value pass: a dirty equation whose
    // inputs did not change must keep the number it had.
    add(define("a", leaf("1")));
    EquationControlBlock *r = add(evaluate(op(NK_APPLY, leaf("rnd"), paren(leaf("1000")))));
    EquationControlBlock *b = add(define("b", leaf("2")));
    calc_all();
    double first = real(r);
    edited(b);
    draw_all();
    EXPECT_EQ(real(r), first);
    edited(r);
    draw_all();
    EXPECT_NE(real(r), first);
}

TEST_F(CalcTest, ManualModeWaitsForProcess) {
    EquationControlBlock *x = add(define("x", leaf("3")));
    EquationControlBlock *show = add(evaluate(op(NK_ADD, leaf("x"), leaf("1"))));
    calc_all();
    set_manual(1);
    EXPECT_EQ(indicator(), CALC_BLANK);
    redefine(x, leaf("5"));
    draw_all();
    EXPECT_EQ(real(show), 4.0); // still the old result
    EXPECT_EQ(indicator(), CALC_PENDING);
    EXPECT_EQ(x->status, ECB_CHANGED);
    recalculate_all();
    EXPECT_EQ(real(show), 6.0);
    EXPECT_EQ(indicator(), CALC_BLANK);
    EXPECT_EQ(is_manual(), 1);
}

TEST_F(CalcTest, AutomaticRecalculatesAtOnceAndShowsAuto) {
    EquationControlBlock *x = add(define("x", leaf("3")));
    EquationControlBlock *show = add(evaluate(leaf("x")));
    calc_all();
    set_manual(1);
    redefine(x, leaf("7"));
    recalculate_all();
    set_manual(0);
    EXPECT_EQ(real(show), 7.0);
    EXPECT_EQ(indicator(), CALC_AUTO);
    EXPECT_EQ(is_manual(), 0);
}

TEST_F(CalcTest, ProcessEvaluatesGlobalDefinitionsFirst) {
    EquationControlBlock *show = add(evaluate(op(NK_ADD, leaf("g"), leaf("1"))));
    add(global("g", leaf("2")));
    recalculate_all();
    EXPECT_TRUE(messages(show).empty());
    EXPECT_EQ(real(show), 3.0);
}

TEST_F(CalcTest, WindowsStartAutomaticAndManual) {
    EXPECT_EQ(calc_state.manual[0], 0);
    EXPECT_EQ(calc_state.manual[1], 1);
    set_manual_start();
    EXPECT_EQ(calc_state.manual[0], 1);
    EXPECT_EQ(indicator(), CALC_BLANK);
}

TEST_F(CalcTest, ForcedAutomaticForOneCalculation) {
    set_manual(1);
    int old = swap_manual(0);
    EXPECT_EQ(old, 1);
    EXPECT_EQ(is_manual(), 0);
    swap_manual(old);
    EXPECT_EQ(is_manual(), 1);
}

TEST_F(CalcTest, ProgressShowsWaitThenBlankForPending) {
    set_calc_indicator(CALC_PENDING);
    progress_begin();
    EXPECT_EQ(indicator(), CALC_WAIT);
    progress_end();
    EXPECT_EQ(indicator(), CALC_BLANK);
    set_calc_indicator(CALC_AUTO);
    progress_begin();
    progress_end();
    EXPECT_EQ(indicator(), CALC_AUTO);
}

TEST_F(CalcTest, FailedEditedDefinitionFallsBackToTheEarlierOne) {
    add(define("x", leaf("1")));
    EquationControlBlock *x2 = add(define("x", leaf("2")));
    EquationControlBlock *show = add(evaluate(leaf("x")));
    calc_all();
    ASSERT_EQ(real(show), 2.0);
    redefine(x2, leaf("q")); // q is undefined
    draw_all();
    EXPECT_TRUE(has_message(x2, " undefined "));
    EXPECT_EQ(real(show), 1.0);
}

TEST_F(CalcTest, RemovedDefinitionLeavesDependentsUndefinedNotDangling) {
    EquationControlBlock *x = add(define("x", leaf("3")));
    EquationControlBlock *show = add(evaluate(leaf("x")));
    calc_all();
    // The editor removes the equation: reset, unlink, free.
    edited(x);
    Region *r = region_of(x);
    seek_region(view_document(0), r);
    delete_current(view_document(0));
    eqs.erase(eqs.begin());
    draw_all();
    EXPECT_TRUE(has_message(show, " undefined "));
}

TEST_F(CalcTest, ResetOfAnArrayExtensionKeepsTheSharedArray) {
    EquationControlBlock *a0 = add(element("A", leaf("0"), leaf("1")));
    EquationControlBlock *a1 = add(element("A", leaf("1"), leaf("2")));
    EquationControlBlock *show = add(evaluate(sub("A", leaf("1"))));
    calc_all();
    ASSERT_EQ(real(show), 2.0);
    Value *a = a0->def->value;
    edited(a1); // the second only extends A: the array is not its to free
    EXPECT_EQ(a0->def->value, a);
    EXPECT_EQ(a->rp_array[0], 1.0);
    draw_all();
    EXPECT_EQ(real(show), 2.0);
    edited(a0); // the first made A: it goes, and the others re-create or report
    draw_all();
    EXPECT_EQ(real(show), 2.0);
}

TEST_F(CalcTest, MemoryReturnsAfterEditsAndClearing) {
    EquationControlBlock *x = add(define("x", leaf("3")));
    add(define("i", range(leaf("1"), leaf("5"))));
    add(element("A", leaf("i"), op(NK_MULTIPLY, leaf("x"), leaf("i"))));
    add(evaluate(sum("i", sub("A", leaf("i")))));
    calc_all();
    for (int k = 0; k < 3; k++) {
        redefine(x, leaf(k % 2 ? "4" : "5"));
        draw_all();
    }
    clear_sheet();
    EXPECT_EQ(memory_in_use(), start_memory);
}

// ---- the Ctrl-A interrupt -------------------------------------------------

struct InterruptCase {
    const char *answer;
    bool interrupted;
};

TEST_F(CalcTest, CtrlAInASummationAsksAndOnlyLowerYInterrupts) {
    const InterruptCase cases[] = {{"y\r", true}, {"Y\r", false}, {"no\r", false}, {"\r", false}};
    calculate_region(region_of(add(define("j", range(leaf("1"), leaf("1000"))))));
    for (const InterruptCase &c : cases) {
        SCOPED_TRACE(c.answer);
        EquationControlBlock *s = add(evaluate(sum("j", leaf("j"))));
        EquationControlBlock *after = add(evaluate(op(NK_ADD, leaf("1"), leaf("1"))));
        polls = 0;
        abort_on_poll = 10;
        type(c.answer);
        calculate_region(region_of(s));
        calculate_region(region_of(after));
        EXPECT_GE(polls, c.interrupted ? 10 : 999); // a poll before every term after the first
        if (c.interrupted) {
            EXPECT_EQ(s->status, ECB_INTERRUPTED);
            EXPECT_TRUE(has_message(s, " calculation interrupted "));
        } else {
            EXPECT_TRUE(messages(s).empty());
            EXPECT_EQ(real(s), 500500.0);
        }
        EXPECT_EQ(real(after), 2.0); // the others are still evaluated
    }
    // After an interrupted sum the variable starts from its first value again.
    EquationControlBlock *again = add(evaluate(sum("j", leaf("j"))));
    abort_on_poll = -1;
    calculate_region(region_of(again));
    EXPECT_EQ(real(again), 500500.0);
}

// A run can end inside a calculation: the keys run out while the Ctrl-A
// question waits, and the key source leaves the calculation for good (the
// program fuzz targets do so by throwing). The reset that follows must still
// give back everything, the value the pass had set aside included.
struct RunLeft {};
int leave_at_tenth_poll() {
    if (++polls == 10) throw RunLeft{};
    return 0;
}

TEST_F(CalcTest, ResetAfterARunLeftInsideASummationGivesBackItsMemory) {
    calculate_region(region_of(add(define("j", range(leaf("1"), leaf("1000"))))));
    EquationControlBlock *s = add(evaluate(sum("j", leaf("j"))));
    calc_state.abort_requested = leave_at_tenth_poll;
    EXPECT_THROW(calculate_region(region_of(s)), RunLeft);
    clear_sheet();
    eval_reset();
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(CalcTest, RepetitionPollsBeforeThe26thAndEvery26After) {
    repetition_poll_start();
    std::vector<int> tested;
    for (int rep = 1; rep <= 80; rep++) {
        int before = polls;
        repetition_poll(nullptr, nullptr);
        if (polls != before) tested.push_back(rep);
    }
    EXPECT_EQ(tested, (std::vector<int>{26, 52, 78}));
}

TEST_F(CalcTest, CtrlAInARepetitionInterruptsTheEquation) {
    calculate_region(region_of(add(define("i", range(leaf("1"), leaf("100"))))));
    EquationControlBlock *e = add(evaluate(op(NK_MULTIPLY, leaf("i"), leaf("2"))));
    abort_on_poll = 2; // the second keyboard test, before repetition 52
    type("y\r");
    calculate_region(region_of(e));
    EXPECT_EQ(e->status, ECB_INTERRUPTED);
    EXPECT_TRUE(has_message(e, " calculation interrupted "));
    EXPECT_EQ(polls, 2);
    EXPECT_NE(indicator(), CALC_WAIT);
    // Drawing it again does not restart what the user stopped ...
    draw_all();
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(has_message(e, " calculation interrupted "));
    // ... but a change above does.
    edited(eqs[0]);
    draw_all();
    EXPECT_TRUE(messages(e).empty());
    EXPECT_EQ(real(e), 200.0);
}

} // namespace
