// Evaluation of one equation. The dimension pass walks the tree after every
// change anywhere above the equation: it resolves names by position, reads
// constants, checks operator contexts and dimensions and notices, through the
// stamps that definitions give their values, whether any input changed. Only
// then does the value pass compute numbers on the fixed value stack, once for
// every combination of the range variables the equation uses.
//
// Ownership rules kept here: a name leaf that resolves to a definition's value
// holds it with value_ref and keeps its stamp in param1 (so node_free only lets
// go of it); every other leaf value (a constant, a built-in, a parameter
// reference) belongs to the leaf. Operator nodes own their cached values.
#include "eval/evaluate.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "aids/diagnostics.h"
#include "eval/calc_control.h"
#include "eval/complex.h"
#include "eval/flat_sum.h"
#include "eval/messages.h"
#include "eval/name_index.h"
#include "eval/nodes.h"
#include "eval/numbers.h"
#include "eval/plot_hooks.h"
#include "eval/ranges.h"
#include "eval/units.h"
#include "eval/value.h"
#include "expr/node_kinds.h"
#include "expr/walk_stack.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

EvalState eval_state;

void eval_reset() {
    // A value pass that was left and never came back (the run ended inside
    // it) still holds its top node's value; no tree does.
    if (eval_state.saved_top_value) value_release(eval_state.saved_top_value);
    eval_state = EvalState{};
    flat_reset();
    name_index_reset();
}

static uint16_t kind(const ExprNode *n) {
    return kind_of(n->kind);
}
static bool is_leaf(const ExprNode *n) {
    return n && kind(n) == NK_LEAF;
}

// Frees a subtree the evaluator replaces. The editor's cursor may stand on a
// node of it; the editor is told (tree_watch) so it never names a freed node. The
// same holds for the error annotations above the equation's top: each points
// at the node in error without owning it, and an evaluation that fails can
// have flagged nodes inside an old result display it then throws away.
static void free_replaced(ExprNode *old, ExprNode *replacement) {
    if (!old) return;
    retarget_annotations(old, replacement);
    if (tree_watch.replacing) tree_watch.replacing(old, replacement);
    tree_free(old);
}

static Value *copy_of(const Value *src) {
    Value *v = value_new();
    if (v && src) value_copy(v, src);
    if (v) v->id = 0;
    return v;
}

// ---------------------------------------------------------------- annotations

namespace {
// The nodes traced (eval_state.traced) belong to one evaluation.
struct TracedWhileEvaluating {
    explicit TracedWhileEvaluating(const EquationControlBlock *ecb) {
        eval_state.traced.nodes.clear();
        eval_state.traced.ecb = ecb;
    }
    ~TracedWhileEvaluating() {
        eval_state.traced.nodes.clear();
        eval_state.traced.ecb = nullptr;
    }
};
} // namespace

void attach_error(EquationControlBlock *ecb, ExprNode *node, const char *message) {
    if (!ecb || !ecb->root || !node) return;
    ExprNode *root = ecb->root;
    // The node must belong to this equation: a fault inside the body of a
    // function defined elsewhere is reported at the call instead.
    auto &traced = eval_state.traced;
    bool tracing = traced.ecb == ecb;
    traced.path.clear();
    ExprNode *p = node;
    while (p->parent && p->parent != root) {
        if (tracing && traced.nodes.count(p)) {
            p = root->right_kid;
            break;
        }
        // Annotations may be removed while the evaluation goes on.
        if (tracing && !is_annotation(p)) traced.path.push_back(p);
        p = p->parent;
    }
    if (p == root) p = root->right_kid; // an error on the root itself: on the expression
    bool below_root = p && p->parent == root;
    if (tracing && below_root) traced.nodes.insert(traced.path.begin(), traced.path.end());
    if (!below_root) return;
    ExprNode *ann = node_new(NK_ERROR);
    if (!ann) return;
    size_t len = strlen(message);
    ann->text = static_cast<char *>(buy(uint32_t(len + 1)));
    if (ann->text) {
        memcpy(ann->text, message, len + 1);
        ann->text_cap = uint16_t(len + 1);
    }
    ann->left_kid = node;
    ann->right_kid = p;
    p->parent = ann;
    root->right_kid = ann;
    ann->parent = root;
    for (ExprNode *older = ann->right_kid; is_annotation(older); older = older->right_kid) {
        if (older->text && ann->text && strcmp(older->text, ann->text) == 0) {
            ann->kind = NK_ERROR_DUP;
            break;
        }
    }
}

void remove_errors(EquationControlBlock *ecb) {
    if (!ecb || !ecb->root) return;
    ExprNode *root = ecb->root;
    while (is_annotation(root->right_kid)) {
        ExprNode *ann = root->right_kid;
        root->right_kid = ann->right_kid;
        if (root->right_kid) root->right_kid->parent = root;
        if (tree_watch.removing_annotation) tree_watch.removing_annotation(ann, root->right_kid);
        ann->left_kid = nullptr; // a reference, not an operand
        node_free(ann);
    }
}

int has_errors(EquationControlBlock *ecb) {
    return ecb && ecb->root && is_annotation(ecb->root->right_kid);
}

// ---------------------------------------------------------------- names

void clear_caches(ExprNode *node) {
    tree_walk(
        node, [](ExprNode *) {},
        [](ExprNode *n) {
            if (kind(n) != NK_LEAF && n->value) {
                value_release(n->value);
                n->value = nullptr;
            }
        });
}

static bool starts_constant(const char *t) {
    return (t[0] >= '0' && t[0] <= '9') || t[0] == '.';
}

