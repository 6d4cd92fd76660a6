// Typing into a long equation: one more key in an equation of 30, 300 and
// 3,000 tokens, including its layout and incremental redraw (the target is
// 1 ms a key at 3,000 tokens, and no slower than scanning at 30).
// Measured: an operator typed at the end and taken back with Backspace (each
// rebuilds the whole top-level group), an operator typed in the middle and
// deleted again, a name character added to the last name and removed, and as
// the reference a key that changes no token, which costs only the redisplay.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/view.h"
#include "equation/display_list.h"
#include "equation/edit.h"
#include "equation/tree.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "ui/viewport.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

// x0+x1+...: state.range(0) names and one operator fewer; range(1) 0 matches
// the display list by scanning only, as before the hash table. A range(2) of
// n > 0 gives a tower of fractions instead, (s)/((s)/((s)/...)) with n names
// in each sum s, so that a long equation stays within the 16-bit pixel
// coordinates of the display list (one row of 3,000 tokens is ~96,000 px).

// One key to the region under the cursor, as the main loop hands it over.
void send(int key) {
    if (!qtest::key_to_equation(key)) abort();
}

int token_count(const ExprNode *n) {
    if (!n) return 0;
    int c = kind_of(n->kind) == NK_APPLY ? 0 : 1;
    if (n->kind & HAS_LEFT) c += token_count(n->left_kid);
    if (n->kind & HAS_RIGHT) c += token_count(n->right_kid);
    return c;
}

// Types the long equation at the top-left of an empty worksheet and leaves
// the cursor on its last name.
EquationControlBlock *long_equation(const benchmark::State &state) {
    const int names = int(state.range(0));
    qtest::start_headless_program_once();
    clear_document(view_document(0));
    editor_reset();
    display_state.index_lists = int(state.range(1));
    move_cursor(0, 1, 0, MOVE_ABSOLUTE);
    const int per_sum = int(state.range(2));
    for (int i = 0; i < names; i++) {
        std::string name = "x" + std::to_string(i);
        if (per_sum && i % per_sum == 0) {
            if (i) {
                send(')');
                send('/');
                send('(');
            }
            send('(');
        } else if (i)
            send(i % 3 == 0 ? '*' : '+');
        for (char c : name)
            send(c);
    }
    // Typing past the right edge scrolled the window, and the redraw brought
    // the equation up to date; an edit takes those messages off again (an
    // operator typed and rubbed out: a key that changes nothing is refused
    // and leaves them).
    send('+');
    send(KEY_DELETE);
    return static_cast<EquationControlBlock *>(view_document(0).first->body);
}

void check(benchmark::State &state, EquationControlBlock *e, int tokens) {
    if (token_count(e->root->right_kid) != tokens) state.SkipWithError("the equation changed");
    if (tree_check(e->root)) state.SkipWithError(tree_check(e->root));
}

void BM_OperatorAtTheEndAndBackspace(benchmark::State &state) {
    EquationControlBlock *e = long_equation(state);
    int tokens = token_count(e->root->right_kid);
    for (auto _ : state) {
        send('+');        // the cursor moves to the new placeholder
        send(KEY_DELETE); // the '+' goes, the cursor returns to the last name
    }
    check(state, e, tokens);
    state.counters["tokens"] = tokens;
    state.counters["per_key_us"] = benchmark::Counter(
        double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OperatorInTheMiddleAndDelete(benchmark::State &state) {
    EquationControlBlock *e = long_equation(state);
    int tokens = token_count(e->root->right_kid);
    // The name in the middle of the equation: insert-before mode puts the
    // operator in front of it and keeps the cursor on the name.
    const View *w = view_of(0);
    int row = w->cursor_row;
    int col = e->cols / 2;
    while (col < e->cols) {
        int r = 0, c = 0;
        ExprNode *n = hit_test(e->root, row - 1, col, &r, &c);
        if (n && kind_of(n->kind) == NK_LEAF && c == 0) break;
        col++;
    }
    send(KEY_INS);
    for (auto _ : state) {
        move_cursor(0, row, col, MOVE_ABSOLUTE);
        send('-'); // x_i becomes "- x_i" after the operator before it
        move_cursor(0, row, col, MOVE_ABSOLUTE);
        send(KEY_DELETE); // on the new '-': the two operators become one again
    }
    send(KEY_INS);
    check(state, e, tokens);
    state.counters["tokens"] = tokens;
    state.counters["per_key_us"] = benchmark::Counter(
        double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_NameCharacterAndBackspace(benchmark::State &state) {
    EquationControlBlock *e = long_equation(state);
    int tokens = token_count(e->root->right_kid);
    for (auto _ : state) {
        send('y');
        send(KEY_DELETE);
    }
    check(state, e, tokens);
    state.counters["per_key_us"] = benchmark::Counter(
        double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReferenceKeyThatChangesNothing(benchmark::State &state) {
    EquationControlBlock *e = long_equation(state);
    int tokens = token_count(e->root->right_kid);
    for (auto _ : state)
        send('#');
    check(state, e, tokens);
    state.counters["per_key_us"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// 30, 300 and 3,000 tokens, matched by key and (but for 3,000, whose typing
// alone takes minutes that way) by scanning.
#define SIZES                                                                                      \
    ->Args({15, 1, 0})->Args({15, 0, 0})->Args({150, 1, 0})->Args({150, 0, 0})->Args({1500, 1, 100})
BENCHMARK(BM_OperatorAtTheEndAndBackspace) SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OperatorInTheMiddleAndDelete) SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NameCharacterAndBackspace) SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceKeyThatChangesNothing) SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
