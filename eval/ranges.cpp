// Range variables and summation: the active range list the dimension pass
// fills, odometer stepping of the registered variables, the dimension rules of
// ranges, lists and sums, the construction of a range value from the stack,
// and the summation loop with its Ctrl-A poll. Array elements live in
// arrays.cpp.
#include "eval/ranges.h"

#include <cassert>
#include <cstring>
#include <memory>

#include "eval/calc_control.h"
#include "eval/complex.h"
#include "eval/evaluate.h"
#include "eval/flat_sum.h"
#include "eval/messages.h"
#include "eval/units.h"
#include "eval/value.h"
#include "expr/tree.h"

RangeState range_state;

void ranges_reset() {
    range_state = RangeState{};
}

void clear_active_ranges() {
    range_state.count = 0;
    for (Value *&v : range_state.active)
        v = nullptr;
}

int register_range(Value *v) {
    assert(v != nullptr);
    for (int k = 0; k < range_state.count; k++)
        if (range_state.active[k] == v) return 1;
    if (range_state.count >= MAX_ACTIVE_RANGES) return 0;
    range_state.active[range_state.count++] = v;
    return 1;
}

void unregister_range(Value *v) {
    for (int k = 0; k < range_state.count; k++)
        if (range_state.active[k] == v) range_state.active[k] = nullptr;
}

int advance_range(Value *v) {
    assert(v->range_step != 0.0);
    v->rp += v->range_step;
    bool past = v->range_step > 0 ? v->rp > v->ip : v->rp < v->ip;
    if (!past) return 0;
    v->rp = v->range_first;
    return 1;
}

int advance_all() {
    for (int k = range_state.count - 1; k >= 0; k--) {
        Value *v = range_state.active[k];
        if (v != nullptr && !advance_range(v)) return 0;
    }
    return 1;
}

void rewind_ranges() {
    for (int k = 0; k < range_state.count; k++)
        if (Value *v = range_state.active[k]) v->rp = v->range_first;
}

// A new value carrying the dimensions of `like` (dimensionless when NULL).
static Value *value_with_dims(const Value *like) {
    Value *r = value_new();
    if (r != nullptr && like != nullptr) memcpy(r->dims, like->dims, sizeof r->dims);
    return r;
}

static bool is_empty_operand(const ExprNode *n) {
    return n == nullptr || kind_of(n->kind) == NK_EMPTY;
}

Value *range_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b) {
    ExprNode *p = node->parent;
    if (p != nullptr &&
        !((p->kind == NK_DEFINE || p->kind == NK_GLOBAL_DEFINE) && p->right_kid == node)) {
        attach_error(ecb, node, MSG_ILLEGAL_CONTEXT);
        return nullptr;
    }
    if (b == nullptr) {
        // An error below has been reported already; a missing end is ours.
        if (is_empty_operand(node->right_kid)) attach_error(ecb, node, MSG_MALFORMED_RANGE);
        return nullptr;
    }
    ExprNode *left = node->left_kid;
    if (left != nullptr && kind_of(left->kind) == NK_LIST) {
        Value *first = left->left_kid ? left->left_kid->value : nullptr;
        Value *second = left->right_kid ? left->right_kid->value : nullptr;
        if (first == nullptr || second == nullptr) {
            if (is_empty_operand(left->left_kid) || is_empty_operand(left->right_kid))
                attach_error(ecb, node, MSG_MALFORMED_RANGE);
            return nullptr;
        }
        if (!dims_equal(first, second)) {
            attach_error(ecb, left, MSG_INCOMPATIBLE_UNITS);
            return nullptr;
        }
        if (!dims_equal(first, b)) {
            attach_error(ecb, node->right_kid, MSG_INCOMPATIBLE_UNITS);
            return nullptr;
        }
        return value_with_dims(b);
    }
    if (a == nullptr) {
        if (is_empty_operand(left)) attach_error(ecb, node, MSG_MALFORMED_RANGE);
        return nullptr;
    }
    if (!dims_equal(a, b)) {
        attach_error(ecb, node, MSG_INCOMPATIBLE_UNITS);
        return nullptr;
    }
    return value_with_dims(b);
}

static bool list_in_context(const ExprNode *node) {
    const ExprNode *p = node->parent;
    if (p == nullptr) return false;
    uint16_t pk = kind_of(p->kind);
    if (pk == NK_RANGE || pk == NK_LIST) return true;
    if ((p->kind == PAREN_CLOSED_WORD || p->kind == PAREN_HIDDEN_WORD) && p->parent != nullptr &&
        kind_of(p->parent->kind) == NK_APPLY)
        return true;
    if (kind_of(p->kind) == NK_PLOT && p->left_kid == node) return true;
    // The traces of a laid-out plot: the list sits in the plot's vertical axis pair.
    const ExprNode *g = p->parent;
    return g != nullptr && kind_of(g->kind) == NK_PLOT && g->left_kid == p;
}