int is_proper_name(ExprNode *node) {
    return node && node->text && node->text[0] && !starts_constant(node->text);
}

// The items of a parameter list in their order, left to right (a list of a
// thousand names is as deep as it is long).
template <class Item> static ExprNode *each_list_item(ExprNode *list, Item &&item) {
    std::vector<ExprNode *> pending{list};
    while (!pending.empty()) {
        ExprNode *n = pending.back();
        pending.pop_back();
        if (n && kind(n) == NK_LIST) {
            pending.push_back(n->right_kid);
            pending.push_back(n->left_kid);
        } else if (item(n)) {
            return n;
        }
    }
    return nullptr;
}

ExprNode *check_param_list(ExprNode *node) {
    return each_list_item(node, [](ExprNode *n) { return !(is_leaf(n) && is_proper_name(n)); });
}

int param_position(const char *text, ExprNode *list) {
    eval_state.param_counter = 0;
    int found = 0;
    each_list_item(list, [&](ExprNode *n) {
        if (!n) return false;
        eval_state.param_counter++;
        if (n->text && strcmp(n->text, text) == 0) found = eval_state.param_counter;
        return found != 0;
    });
    return found;
}

static EquationControlBlock *equation_at(const Region *r) {
    return (r && r->kind == KIND_EQN) ? static_cast<EquationControlBlock *>(r->body) : nullptr;
}

const char *region_defined_name(const Region *r) {
    const EquationControlBlock *e = equation_at(r);
    return e && e->def && e->def->text ? e->def->text : nullptr;
}

void note_definition(EquationControlBlock *ecb) {
    Region *r = eval_state.region;
    if (r && r->body == ecb && ecb->def) name_index_note(r, ecb->def->text);
}

static bool defines(const EquationControlBlock *e, const char *text) {
    return e->def && e->def->value && e->def->text && strcmp(e->def->text, text) == 0;
}

static Value *constant_value(double x) {
    Value *v = value_new();
    if (!v) return nullptr;
    v->rf = 1;
    v->rp = x;
    return v;
}

// The tests of the walk: a definition above counts unless only global ones
// are looked for; one at or below the start only when it is global or an
// element definition.
static bool found_above(Region *r, const char *text, int global_only) {
    EquationControlBlock *e = equation_at(r);
    if (!e || !defines(e, text)) return false;
    ExprNode *t = expression_top(e);
    return !global_only || (t && t->kind == NK_GLOBAL_DEFINE);
}

static bool found_below(Region *r, const char *text) {
    EquationControlBlock *e = equation_at(r);
    if (!e || !defines(e, text)) return false;
    ExprNode *t = expression_top(e);
    if (!t) return false;
    bool element = (t->kind & HAS_LEFT) && t->left_kid && kind(t->left_kid) == NK_SUBSCRIPT;
    return t->kind == NK_GLOBAL_DEFINE || element;
}

Region *find_definition(Region *start, const char *text, int global_only, int use_index) {
    NameCandidates c;
    if (use_index && name_index_find(start, text, &c)) {
        for (int k = c.at - 1; k >= 0; k--)
            if (found_above(c.regions[k], text, global_only)) return c.regions[k];
        if (!global_only)
            for (int k = c.at; k < c.count; k++)
                if (found_below(c.regions[k], text)) return c.regions[k];
        return nullptr;
    }
    for (Region *r = start ? start->prev : nullptr; r; r = r->prev)
        if (found_above(r, text, global_only)) return r;
    if (!global_only)
        for (Region *r = start; r; r = r->next)
            if (found_below(r, text)) return r;
    return nullptr;
}

int name_index_verify() {
    int mismatches = 0;
    for (int d = 0; d < 2; d++) {
        std::vector<std::string> names = {"sin", "e", "\xE3", "no such name"};
        for (Region *r = region_state.documents[d].first; r; r = r->next)
            if (const char *n = region_defined_name(r)) names.push_back(n);
        for (Region *s = region_state.documents[d].first; s; s = s->next)
            for (const std::string &n : names)
                for (int g = 0; g < 2; g++)
                    if (find_definition(s, n.c_str(), g, 1) != find_definition(s, n.c_str(), g, 0))
                        mismatches++;
    }
    return mismatches;
}

Value *lookup_name(Region *start, const char *text, int global_only) {
    if (Region *r = find_definition(start, text, global_only, 1)) return equation_at(r)->def->value;
    if (int n = builtin_number(text)) {
        Value *v = value_new();
        if (!v) return nullptr;
        v->body = BUILTIN_BODY;
        v->function_number = uint16_t(n);
        return v;
    }
    const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
    if (strcmp(text, "e") == 0) return constant_value(2.718281828459045);
    if (u[0] == 227 && u[1] == 0) return constant_value(3.141592653589793);
    if (u[0] == 236 && u[1] == 0) return constant_value(1.7976931348623157e308);
    return nullptr;
}

// Lets a leaf go of its value: another definition's record is only
// unreferenced, a record of the leaf's own is freed. The own record may be a
// definition's (an element definition's array, when a definition of the same
// name above now takes its place), which a plain release would keep.
static void leaf_drop_value(ExprNode *leaf) {
    if (!leaf->value) return;
    if (leaf->param1 != 0)
        value_unref(leaf->value);
    else
        value_free_definition(leaf->value);
    leaf->value = nullptr;
    leaf->param1 = 0;
}

static bool is_left_of(const ExprNode *child, uint16_t parent_kind) {
    const ExprNode *p = child->parent;
    return p && kind(p) == parent_kind && (p->kind & HAS_LEFT) && p->left_kid == child;
}

