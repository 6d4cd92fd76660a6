// A clean program with an EGA screen and one window whose EQN regions are
// edited key by key the way the main loop hands keys to them: a key in free
// space first creates a one-cell region and announces it with key 0, every
// key goes to the region under the worksheet cursor with the cursor's
// position relative to it. Trees are compared as compact prefix strings.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/main_loop.h"
#include "app/view.h"
#include "equation/display_list.h"
#include "equation/edit.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/numbers.h"
#include "eval/value.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "ui/viewport.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace eqtest {

inline const char *kind_label(uint16_t word) {
    switch (kind_of(word)) {
    case NK_ADD: return "+";
    case NK_SUBTRACT: return "-";
    case NK_NEGATE: return "neg";
    case NK_MULTIPLY: return "*";
    case NK_DIVIDE: return "/";
    case NK_POWER: return "^";
    case NK_SUBSCRIPT: return "[";
    case NK_DEFINE: return ":=";
    case NK_GLOBAL_DEFINE: return "~";
    case NK_EVALUATE: return "=";
    case NK_RANGE: return "..";
    case NK_LIST: return ",";
    case NK_SUM: return "$";
    case NK_FACTORIAL: return "!";
    case NK_APPLY: return "apply";
    case NK_JUXTAPOSE: return "juxt";
    case NK_PAREN: return group_of(word) == GROUP_CLOSED ? "()" : "open";
    case NK_PAREN_HIDDEN: return "(hidden)";
    case NK_OPEN_PAREN: return "(<";
    case NK_ABS: return "||";
    case NK_SQRT: return "sqrt";
    case NK_RESULT: return "?";
    case NK_PLOT: return "@";
    case NK_PLOT_PAIR: return "&";
    case NK_ROOT: return "root";
    case NK_ERROR: return "error";
    case NK_ERROR_DUP: return "error-dup";
    default: return "??";
    }
}

// "_" for a placeholder, the text for a leaf, "(op left right)" otherwise,
// with only the slots the kind declares.
inline std::string shape(const ExprNode *n) {
    if (!n) return "NULL";
    uint16_t k = kind_of(n->kind);
    if (k == NK_EMPTY) return "_";
    if (k == NK_LEAF) return n->text ? n->text : "NULL-TEXT";
    std::string s = "(";
    s += kind_label(n->kind);
    if (n->kind & HAS_LEFT) s += " " + shape(n->left_kid);
    if (n->kind & HAS_RIGHT) s += " " + shape(n->right_kid);
    return s + ")";
}

class EditorTest : public ::testing::Test {
  protected:
    int origin_row = 3, origin_col = 10;

    void SetUp() override {
        qtest::start_program(qtest::WITH_EQUATIONS);
        start_memory = memory_in_use();
        goto_cell(origin_row, origin_col);
    }
    void TearDown() override {
        regions_reset();
        reset_kinds();
        editor_reset();
    }
    uint32_t start_memory = 0;

    void goto_cell(int row, int col) { move_cursor(0, row, col, MOVE_ABSOLUTE); }
    // Moves the cursor to a cell of the region that starts at the origin.
    void goto_rel(int drow, int dcol) { goto_cell(origin_row + drow, origin_col + dcol); }

    // Hands one command key to the region under the cursor, as the main
    // loop does, and checks the tree invariants afterwards.
    void key(int k) {
        ASSERT_TRUE(qtest::key_to_equation(k)) << "no equation region under the cursor";
        check_invariants();
    }
    // Sends the leave key to the first equation region, as the main loop does
    // when the cursor has moved out of it.
    void leave() {
        Region *r = view_document(0).first;
        ASSERT_NE(r, nullptr);
        seek_region(view_document(0), r);
        set_viewport_for(current_box_of(view_document(0)));
        eqn_handle_key(r->body, KEY_LEAVE, 0, 0, nullptr);
    }
    void type(const char *keys) {
        for (const char *s = keys; *s; s++)
            key((unsigned char)*s);
    }
    void check_invariants() {
        for (Region *r = view_document(0).first; r; r = r->next) {
            if (r->kind != KIND_EQN || !r->body) continue;
            auto *ecb = static_cast<EquationControlBlock *>(r->body);
            const char *fault = tree_check(ecb->root);
            EXPECT_EQ(fault, nullptr) << (fault ? fault : "");
        }
    }
    // The equation of the first EQN region (NULL: none).
    EquationControlBlock *eq() {
        for (Region *r = view_document(0).first; r; r = r->next)
            if (r->kind == KIND_EQN) return static_cast<EquationControlBlock *>(r->body);
        return nullptr;
    }
    std::string tree() {
        EquationControlBlock *e = eq();
        if (!e) return "NO REGION";
        return shape(e->root->right_kid);
    }
    int region_count() {
        int n = 0;
        for (Region *r = view_document(0).first; r; r = r->next)
            n++;
        return n;
    }
    // The worksheet cursor relative to the origin.
    int cur_row() { return view_of(0)->cursor_row - origin_row; }
    int cur_col() { return view_of(0)->cursor_col - origin_col; }
    // The screen text of a worksheet row of window 0 from a column on.
    std::string sheet_text(int row, int col) {
        const View *w = view_of(0);
        std::string s = screen_row(w->screen_box.top + row - w->visible_box.top);
        size_t from = size_t(w->screen_box.left + col - w->visible_box.left);
        return from < s.size() ? s.substr(from) : "";
    }
    std::string screen_row(int row) { return qtest::screen_row(row); }
};

} // namespace eqtest