Value *list_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b) {
    if (!list_in_context(node)) {
        attach_error(ecb, node, MSG_LIST_OUT_OF_CONTEXT);
        return nullptr;
    }
    if (a == nullptr || b == nullptr) return nullptr;
    return value_new();
}

Value *sum_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b) {
    ExprNode *var = node->left_kid;
    bool is_leaf = var != nullptr && kind_of(var->kind) == NK_LEAF;
    if (is_leaf && a == nullptr) return nullptr; // the name itself was reported (undefined)
    if (!is_leaf || !value_is_range(a)) {
        attach_error(ecb, var ? var : node, MSG_NOT_RANGING);
        return nullptr;
    }
    if (b == nullptr) return nullptr;
    return value_with_dims(b);
}

static bool has_imaginary(const StackEntry &e) {
    return e.imf && e.im != 0.0;
}

static double real_of(const StackEntry &e) {
    return e.rf ? e.re : 0.0;
}

static int range_error(EquationControlBlock *ecb, ExprNode *node) {
    attach_error(ecb, node, MSG_RANGE_ERROR);
    value_state.error_count++;
    return 1;
}

int build_range(EquationControlBlock *ecb, ExprNode *node) {
    Value *v = node->value;
    int n = value_state.stack_count;
    if (v == nullptr) return range_error(ecb, node);
    v->rf = 1;
    v->imf = 0;
    if (n < 2) return range_error(ecb, node);
    const StackEntry *s = value_state.value_stack;
    const StackEntry &last = s[n - 1], &below = s[n - 2], &first = s[0];
    if (has_imaginary(last) || has_imaginary(below) || (n >= 3 && has_imaginary(first)))
        return range_error(ecb, node);
    v->ip = real_of(last);
    v->range_first = real_of(first);
    v->rp = v->range_first;
    if (n == 2) {
        v->range_step = v->range_first < v->ip ? 1.0 : -1.0;
        return 0;
    }
    double step = real_of(below) - v->range_first;
    if (step == 0.0 || (v->ip - v->range_first) * step < 0) {
        v->range_step = 0.0;
        return range_error(ecb, node);
    }
    v->range_step = step;
    return 0;
}

static void sum_terms(EquationControlBlock *ecb, ExprNode *node, Value *var, ExprNode *summand);

void summation(EquationControlBlock *ecb, ExprNode *node) {
    Value *var = node->left_kid ? node->left_kid->value : nullptr;
    ExprNode *summand = node->right_kid;
    if (var == nullptr || !value_is_range(var) || summand == nullptr) {
        value_state.error_count++; // the dimension pass has reported it
        return;
    }
    if (eval_state.sums_open >= SUM_NESTING_MAX) {
        value_state.error_count++;
        value_state.stack_fault = FAULT_STACK_FULL;
        return;
    }
    eval_state.sums_open++;
    sum_terms(ecb, node, var, summand);
    eval_state.sums_open--;
}

static void sum_terms(EquationControlBlock *ecb, ExprNode *node, Value *var, ExprNode *summand) {
    unregister_range(var);
    var->rp = var->range_first;
    eval_node(ecb, summand);
    // Later terms run the summand's flat form once it can be made (the first
    // terms make the caches it pushes); a term it hands back, and every term
    // of a summand it cannot translate, goes through the tree walk.
    // The flat form is some 30 KB: it lives on the heap, so that sums nested
    // in sums do not take it from the call stack at every level.
    std::unique_ptr<FlatSum> made(new FlatSum);
    FlatSum &flat = *made;
    flat.ready = 0;
    flat.attempts = flat_state.enabled ? 0 : 4;
    while (value_state.error_count == 0) {
        int run = flat.ready ? flat_sum_run(&flat) : FLAT_RUN_NONE;
        if (run == FLAT_RUN_DONE) break;
        if (run == FLAT_RUN_NONE) {
            if (advance_range(var)) break;
            run = interrupt_poll_due() ? FLAT_RUN_POLL : FLAT_RUN_TERM;
        }
        if (run == FLAT_RUN_POLL && interrupt_poll(ecb, node, summand)) {
            value_state.error_count++;
            break;
        }
        if (!flat.ready && flat.attempts < 4) flat_sum_prepare(&flat, var, summand);
        if (!flat_sum_term(&flat)) {
            if (flat.ready) flat_state.tree_terms++;
            eval_node(ecb, summand);
            if (value_state.error_count != 0) break;
        }
        value_state.stack_count--;
        op_add(value_state.stack_count);
        // An overflowing running sum: its error travels into the next term
        // in ways only the tree walk follows.
        if (value_state.math_error != 0) {
            flat.ready = 0;
            flat.attempts = 4;
        }
    }
    // Whatever ended the loop, the variable starts from its first value next
    // time, so a later sum never begins part-way through the range.
    var->rp = var->range_first;
}

void unregister_sums(ExprNode *node) {
    tree_walk(
        node,
        [](ExprNode *n) {
            if (kind_of(n->kind) == NK_SUM && n->left_kid && n->left_kid->value)
                unregister_range(n->left_kid->value);
        },
        [](ExprNode *) {});
}