// Whether node is the equation's top, with only annotations above it.
static bool is_top(const ExprNode *node) {
    const ExprNode *p = node->parent;
    while (is_annotation(p))
        p = p->parent;
    return p && kind(p) == NK_ROOT;
}

// The array of an element definition A[i := ... The definition must be the
// equation's top: one nested in an expression defines nothing, and taking its
// name as a new array would give the equation a second array for `def`.
static bool is_defined_array(const ExprNode *leaf) {
    if (!is_left_of(leaf, NK_SUBSCRIPT)) return false;
    const ExprNode *sub = leaf->parent;
    const ExprNode *d = sub->parent;
    return d && (kind(d) == NK_DEFINE || kind(d) == NK_GLOBAL_DEFINE) && d->left_kid == sub &&
           is_top(d);
}

static Value *eval_name(EquationControlBlock *ecb, ExprNode *leaf) {
    if (eval_state.defining_params) {
        if (int k = param_position(leaf->text, eval_state.defining_params)) {
            leaf_drop_value(leaf);
            Value *v = value_new();
            if (!v) return nullptr;
            v->function_number = uint16_t(k);
            leaf->value = v;
            return v;
        }
    }
    Value *v = lookup_name(eval_state.region, leaf->text, eval_state.global_only);
    if (!v) {
        if (!is_defined_array(leaf)) {
            leaf_drop_value(leaf); // never keep a record the name no longer stands for
            attach_error(ecb, leaf, MSG_UNDEFINED);
            return nullptr;
        }
        // First element definition of a new array: the leaf owns the array.
        if (!leaf->value || !value_is_array(leaf->value) || leaf->param1 != 0) {
            leaf_drop_value(leaf);
            leaf->value = new_array();
            if (!leaf->value) return nullptr;
            if (diagnostic_level() != 0) printf("new array %s\n", leaf->text);
        }
        ecb->def = leaf;
        note_definition(ecb);
        return leaf->value;
    }
    bool own_array = leaf == ecb->def && v == leaf->value && leaf->param1 == 0;
    if (v != leaf->value && v->id != 0 && v->refs == UINT32_MAX) {
        // A definition counts the names holding it in 32 bits, more leaves
        // than the largest budget holds; one more is still refused, never
        // wrapped around to a count that would free it early.
        leaf_drop_value(leaf);
        attach_error(ecb, leaf, MSG_TOO_MANY_USES);
        return nullptr;
    }
    if (v != leaf->value) {
        leaf_drop_value(leaf);
        leaf->value = v;
        if (v->id != 0) value_ref(v);
    }
    if (v->id != 0 && !own_array && leaf->param1 != v->id) {
        eval_state.needs_recompute++;
        leaf->param1 = v->id;
    }
    if (value_is_array(v) && !is_left_of(leaf, NK_SUBSCRIPT)) {
        attach_error(ecb, leaf, MSG_ARRAY_NEEDS_INDEX);
        return nullptr;
    }
    if (value_is_function(v) && !is_left_of(leaf, NK_APPLY)) {
        attach_error(ecb, leaf, MSG_FUNCTION_NEEDS_ARGUMENT);
        return nullptr;
    }
    if (value_is_range(v)) register_range(v);
    return v;
}

// A constant is read once and its record kept with the leaf, so a
// recalculation that only something above brought about reads no digits: the
// editor drops the record whenever the leaf's text changes. Kept only for an
// operand of arithmetic, whose rules read the record and never write it (a
// constant that is itself the expression or a definition's right side is
// where results are written, and is read afresh).
static bool kept_constant(const ExprNode *leaf) {
    const Value *v = leaf->value;
    if (!v || leaf->param1 != 0 || v->released || v->stat != 0 || v->id != 0 || v->body ||
        v->function_number != 0 || v->rows != 0 || v->range_step != 0.0 || !leaf->parent)
        return false;
    switch (node_kind(leaf->parent->kind).operation) {
    case OPERATE_ARITHMETIC:
    case OPERATE_POWER:
    case OPERATE_NEGATE: return true;
    default: return false;
    }
}

Value *eval_leaf(EquationControlBlock *ecb, ExprNode *leaf) {
    if (!leaf->text || !leaf->text[0]) {
        attach_error(ecb, leaf, MSG_MISSING_OPERAND);
        return nullptr;
    }
    if (starts_constant(leaf->text)) {
        if (kept_constant(leaf)) return leaf->value;
        leaf_drop_value(leaf);
        leaf->value = read_constant(ecb, leaf);
        return leaf->value;
    }
    return eval_name(ecb, leaf);
}

// ---------------------------------------------------------------- dimension pass

static bool is_closed_paren(const ExprNode *n) {
    return n && n->kind == PAREN_CLOSED_WORD;
}

static Value *apply_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b) {
    if (!a || !b) return nullptr;
    ExprNode *group = node->right_kid;
    if (!is_leaf(node->left_kid) || !is_closed_paren(group)) {
        attach_error(ecb, node, MSG_MISSING_OPERATOR);
        return nullptr;
    }
    if (!value_is_function(a)) {
        attach_error(ecb, node, MSG_NOT_A_FUNCTION);
        return nullptr;
    }
    ExprNode *g = group->right_kid;
    bool list = g && kind(g) == NK_LIST;
    switch (value_is_builtin(a) ? a->function_number : 0) {
    case 0: return copy_of(b);
    case FN_RE:
    case FN_IM:
    case FN_STEP:
    case FN_RND:
        if (list) break;
        return copy_of(b);
    case FN_UNTIL:
        if (!list || kind(g->left_kid) == NK_LIST || kind(g->right_kid) == NK_LIST) break;
        return copy_of(g->right_kid->value);
    default:
        if (list) break;
        if (!is_dimensionless(b)) {
            attach_error(ecb, group, MSG_MUST_BE_DIMENSIONLESS);
            return nullptr;
        }
        return value_new();
    }
    attach_error(ecb, group, MSG_TOO_MANY_ARGUMENTS);
    return nullptr;
}

