// Calculation control: which equations are evaluated, and when. Each window
// computes automatically (dirty equations are brought up to date as they are
// drawn) or manually (nothing runs until "process" or F9). Equations are
// always evaluated in worksheet order so that each sees the current values of
// the definitions above it. Long repetitions poll the keyboard for Ctrl-A.
#pragma once
#include <cstdint>

#include "expr/tree.h" // the equation status words, ECB_*
#include "graphics/graphics.h"
#include "platform/platform.h"

struct Region;

// Calculation indicator states shown on the status line.
constexpr int CALC_AUTO = 0, CALC_WAIT = 1, CALC_PENDING = 2, CALC_BLANK = 3;

struct CalcState {
    int16_t manual[2];   // per window: 0 automatic, 1 manual
    int indicator;       // the state last asked of the status line
    int saved_indicator; // the state to restore after a " WAIT  "
    int waiting;         // nesting depth of progress_begin
    int countdown;       // repetitions left before the next keyboard test
    // The keyboard test: 1 when a waiting key was Ctrl-A (the key is consumed
    // either way). gr_abort_requested unless a test scripts it.
    int (*abort_requested)();
    EquationControlBlock *interrupted; // the equation the user interrupted last
    // Runs of equations under way (bring_up_to_date, F9 of the window), one
    // inside the other, and whether "wait" is shown for the outermost.
    int run_depth;
    bool run_waiting;
};
extern CalcState calc_state;
// Window 0 automatic, window 1 manual, indicator automatic.
void calc_reset();

// The editor: a new, edited or removed equation. Status 0x600; the value the
// equation defined is dropped unless its name still stands for it.
void reset_changed_equation(EquationControlBlock *ecb);
// Drawing: when the equation is dirty, evaluates the run of dirty equations
// that ends with the document's current region (automatic mode), or shows
// "calc F9" (manual mode).
void bring_up_to_date(EquationControlBlock *ecb);
// Evaluates one equation region: annotations removed, evaluated with its names
// looked up from the region.
void calculate_region(Region *r);
// "process": global definitions first, then everything else; redraws.
void recalculate_all();
// "automatic" / "manual": the current window's flag and the indicator.
void set_manual(int flag);
// The /M switch at start-up: window 0 manual, indicator blank.
void set_manual_start();
// The current window's flag; and replace it, returning the old one (F9 forces
// automatic for the duration of its calculation).
int is_manual();
int swap_manual(int flag);

// The " WAIT  " indicator around the value pass of one equation. Afterwards the
// previous state comes back, "calc F9" as blank.
void progress_begin();
void progress_end();

// Tests the keyboard for Ctrl-A and asks whether to interrupt. Returns 1 when
// the user answered 'y': the equation's status is then 0x602 and
// " calculation interrupted " is attached to message_node. `node` is the node
// whose repetition is running (a summation, or the equation's top).
int interrupt_poll(EquationControlBlock *ecb, ExprNode *node, ExprNode *message_node);
// The test before each term of a sum: whether interrupt_poll must run at all.
// With the program's own keyboard it reads the word the keyboard keeps; a
// scripted test (abort_requested replaced) is asked every time.
inline bool interrupt_poll_due() {
    int (*test)() = calc_state.abort_requested;
    return (test != nullptr && test != gr_abort_requested) || kbd_may_have_key();
}
// How many of those tests in a row from now on come out false, so that a
// loop may skip them: none while a scripted test is asked every time. The
// loop then reports the tests it skipped with interrupt_polls_passed, so the
// keyboard's countdown stands where the tests one by one would have left it.
inline unsigned interrupt_polls_quiet() {
    int (*test)() = calc_state.abort_requested;
    if (test != nullptr && test != gr_abort_requested) return 0;
    return kbd_quiet_tests();
}
inline void interrupt_polls_passed(unsigned n) {
    kbd_tests_passed(n);
}
// The tests of one loop made that way: due() before each term stands for
// interrupt_poll_due(), and end() when the loop stops.
struct InterruptPolls {
    unsigned quiet = interrupt_polls_quiet(), passed = 0;
    bool due() {
        if (quiet > 0) {
            quiet--;
            passed++;
            return false;
        }
        end();
        if (interrupt_poll_due()) return true;
        quiet = interrupt_polls_quiet();
        return false;
    }
    void end() {
        interrupt_polls_passed(passed);
        passed = 0;
    }
};
// The value-pass repetition over range values: call once before the loop,
// then before every repetition. The keyboard is tested before the 26th
// repetition and every 26 after it.
void repetition_poll_start();
int repetition_poll(EquationControlBlock *ecb, ExprNode *top);

// Takes the error annotations out of an equation (defined with the evaluator).
void remove_errors(EquationControlBlock *ecb);
