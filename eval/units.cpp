// The dimension rules of the arithmetic operators. Each rule receives its
// operands' dimension values and returns a new value whose numbers are zero
// and whose dims are the result's, or NULL after attaching a message. A NULL
// operand means an error was already reported below, so the rule is silent.
//
// A dimensioned base raised to a power needs the exponent's number before any
// number is computed; the exponent is then evaluated on its own ("probed")
// with range variables refused, since their values are not known yet.
#include "eval/units.h"

#include <cstring>
#include <vector>

#include "eval/evaluate.h"
#include "eval/messages.h"
#include "eval/value.h"
#include "expr/tree.h"

int dims_equal(const Value *a, const Value *b) {
    for (int i = 0; i < 4; i++)
        if (a->dims[i] != b->dims[i]) return 0;
    return 1;
}

int is_dimensionless(const Value *a) {
    for (int i = 0; i < 4; i++)
        if (a->dims[i] != 0.0) return 0;
    return 1;
}

int check_list_dims(EquationControlBlock *ecb, const Value *reference, ExprNode *node) {
    // Right items before left ones, as the messages have always been attached.
    int bad = 0;
    std::vector<ExprNode *> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        ExprNode *n = pending.back();
        pending.pop_back();
        if (kind_of(n->kind) == NK_LIST) {
            if (n->left_kid) pending.push_back(n->left_kid);
            if (n->right_kid) pending.push_back(n->right_kid);
        } else if (!(n->value && dims_equal(n->value, reference))) {
            attach_error(ecb, n, MSG_INCOMPATIBLE_UNITS);
            bad++;
        }
    }
    return bad;
}

static Value *with_dims(const double dims[4]) {
    Value *v = value_new();
    if (v) memcpy(v->dims, dims, sizeof v->dims);
    return v;
}

static Value *scaled(const Value *a, double p) {
    double d[4];
    for (int i = 0; i < 4; i++)
        d[i] = a->dims[i] * p;
    return with_dims(d);
}

static bool has_param_ref(const ExprNode *tree) {
    std::vector<const ExprNode *> pending;
    if (tree) pending.push_back(tree);
    while (!pending.empty()) {
        const ExprNode *n = pending.back();
        pending.pop_back();
        if (kind_of(n->kind) == NK_LEAF) {
            if (n->value && value_is_param_ref(n->value)) return true;
            continue;
        }
        if (ExprNode *l = left_of(n)) pending.push_back(l);
        if (ExprNode *r = right_of(n)) pending.push_back(r);
    }
    return false;
}

// Detaches the value a failed probe left on a computed exponent node; the
// dimension pass then releases it with the other operand values.
static void drop_probe(ExprNode *x) {
    if (kind_of(x->kind) != NK_LEAF) x->value = nullptr;
}

// Computes the exponent node x (whose dimension value is b) now. 0 and *p on
// success; 1 after a message on the power node.
static int probe_exponent(EquationControlBlock *ecb, ExprNode *power, ExprNode *x, Value *b,
                          double *p) {
    bool leaf = kind_of(x->kind) == NK_LEAF;
    // A range variable has no single value yet, and a parameter none at all.
    if ((leaf && value_is_range(b)) || has_param_ref(x)) {
        attach_error(ecb, power, MSG_INDETERMINATE);
        return 1;
    }
    if (!leaf) x->value = b; // the number lands in the exponent's own value
    eval_state.dim_probe = 1;
    value_state.dimension_probe = 1;
    int failed = value_pass(ecb, x);
    eval_state.dim_probe = 0;
    value_state.dimension_probe = 0;
    if (failed) {
        attach_error(ecb, power, MSG_INDETERMINATE);
        drop_probe(x);
        return 1;
    }
    if (!b->rf || (b->imf && b->ip != 0.0)) {
        attach_error(ecb, power, MSG_NONREAL_POWER);
        drop_probe(x);
        return 1;
    }
    *p = b->rp;
    return 0;
}

Value *power_rule(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b, int is_sqrt) {
    if (is_sqrt) return b ? scaled(b, 0.5) : nullptr;
    if (!a || !b) return nullptr;
    if (!is_dimensionless(b)) {
        attach_error(ecb, node->right_kid, MSG_MUST_BE_DIMENSIONLESS);
        return nullptr;
    }
    if (is_dimensionless(a)) return value_new();
    double p = 0;
    if (probe_exponent(ecb, node, node->right_kid, b, &p)) return nullptr;
    return scaled(a, p);
}

Value *unit_rule(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b) {
    uint16_t k = kind_of(node->kind);
    if (k == NK_SQRT) return power_rule(ecb, node, nullptr, b, 1);
    if (k == NK_POWER) return power_rule(ecb, node, a, b, 0);
    if (k == NK_FACTORIAL) {
        if (!a) return nullptr;
        if (!is_dimensionless(a)) {
            attach_error(ecb, node, MSG_MUST_BE_DIMENSIONLESS);
            return nullptr;
        }
        return value_new();
    }
    if (!a || !b) return nullptr;
    double d[4];
    switch (k) {
    case NK_ADD:
    case NK_SUBTRACT:
        if (!dims_equal(a, b)) {
            attach_error(ecb, node, MSG_INCOMPATIBLE_UNITS);
            return nullptr;
        }
        return with_dims(a->dims);
    case NK_MULTIPLY:
        for (int i = 0; i < 4; i++)
            d[i] = a->dims[i] + b->dims[i];
        return with_dims(d);
    case NK_DIVIDE:
        for (int i = 0; i < 4; i++)
            d[i] = a->dims[i] - b->dims[i];
        return with_dims(d);
    default: return nullptr;
    }
}