// An element definition A[i := v: the whole array takes v's dimensions.
static Value *element_define_dimension(EquationControlBlock *ecb, ExprNode *node, Value *a,
                                       Value *b) {
    ExprNode *sub = node->left_kid;
    if (!sub || kind(sub) != NK_SUBSCRIPT) {
        attach_error(ecb, sub ? sub : node, MSG_CANNOT_DEFINE);
        return nullptr;
    }
    if (!a || !b) return nullptr;
    ExprNode *name = sub->left_kid;
    if (is_leaf(name) && name->value) memcpy(name->value->dims, b->dims, sizeof b->dims);
    return value_new();
}

static Value *plot_dimension(EquationControlBlock *ecb, ExprNode *node) {
    if (plot_hooks.check_units) return plot_hooks.check_units(ecb, node);
    return value_new();
}

static Value *node_rule(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b) {
    switch (node_kind(node->kind).dimension) {
    case DIM_PLACEHOLDER:
        if (node->parent && kind(node->parent) != NK_ROOT)
            attach_error(ecb, node, MSG_MISSING_OPERAND);
        return nullptr;
    case DIM_LEAF: return eval_leaf(ecb, node);
    case DIM_OPERAND: return b ? copy_of(b) : nullptr;
    case DIM_UNITS: return unit_rule(ecb, node, a, b);
    case DIM_SUM: return sum_dimension(ecb, node, a, b);
    case DIM_ELEMENT_DEFINE: return element_define_dimension(ecb, node, a, b);
    case DIM_SUBSCRIPT: {
        // The subscript's value is only a carrier of the array's dimensions: a
        // copy, so that no operator node ever points at a definition's record.
        Value *r = subscript_dimension(ecb, node, a, b);
        return r ? copy_of(r) : nullptr;
    }
    case DIM_RANGE: return range_dimension(ecb, node, a, b);
    case DIM_LIST: return list_dimension(ecb, node, a, b);
    case DIM_PAIR: return (a && b) ? value_new() : nullptr;
    case DIM_PLOT: return (a && b) ? plot_dimension(ecb, node) : nullptr;
    case DIM_APPLY: return apply_dimension(ecb, node, a, b);
    case DIM_SYNTAX: break;
    }
    attach_error(ecb, node, MSG_SYNTAX);
    return nullptr;
}

// Whether an operand's value stays in the operand node after its parent's rule.
static bool keeps_operands(const ExprNode *node) {
    return node_kind(node->kind).flags & KEEPS_OPERAND_VALUES;
}

static void settle_operand(ExprNode *parent, ExprNode *child, Value *v) {
    if (!child || !v || kind(child) == NK_LEAF) return;
    if (child->value == v) return; // attached by the rule (an exponent probe)
    if (keeps_operands(parent)) {
        child->value = v;
        return;
    }
    value_release(v);
}

// The rule of one node once both operands are through (a and b their values).
static Value *dimension_of(EquationControlBlock *ecb, ExprNode *node, Value *a, Value *b) {
    if (kind(node) != NK_LEAF && node->value) {
        value_release(node->value);
        node->value = nullptr;
    }
    Value *result = node_rule(ecb, node, a, b);
    settle_operand(node, left_of(node), a);
    settle_operand(node, right_of(node), b);
    return result;
}

// Operands first, left then right, then the node; on a stack of its own.
Value *dimension_pass(EquationControlBlock *ecb, ExprNode *node) {
    if (!node) return nullptr;
    struct Frame {
        ExprNode *n;
        int stage; // 0 entering, 1 left done, 2 right done
        Value *a;
    };
    std::vector<Frame> frames{{node, 0, nullptr}};
    Value *done = nullptr; // the value of the node finished last
    while (!frames.empty()) {
        Frame &f = frames.back();
        if (f.stage == 0) {
            f.stage = 1;
            done = nullptr;
            if (ExprNode *l = left_of(f.n)) {
                frames.push_back({l, 0, nullptr});
                continue;
            }
        }
        if (f.stage == 1) {
            f.a = done;
            f.stage = 2;
            done = nullptr;
            if (ExprNode *r = right_of(f.n)) {
                frames.push_back({r, 0, nullptr});
                continue;
            }
        }
        done = dimension_of(ecb, f.n, f.a, done);
        frames.pop_back();
    }
    return done;
}

// ---------------------------------------------------------------- value pass

// Whether node hangs under this equation's root (a function body defined
// elsewhere does not: its faults are reported at the call).
static bool in_tree(const EquationControlBlock *ecb, const ExprNode *node) {
    const ExprNode *n = node;
    while (n && n->parent)
        n = n->parent;
    return n && n == ecb->root;
}

static void attach_faults(EquationControlBlock *ecb, ExprNode *node) {
    ValueState &s = value_state;
    if (s.stack_fault && !eval_state.fault_reported && in_tree(ecb, node)) {
        eval_state.fault_reported = 1;
        attach_error(ecb, node,
                     s.stack_fault == FAULT_CALLS_TOO_DEEP ? MSG_TOO_DEEP : MSG_TOO_COMPLEX);
    }
    if (s.math_error) {
        s.error_count++;
        if (const char *m = math_error_message(s.math_error)) attach_error(ecb, node, m);
        s.math_error = 0;
    }
}

