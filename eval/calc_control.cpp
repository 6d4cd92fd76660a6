// Calculation control: the automatic/manual flag of each window, the
// calculation indicator, the walk that brings dirty equations up to date in
// worksheet order, the whole-worksheet recalculation and the Ctrl-A poll used
// by long repetitions. Evaluation of one equation belongs to the evaluator;
// this file only decides which equations are evaluated and in what order.
#include "eval/calc_control.h"

#include <cassert>
#include <cstring>

#include "eval/evaluate.h"
#include "eval/messages.h"
#include "eval/value.h"
#include "expr/tree.h"
#include "graphics/graphics.h"
#include "ui/window.h"
#include "worksheet/region.h"
#include "worksheet/report.h"

// Window 0 automatic, window 1 manual, from the very start.
static const char INTERRUPT_QUESTION[] = "Do you wish to interrupt calculation?";
CalcState calc_state = {{0, 1}, CALC_AUTO, CALC_AUTO, 0, 25, nullptr, nullptr, 0, false};

constexpr int POLL_INTERVAL = 25; // repetitions between two keyboard tests

static void run_begin();
static void run_end();

void calc_reset() {
    calc_state = CalcState{};
    calc_state.manual[0] = 0;
    calc_state.manual[1] = 1;
    calc_state.indicator = CALC_AUTO;
    calc_state.saved_indicator = CALC_AUTO;
    calc_state.countdown = POLL_INTERVAL;
    calc_state.abort_requested = gr_abort_requested;
}

static int window_index() {
    int v = current_view();
    return (v == 1) ? 1 : 0;
}

static void show_indicator(int state) {
    calc_state.indicator = state;
    if (reporter.calc_indicator) reporter.calc_indicator(state);
}

// The state the status line shows; the editor sets it too. Without a status
// line, the one last asked for here.
static int shown_indicator() {
    return reporter.calc_indicator ? reporter.calc_indicator(-1) : calc_state.indicator;
}

int is_manual() {
    return calc_state.manual[window_index()];
}

int swap_manual(int flag) {
    int w = window_index();
    int old = calc_state.manual[w];
    calc_state.manual[w] = flag ? 1 : 0;
    return old;
}

static EquationControlBlock *equation_of(Region *r) {
    if (r == nullptr || r->kind != KIND_EQN) return nullptr;
    return static_cast<EquationControlBlock *>(r->body);
}

static ExprNode *top_node(EquationControlBlock *ecb) {
    return (ecb && ecb->root) ? ecb->root->right_kid : nullptr;
}

void calculate_region(Region *r) {
    EquationControlBlock *ecb = equation_of(r);
    if (ecb == nullptr || ecb->root == nullptr) return;
    remove_errors(ecb);
    calc_state.interrupted = nullptr;
    evaluate_equation(ecb, r);
    // An interrupted equation stays failed but is not dirty: drawing it again
    // must not restart the calculation the user has just stopped. A change
    // above it marks it dirty again, and the next calculation recomputes it.
    if (calc_state.interrupted == ecb) ecb->status = ECB_INTERRUPTED;
    ecb->fresh = calc_state.interrupted != ecb;
    calc_state.interrupted = nullptr;
}

// The document (0 or 1) holding the region whose body is ecb, with the region.
static int find_equation(EquationControlBlock *ecb, Region **found) {
    Region *r = region_of_body(ecb);
    for (int d = 0; d < 2; d++) {
        if (r && r->kind == KIND_EQN && r->owner == &view_document(d)) {
            *found = r;
            return d;
        }
    }
    *found = nullptr;
    return -1;
}

void reset_changed_equation(EquationControlBlock *ecb) {
    assert(ecb != nullptr);
    ecb->status = ECB_CHANGED;
    ecb->fresh = 0;
    ExprNode *leaf = ecb->def;
    ecb->def = nullptr;
    if (leaf == nullptr || leaf->value == nullptr) return;
    // The defining leaf either made the value (param1 0: it is the owner) or
    // took another definition's record, as an element definition extending an
    // array defined above does (param1 holds that record's stamp and the leaf
    // counts as one of its holders). The owner frees it, which is deferred
    // while other leaves still hold it; a holder only lets go. Deciding by the
    // leaf's own mark rather than by looking the name up keeps this safe while
    // a document is being dismantled, and never frees a record others use.
    Value *v = leaf->value;
    if (leaf->param1 != 0)
        value_unref(v);
    else
        value_free_definition(v);
    leaf->value = nullptr;
    leaf->param1 = 0;
}

