// Builds small worksheets of equations by hand for the range, array and
// calculation-control tests: trees made node by node, each equation placed as
// a region of document 0, evaluated through the calculation control the way
// the drawing and the commands reach it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/nodes.h"
#include "eval/numbers.h"
#include "eval/ranges.h"
#include "eval/value.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "ui/window.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace sheet {

using qtest::leaf;
using qtest::op;

inline ExprNode *un(uint16_t kind, ExprNode *r) {
    return op(kind, nullptr, r);
}
inline ExprNode *paren(ExprNode *inside) {
    ExprNode *p = un(NK_PAREN, inside);
    p->kind = PAREN_CLOSED_WORD;
    return p;
}
inline ExprNode *define(const char *name, ExprNode *e) {
    return op(NK_DEFINE, leaf(name), e);
}
inline ExprNode *global(const char *name, ExprNode *e) {
    return op(NK_GLOBAL_DEFINE, leaf(name), e);
}
inline ExprNode *range(ExprNode *first, ExprNode *last) {
    return op(NK_RANGE, first, last);
}
inline ExprNode *range3(const char *first, const char *second, const char *last) {
    return op(NK_RANGE, op(NK_LIST, leaf(first), leaf(second)), leaf(last));
}
inline ExprNode *evaluate(ExprNode *e) {
    return op(NK_EVALUATE, e, nullptr);
}
inline ExprNode *sub(const char *array, ExprNode *index) {
    return op(NK_SUBSCRIPT, leaf(array), index);
}
inline ExprNode *element(const char *array, ExprNode *index, ExprNode *e) {
    return op(NK_DEFINE, sub(array, index), e);
}
inline ExprNode *sum(const char *var, ExprNode *summand) {
    return op(NK_SUM, leaf(var), summand);
}

// The messages hung under an equation's root, newest first.
using qtest::messages;
inline bool has_message(const EquationControlBlock *ecb, const char *text) {
    for (auto &m : messages(ecb))
        if (m == text) return true;
    return false;
}

// The top node below any annotations.
inline ExprNode *top(const EquationControlBlock *ecb) {
    return qtest::top_below_messages(ecb);
}

// The shown result of an evaluation equation (NULL when there is none).
inline Value *shown(const EquationControlBlock *ecb) {
    ExprNode *t = top(ecb);
    if (!t) return nullptr;
    if (kind_of(t->kind) == NK_DEFINE || kind_of(t->kind) == NK_GLOBAL_DEFINE) t = t->right_kid;
    if (!t || kind_of(t->kind) != NK_EVALUATE || !t->right_kid) return nullptr;
    return t->right_kid->value;
}

class SheetTest : public ::testing::Test {
  protected:
    std::vector<EquationControlBlock *> eqs;
    int next_row = 0;

    void SetUp() override {
        qtest::start_program(qtest::WITH_EQUATIONS);
        start_memory = memory_in_use();
    }
    void TearDown() override {
        regions_reset();
        reset_kinds();
    }
    uint32_t start_memory = 0;

    // Places an equation (top node) on its own row below the previous one.
    EquationControlBlock *add(ExprNode *top_node, int row = -1) {
        if (row < 0) row = next_row;
        next_row = row + 2;
        EquationControlBlock *ecb = qtest::place_equation(top_node, row, 10);
        eqs.push_back(ecb);
        return ecb;
    }
    Region *region_of(EquationControlBlock *ecb) {
        for (Region *r = view_document(0).first; r; r = r->next)
            if (r->body == ecb) return r;
        return nullptr;
    }
    // Evaluates every equation top to bottom, as a first drawing would.
    void calc_all() {
        for (Region *r = view_document(0).first; r; r = r->next)
            calculate_region(r);
    }
    // The editor's view of an edit: the equation changed, every other dirty.
    void edited(EquationControlBlock *ecb) {
        reset_changed_equation(ecb);
        for (auto *e : eqs)
            if (e != ecb) e->status |= ECB_DIRTY;
    }
    // Draws every equation in order, as a redraw of the window does.
    void draw_all() {
        for (Region *r = view_document(0).first; r; r = r->next) {
            seek_region(view_document(0), r);
            bring_up_to_date(static_cast<EquationControlBlock *>(r->body));
        }
    }
    // Removes every equation the way the editor removes one (its definition
    // reset first), then the regions; regions_reset alone is the worksheet
    // being cleared.
    void clear_sheet() {
        for (auto *e : eqs)
            reset_changed_equation(e);
        regions_reset();
        eqs.clear();
    }
    double real(const EquationControlBlock *ecb) {
        Value *v = shown(ecb);
        EXPECT_NE(v, nullptr);
        return v ? v->rp : -12345.0;
    }
};

} // namespace sheet