// The messages of a stack refusal or a math fault at node, once the node's
// operation is done; most operations leave neither.
static inline void report_faults(EquationControlBlock *ecb, ExprNode *node) {
    if (value_state.stack_fault || value_state.math_error) attach_faults(ecb, node);
}

// Entries the operation at node needs below the top; fewer means the tree
// reached the value pass in a shape the dimension pass should have refused.
static bool have_entries(EquationControlBlock *ecb, ExprNode *node, int n) {
    if (value_state.stack_count >= n) return true;
    value_state.error_count++;
    attach_error(ecb, node, MSG_MISSING_OPERAND);
    return false;
}

static void binary_op(EquationControlBlock *ecb, ExprNode *node) {
    if (!have_entries(ecb, node, 2)) return;
    int k = --value_state.stack_count;
    switch (kind(node)) {
    case NK_ADD: op_add(k); break;
    case NK_SUBTRACT: op_subtract(k); break;
    case NK_MULTIPLY: op_multiply(k); break;
    default: op_divide(k); break;
    }
}

static void power_op(EquationControlBlock *ecb, ExprNode *node) {
    if (!have_entries(ecb, node, 2)) return;
    int b = --value_state.stack_count - 1; // the base; the exponent is above it
    if (is_zero_entry(b)) return;          // any power of zero is zero
    op_power(b);
}

// A call of a user function: the arguments are on the stack from `base` up.
static int call_user_function(EquationControlBlock *ecb, ExprNode *node, Value *fn, int base) {
    if (!push_frame(base)) return 0;
    ExprNode *body = fn->body;
    clear_caches(body);
    int flag = eval_node(ecb, body);
    if (value_state.error_count != 0) {
        attach_error(ecb, node->left_kid, MSG_ERROR_IN_FUNCTION);
        pop_frame();
        return flag;
    }
    if (value_state.stack_count <= base) {
        value_state.error_count++;
        attach_error(ecb, node->left_kid, MSG_ERROR_IN_FUNCTION);
    } else {
        copy_entry(value_state.stack_count - 1, base);
        value_state.stack_count = uint16_t(base + 1);
    }
    pop_frame();
    return flag;
}

// An application; returns 1 when its number must not be cached (a body that
// depends on a range variable, or "rnd").
static int apply_op(EquationControlBlock *ecb, ExprNode *node, int base) {
    Value *fn = node->left_kid ? node->left_kid->value : nullptr;
    if (!value_is_live(fn) || !value_is_function(fn)) {
        value_state.error_count++;
        attach_error(ecb, node, MSG_NOT_A_FUNCTION);
        return 0;
    }
    if (!value_is_builtin(fn)) return call_user_function(ecb, node, fn, base);
    int n = fn->function_number;
    if (n == FN_UNTIL) {
        if (!have_entries(ecb, node, base + 2)) return 0;
        int k = value_state.stack_count - 1;
        if (fn_until(k)) eval_state.stop_iteration = 1;
        value_state.stack_count--;
        return 0;
    }
    if (!have_entries(ecb, node, base + 1)) return 0;
    apply_builtin(n, value_state.stack_count - 1);
    return n == FN_RND ? 1 : 0;
}

static inline __attribute__((always_inline)) void leaf_op(EquationControlBlock *ecb, ExprNode *node,
                                                          int *own) {
    Value *v = node->value;
    if (!v) {
        value_state.error_count++;
        attach_error(ecb, node, MSG_MISSING_OPERAND);
        return;
    }
    if (value_is_function(v)) return; // the application does the work
    if (value_is_array(v)) {
        if (stack_room(1)) push_array_ref(v);
        return;
    }
    *own = push_value(v);
}

// A leaf's operation: it has no operands, so nothing to cache.
static inline int leaf_operate(EquationControlBlock *ecb, ExprNode *node) {
    int own = 0;
    value_state.math_error = 0;
    leaf_op(ecb, node, &own);
    report_faults(ecb, node);
    return own;
}

// Caches the entry of each range-invariant operand in the operand itself, so
// the next term of a summation pushes it instead of recomputing it.
static void cache_operands(ExprNode *node, ExprNode *l, int lf, ExprNode *r, int rf) {
    // The target of an element definition leaves two entries (array and
    // index) and must be evaluated afresh every time.
    if (kind(node) == NK_DEFINE || kind(node) == NK_GLOBAL_DEFINE) l = nullptr;
    (void)node;
    int top = value_state.stack_count - 1;
    auto cache = [](ExprNode *n, int entry) {
        if (entry < 0) return;
        Value *v = value_new();
        if (!v) return;
        const StackEntry &e = value_state.value_stack[entry];
        v->rf = e.rf;
        v->rp = e.re;
        v->imf = e.imf;
        v->ip = e.im;
        n->value = v;
        eval_state.caches_made++;
    };
    // An operand that depends on a range variable, or already has a value (a
    // leaf, or a cache), is left as it is.
    if (l && !lf && !l->value) cache(l, r ? top - 1 : top);
    if (r && !rf && !r->value) cache(r, top);
}