void bring_up_to_date(EquationControlBlock *ecb) {
    if (ecb == nullptr || !(ecb->status & ECB_DIRTY)) return;
    Region *r = nullptr;
    int d = find_equation(ecb, &r);
    if (d < 0) return;
    // A manual window computes nothing here; it shows "calc F9" when an
    // equation of the run of dirty equations that ends with this one is
    // stale. One that is dirty only because it failed (or defines a function)
    // has its result from the last calculation. The walk goes back from this
    // one and stops at the first stale equation, which on an uncalculated
    // worksheet is this one.
    if (calc_state.manual[d]) {
        for (Region *p = r; p; p = p->prev) {
            EquationControlBlock *e = equation_of(p);
            if (e == nullptr) continue;
            if (!(e->status & ECB_DIRTY)) break;
            if (!e->fresh) {
                show_indicator(CALC_PENDING);
                return;
            }
        }
        return;
    }
    // The run of dirty equations that ends with this one, calculated in order.
    Region *start = r;
    for (Region *p = r; p; p = p->prev) {
        EquationControlBlock *e = equation_of(p);
        if (e == nullptr) continue;
        if (!(e->status & ECB_DIRTY)) break;
        start = p;
    }
    run_begin();
    for (Region *p = start; p; p = p->next) {
        if (equation_of(p)) calculate_region(p);
        if (p == r) break;
    }
    run_end();
}

static bool is_global_definition(Region *r) {
    ExprNode *top = top_node(equation_of(r));
    return top != nullptr && top->kind == NK_GLOBAL_DEFINE;
}

void recalculate_all() {
    int w = window_index();
    int16_t saved = calc_state.manual[w];
    calc_state.manual[w] = 0;
    Document &doc = view_document(w);
    run_begin();
    for (Region *r = doc.first; r; r = r->next)
        if (equation_of(r) && is_global_definition(r)) calculate_region(r);
    for (Region *r = doc.first; r; r = r->next)
        if (equation_of(r) && !is_global_definition(r)) calculate_region(r);
    run_end();
    report_redraw_screen();
    calc_state.manual[w] = saved;
    show_indicator(saved ? CALC_BLANK : CALC_AUTO);
}

void set_manual(int flag) {
    calc_state.manual[window_index()] = flag ? 1 : 0;
    show_indicator(flag ? CALC_BLANK : CALC_AUTO);
}

void set_manual_start() {
    calc_state.manual[0] = 1;
    show_indicator(CALC_BLANK);
}

// While a run of equations is calculated (bring_up_to_date, F9 of the
// window), "wait" is drawn when the first of them starts and the indicator
// it replaced comes back when the run ends: once for the run, not twice for
// every equation in it. Nothing reads a key between two equations of a run.
static void run_begin() {
    calc_state.run_depth++;
}

static void run_end() {
    if (--calc_state.run_depth > 0 || !calc_state.run_waiting) return;
    calc_state.run_waiting = false;
    show_indicator(calc_state.saved_indicator);
}

void progress_begin() {
    if (calc_state.waiting++ > 0) return;
    if (calc_state.run_waiting) return;
    int shown = shown_indicator();
    calc_state.saved_indicator = (shown == CALC_PENDING) ? CALC_BLANK : shown;
    show_indicator(CALC_WAIT);
    if (calc_state.run_depth > 0) calc_state.run_waiting = true;
}

void progress_end() {
    assert(calc_state.waiting > 0);
    if (--calc_state.waiting > 0 || calc_state.run_waiting) return;
    show_indicator(calc_state.saved_indicator);
}

int interrupt_poll(EquationControlBlock *ecb, ExprNode *node, ExprNode *message_node) {
    (void)node;
    int (*test)() = calc_state.abort_requested ? calc_state.abort_requested : gr_abort_requested;
    if (!test()) return 0;
    int answer = report_question(INTERRUPT_QUESTION);
    gr_abort_handled(); // keys typed before the Ctrl-A now come in
    if (answer != 'y') return 0;
    ecb->status = ECB_FAILED;
    attach_error(ecb, message_node, MSG_INTERRUPTED);
    calc_state.interrupted = ecb;
    return 1;
}

void repetition_poll_start() {
    calc_state.countdown = POLL_INTERVAL;
}

int repetition_poll(EquationControlBlock *ecb, ExprNode *top) {
    if (calc_state.countdown-- > 0) return 0;
    calc_state.countdown = POLL_INTERVAL;
    return interrupt_poll(ecb, top, top);
}