// The operation of one node once its operands are on the stack (lf and rf:
// whether they depend on a range variable).
static int operate(EquationControlBlock *ecb, ExprNode *node, int lf, int rf, int base) {
    ValueState &s = value_state;
    uint16_t k = kind(node);
    if (k == NK_LEAF) return leaf_operate(ecb, node);
    ExprNode *l = left_of(node), *r = right_of(node);
    int own = 0;
    if ((lf || rf) && k != NK_LIST && k != NK_PLOT_PAIR) cache_operands(node, l, lf, r, rf);
    s.math_error = 0;
    switch (node_kind(node->kind).operation) {
    case OPERATE_NONE: break;
    case OPERATE_LEAF: leaf_op(ecb, node, &own); break;
    case OPERATE_ARITHMETIC: binary_op(ecb, node); break;
    case OPERATE_NEGATE:
        if (have_entries(ecb, node, 1)) op_negate(s.stack_count - 1);
        break;
    case OPERATE_SQRT:
        if (!have_entries(ecb, node, 1)) break;
        push_real(0.5);
        if (!s.error_count) power_op(ecb, node);
        break;
    case OPERATE_POWER: power_op(ecb, node); break;
    case OPERATE_ABS:
        if (have_entries(ecb, node, 1)) op_abs(s.stack_count - 1);
        break;
    case OPERATE_FACTORIAL:
        if (have_entries(ecb, node, 1)) op_factorial(s.stack_count - 1);
        break;
    case OPERATE_ELEMENT_READ: element_read(ecb, node); break;
    case OPERATE_ELEMENT_ASSIGN: element_assign(ecb, node); break;
    case OPERATE_APPLY: own = apply_op(ecb, node, base); break;
    case OPERATE_PLOT_SAMPLE:
        if (!have_entries(ecb, node, 1)) break;
        s.stack_count--;
        if (plot_hooks.add_sample) plot_hooks.add_sample(node, s.stack_count);
        break;
    }
    report_faults(ecb, node);
    return (lf || rf || own) ? 1 : 0;
}

// The operands of a node, left then right, then its operation; a sum, or a
// node whose number is cached, at once. It stops at the first error. The
// walk keeps its own stack, so an equation's depth costs no call stack (a
// call of a user function or a summation runs a walk of its own).
int eval_node(EquationControlBlock *ecb, ExprNode *node) {
    ValueState &s = value_state;
    struct Frame {
        ExprNode *n;
        int stage; // 0 entering, 1 left done, 2 right done
        int lf, base;
    };
    WalkStack<Frame> frames;
    frames.push_back({node, 0, 0, 0});
    int done = 0; // the flag of the node finished last
    // An operand is walked next, with no error so far; a leaf, which has no
    // operands and whose value is never a cache, is done at once.
    auto descend = [&](ExprNode * operand) __attribute__((always_inline)) {
        if (kind(operand) == NK_LEAF)
            done = leaf_operate(ecb, operand);
        else
            frames.push_back({operand, 0, 0, 0});
    };
    while (!frames.empty()) {
        Frame &f = frames.back();
        ExprNode *n = f.n;
        uint16_t k = kind(n);
        if (f.stage == 0) {
            if (s.error_count != 0) {
                done = 0;
                frames.pop_back();
                continue;
            }
            if (k == NK_SUM) {
                summation(ecb, n);
                report_faults(ecb, n);
                done = 1;
                frames.pop_back();
                continue;
            }
            if (n->value && k != NK_LEAF) {
                done = push_value(n->value);
                report_faults(ecb, n);
                frames.pop_back();
                continue;
            }
            f.base = s.stack_count;
            f.stage = 1;
            done = 0;
            if (ExprNode *l = left_of(n)) {
                descend(l);
                continue;
            }
        } else if (f.stage == 1 && s.error_count) {
            done = 1;
            frames.pop_back();
            continue;
        }
        if (f.stage == 1) {
            f.lf = done;
            f.stage = 2;
            if ((k == NK_MULTIPLY || k == NK_DIVIDE) && s.stack_count > 0 &&
                is_zero_entry(s.stack_count - 1)) {
                if (ExprNode *r = right_of(n)) unregister_sums(r);
                done = f.lf;
                frames.pop_back();
                continue;
            }
            if (k == NK_APPLY) f.base = s.stack_count; // arguments start here
            done = 0;
            if (ExprNode *r = right_of(n)) {
                descend(r);
                continue;
            }
        } else if (s.error_count) {
            done = 1;
            frames.pop_back();
            continue;
        }
        done = operate(ecb, n, f.lf, done, f.base);
        frames.pop_back();
    }
    return done;
}

// The value pass; `clean` when the tree holds no operand cache (the previous
// pass over it made none), so the walk that clears them is left out.
static int value_pass_over(EquationControlBlock *ecb, ExprNode *node, bool clean) {
    if (kind(node) == NK_LEAF)
        return (node->value && value_is_range(node->value) && eval_state.dim_probe) ? 1 : 0;
    value_stack_reset();
    eval_state.fault_reported = 0;
    eval_state.saved_top_value = node->value;
    node->value = nullptr;
    if (!clean) clear_caches(node);
    eval_node(ecb, node);
    node->value = eval_state.saved_top_value;
    eval_state.saved_top_value = nullptr;
    if (value_state.error_count != 0) return 1;
    switch (node->kind) {
    case NK_RANGE: return build_range(ecb, node) ? 1 : 0;
    case NK_DEFINE:
    case NK_GLOBAL_DEFINE:
        if (node->value) value_release(node->value);
        node->value = nullptr;
        return 0;
    case NK_PLOT: return 0;
    default: break;
    }
    if (!node->value || value_state.stack_count == 0) {
        attach_error(ecb, node, MSG_MISSING_OPERAND);
        return 1;
    }
    pop_into_value(node->value);
    // A number that overflowed or is not a number is an error, never digits.
    if (int fault = value_display_fault(node->value)) {
        attach_error(ecb, node, math_error_message(fault));
        return 1;
    }
    return 0;
}

int value_pass(EquationControlBlock *ecb, ExprNode *node) {
    return value_pass_over(ecb, node, false);
}

// ---------------------------------------------------------------- equations

struct Parts {
    ExprNode *top;     // T
    ExprNode *defined; // L
    ExprNode *expr;    // E
    ExprNode *eval;    // Q
    ExprNode *holder;  // H
    bool function;
    bool element;
};

static int check_defined_side(EquationControlBlock *ecb, Parts &p) {
    ExprNode *l = p.defined;
    if (!l) return 0;
    switch (kind(l)) {
    case NK_SUBSCRIPT:
        if (!is_proper_name(l->left_kid)) {
            attach_error(ecb, l->left_kid ? l->left_kid : l, MSG_NOT_A_NAME);
            return 1;
        }
        p.expr = p.top;
        p.defined = nullptr;
        p.element = true;
        return 0;
    case NK_APPLY: {
        if (!is_leaf(l->left_kid) || !is_proper_name(l->left_kid)) {
            attach_error(ecb, l->left_kid ? l->left_kid : l, MSG_NOT_A_NAME);
            return 1;
        }
        if (!is_closed_paren(l->right_kid)) {
            attach_error(ecb, l->right_kid ? l->right_kid : l, MSG_BAD_PARAMETER_LIST);
            return 1;
        }
        if (ExprNode *bad = check_param_list(l->right_kid->right_kid)) {
            attach_error(ecb, bad, MSG_ERROR_IN_LIST);
            return 1;
        }
        eval_state.defining_params = l->right_kid->right_kid;
        p.function = true;
        return 0;
    }
    case NK_LEAF:
        if (!is_proper_name(l)) {
            attach_error(ecb, l, MSG_NOT_A_NAME);
            return 1;
        }
        return 0;
    default: attach_error(ecb, l, MSG_CANNOT_DEFINE); return 1;
    }
}

// The dimension pass over E; its result becomes E's value unless nothing
// changed, in which case the old numbers stay. 1 = error.
static int run_dimension_pass(EquationControlBlock *ecb, ExprNode *e) {
    if (kind(e) == NK_LEAF) return eval_leaf(ecb, e) ? 0 : 1;
    Value *old = e->value;
    e->value = nullptr;
    Value *r = dimension_pass(ecb, e);
    if (!r) {
        e->value = old;
        return 1;
    }
    if (eval_state.needs_recompute == 0 && old) {
        value_release(r);
        e->value = old;
    } else {
        if (old) value_release(old);
        e->value = r;
    }
    return 0;
}

// A plain definition's new value: E's own record, or a copy when E is a leaf
// (a constant's record or another definition's, which must stay where it is).
static void store_definition(EquationControlBlock *ecb, ExprNode *l, ExprNode *e) {
    Value *v;
    if (kind(e) == NK_LEAF) {
        v = copy_of(e->value);
        if (!v) return;
        if (value_is_range(v)) v->rp = v->range_first;
    } else {
        v = e->value;
        e->value = nullptr;
    }
    if (l->value && l->value != v) {
        if (l->param1 != 0)
            value_unref(l->value);
        else
            value_free_definition(l->value);
    }
    l->value = v;
    l->param1 = 0;
    v->id = new_stamp();
    v->stat = 1;
    ecb->def = l;
    note_definition(ecb);
}

// Runs the value pass once per combination of the range variables. 1 = failed
// (the status and messages are set).
static int repeat_value_pass(EquationControlBlock *ecb, Parts &p) {
    ExprNode *e = p.expr;
    bool plain = p.defined && kind(p.defined) == NK_LEAF;
    progress_begin();
    eval_state.stop_iteration = 0;
    repetition_poll_start();
    int failed = 0;
    // The first pass clears what the dimension pass left. A definition
    // (never a plot, whose samples may hang inside the tree) whose pass made
    // no cache is left as it was for the next one.
    const bool definition = plain || p.element;
    bool clean = false;
    for (;;) {
        if (repetition_poll(ecb, p.top)) {
            failed = 1;
            break;
        }
        if (plain && !e->value && kind(e) != NK_LEAF) {
            // A later repetition of a definition: the previous record went to
            // the name, so this one computes into a fresh record.
            e->value = copy_of(p.defined->value);
            if (!e->value) {
                failed = 1;
                break;
            }
        }
        unsigned long caches_before = eval_state.caches_made;
        if (value_pass_over(ecb, e, clean)) {
            failed = 1;
            break;
        }
        clean = definition && eval_state.caches_made == caches_before;
        if (plain) store_definition(ecb, p.defined, e);
        if (eval_state.stop_iteration || advance_all()) break;
    }
    rewind_ranges();
    progress_end();
    if (failed) {
        ecb->status = ECB_FAILED;
        return 1;
    }
    if (p.element && (kind(e) == NK_DEFINE || kind(e) == NK_GLOBAL_DEFINE)) {
        ExprNode *sub = e->left_kid;
        ExprNode *name = sub ? sub->left_kid : nullptr;
        if (name && name->value) {
            name->value->id = new_stamp();
            if (name->param1 != 0) name->param1 = name->value->id;
        }
    }
    return 0;
}

// Divides the shown value by the units typed behind it.
static int divide_by_units(EquationControlBlock *ecb, ExprNode *h) {
    ExprNode *u = h->right_kid;
    if (!u || kind(u) == NK_EMPTY || !u->value) return 0;
    Value *uv = u->value;
    Value *v = h->value;
    if (uv->imf || !uv->rf || uv->rp == 0.0) {
        attach_error(ecb, h, MSG_ILLEGAL_FACTOR);
        return 1;
    }
    for (int i = 0; i < 4; i++)
        v->dims[i] -= uv->dims[i];
    v->rp /= uv->rp;
    v->ip /= uv->rp;
    if (int fault = value_display_fault(v)) {
        attach_error(ecb, h, math_error_message(fault));
        return 1;
    }
    return 0;
}

// A new result holder: both slots are placeholders, so the tree stays whole
// until the layout puts the value's digits on the left. That can be a while:
// an equation evaluated again as part of the run above another one being
// drawn is only laid out when it is drawn itself.
static ExprNode *new_holder() {
    ExprNode *h = node_new(RESULT_WORD);
    if (!h) return nullptr;
    h->left_kid = placeholder_new();
    h->right_kid = placeholder_new();
    if (!h->left_kid || !h->right_kid) { // memory refused: no holder at all
        tree_free(h);
        return nullptr;
    }
    h->left_kid->parent = h;
    h->right_kid->parent = h;
    return h;
}

static void prepare_result(EquationControlBlock *ecb, Parts &p) {
    ExprNode *q = p.eval;
    ExprNode *h = p.holder;
    if (!h || kind(h) != NK_RESULT) {
        ExprNode *fresh = new_holder();
        if (!fresh) return;
        free_replaced(h, fresh->right_kid);
        h = fresh;
    }
    q->right_kid = h;
    h->parent = q;
    p.holder = h;
    ExprNode *u = h->right_kid;
    if (u && kind(u) != NK_EMPTY) {
        if (kind(u) != NK_LEAF && u->value) {
            value_release(u->value);
            u->value = nullptr;
        }
        Value *uv = dimension_pass(ecb, u);
        if (uv && kind(u) != NK_LEAF) u->value = uv;
        if (!uv || value_pass(ecb, u)) {
            if (h->value) value_release(h->value);
            h->value = nullptr;
            return;
        }
    }
    const Value *src = p.defined && kind(p.defined) == NK_LEAF ? p.defined->value : p.expr->value;
    if (!src || value_is_array(src) || value_is_function(src)) {
        if (h->value) value_release(h->value);
        h->value = nullptr;
        return;
    }
    if (!h->value) h->value = value_new();
    if (!h->value) return;
    value_copy(h->value, src);
    h->value->id = 0;
    if (value_is_range(h->value)) {
        // A range shown by itself shows its current (first) value.
        h->value->range_step = 0.0;
        h->value->imf = 0;
    }
    divide_by_units(ecb, h);
}

static void split_equation(EquationControlBlock *ecb, Parts &p) {
    p = Parts{};
    p.top = expression_top(ecb);
    ExprNode *t = p.top;
    if (t && (t->kind == NK_DEFINE || t->kind == NK_GLOBAL_DEFINE)) {
        if (t->kind == NK_GLOBAL_DEFINE) eval_state.global_only = 1;
        p.defined = t->left_kid;
        p.expr = t->right_kid;
    } else {
        p.expr = t;
    }
    if (p.expr && p.expr->kind == NK_EVALUATE) {
        p.eval = p.expr;
        p.holder = p.expr->right_kid;
        p.expr = p.expr->left_kid;
    }
}

void evaluate_equation(EquationControlBlock *ecb, Region *at) {
    assert(ecb != nullptr);
    eval_state.region = at;
    TracedWhileEvaluating traced_here(ecb);
    uint16_t shows_before = ecb->status & ECB_SHOWS_RESULT;
    eval_state.ecb = ecb;
    eval_state.global_only = 0;
    eval_state.defining_params = nullptr;
    clear_active_ranges();
    eval_state.needs_recompute = equation_evaluated(ecb->status) ? 0 : 1;
    Parts p;
    split_equation(ecb, p);
    int errors = p.expr ? 0 : 1;
    if (!errors) errors += check_defined_side(ecb, p);
    if (!errors) errors += run_dimension_pass(ecb, p.expr);
    eval_state.defining_params = nullptr;
    if (errors) {
        ecb->status = ECB_FAILED;
        ExprNode *h = p.holder;
        ExprNode *ph = h && kind(h) == NK_RESULT && h->left_kid ? placeholder_new() : nullptr;
        if (ph) { // without memory for it the old display stays
            free_replaced(h->left_kid, ph);
            h->left_kid = ph;
            ph->parent = h;
        }
        return;
    }
    if (eval_state.needs_recompute != 0) {
        if (p.function) {
            ExprNode *name = p.defined->left_kid;
            if (!name->value) name->value = value_new();
            if (!name->value) return;
            name->value->stat = 1;
            name->value->id = new_stamp();
            name->value->body = p.expr;
            ecb->def = name;
            note_definition(ecb);
            // Left as it was so that the definition is processed again each
            // time, except that a failure of an earlier try is over.
            if (ecb->status == ECB_FAILED) ecb->status = ECB_CHANGED;
            if (shows_before) ecb->status |= ECB_SHOWS_RESULT;
            return;
        }
        if (repeat_value_pass(ecb, p)) return;
    }
    bool prepared = false;
    if (p.eval) {
        prepare_result(ecb, p);
        prepared = true;
    }
    ecb->status = uint16_t(ECB_EVALUATED | ((shows_before || prepared) ? ECB_SHOWS_RESULT : 0));
}

void eval_forget_definition(EquationControlBlock *ecb) {
    if (!ecb || !ecb->def) return;
    ExprNode *leaf = ecb->def;
    ecb->def = nullptr;
    leaf_drop_value(leaf);
}
