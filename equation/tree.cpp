// Expression nodes and equation control blocks: creation, freeing and copying,
// the key-to-operator table and the name-character test, plus a checker of
// the structural invariants every editing operation must keep.
//
// Records are charged their classic sizes (node 44, block 18); text buffers
// are charged exactly their text_cap, which is always the size allocated.
#include "equation/tree.h"
#include "equation/display_list.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/value.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"
#include <cassert>
#include <cstring>
#include <vector>

EditState edit_state;

void edit_state_reset() {
    memset(&edit_state, 0, sizeof edit_state);
}

ExprNode *node_new(uint16_t kind) {
    ExprNode *n = buy_record<ExprNode>(EXPR_NODE_CHARGE);
    if (n) n->kind = kind;
    return n;
}

ExprNode *placeholder_new() {
    ExprNode *n = node_new(NK_EMPTY);
    if (!n) return nullptr;
    // A placeholder always has its text buffer: typing into it writes there.
    n->text = static_cast<char *>(buy(PLACEHOLDER_CAP));
    if (!n->text) {
        node_free(n);
        return nullptr;
    }
    n->text[0] = ' ';
    n->text_cap = PLACEHOLDER_CAP;
    return n;
}

void node_drop_value(ExprNode *node) {
    if (!node->value) return;
    // A stamped leaf mirrors a definition's value and only lets go of it. A
    // plot keeps its grid settings in param1, so the stamp rule is for leaves.
    bool mirrored = node->param1 != 0 && kind_of(node->kind) == NK_LEAF;
    if (!mirrored)
        value_release(node->value);
    else
        value_unref(node->value);
    node->value = nullptr;
}

void node_free(ExprNode *node) {
    if (!node) return;
    if (node->text) sell(node->text, node->text_cap);
    node_drop_value(node);
    sell(node, EXPR_NODE_CHARGE);
}

// With a stack of its own: a stored equation may be nested thousands deep.
void tree_free(ExprNode *node) {
    if (!node) return;
    std::vector<ExprNode *> pending{node};
    while (!pending.empty()) {
        ExprNode *n = pending.back();
        pending.pop_back();
        if ((n->kind & HAS_LEFT) && n->left_kid) pending.push_back(n->left_kid);
        if ((n->kind & HAS_RIGHT) && n->right_kid) pending.push_back(n->right_kid);
        node_free(n);
    }
}

static bool holds(const ExprNode *tree, const ExprNode *node) {
    for (const ExprNode *n = node; n; n = n->parent)
        if (n == tree) return true;
    return false;
}

void retarget_annotations(const ExprNode *old, ExprNode *replacement) {
    if (!old) return;
    const ExprNode *root = old;
    while (root->parent)
        root = root->parent;
    if (kind_of(root->kind) != NK_ROOT) return;
    for (ExprNode *a = root->right_kid; a; a = a->right_kid) {
        uint16_t k = kind_of(a->kind);
        if (k != NK_ERROR && k != NK_ERROR_DUP) break;
        if (a->left_kid && holds(old, a->left_kid)) a->left_kid = replacement;
    }
}

ExprNode *tree_copy(const ExprNode *node) {
    if (!node) return nullptr;
    ExprNode *c = buy_record<ExprNode>(EXPR_NODE_CHARGE);
    if (!c) return nullptr;
    *c = *node;
    c->value = nullptr;
    c->left_kid = c->right_kid = nullptr;
    c->text = nullptr;
    c->text_cap = 0;
    // A copy is whole or not made: a node without its text or an operand
    // would break the tree it is pasted into.
    bool whole = true;
    if (node->text) {
        size_t len = strlen(node->text);
        c->text = static_cast<char *>(buy(uint32_t(len + 2)));
        if (c->text) {
            memcpy(c->text, node->text, len + 1);
            c->text_cap = uint16_t(len + 2);
        }
        whole = c->text != nullptr;
    }
    if (whole && (node->kind & HAS_RIGHT) && node->right_kid) {
        c->right_kid = tree_copy(node->right_kid);
        if (c->right_kid) c->right_kid->parent = c;
        whole = c->right_kid != nullptr;
    }
    if (whole && (node->kind & HAS_LEFT) && node->left_kid) {
        c->left_kid = tree_copy(node->left_kid);
        if (c->left_kid) c->left_kid->parent = c;
        whole = c->left_kid != nullptr;
    }
    if (!whole) {
        tree_free(c);
        return nullptr;
    }
    return c;
}

EquationControlBlock *ecb_new() {
    EquationControlBlock *e = buy_record<EquationControlBlock>(ECB_CHARGE);
    if (!e) return nullptr;
    e->status = ECB_CHANGED;
    e->root = node_new(ROOT_WORD);
    if (e->root) e->root->right_kid = placeholder_new();
    if (!e->root || !e->root->right_kid) { // memory refused: no equation
        node_free(e->root);
        sell(e, ECB_CHARGE);
        return nullptr;
    }
    e->root->right_kid->parent = e->root;
    reset_changed_equation(e);
    edit_state.edits_pending++;
    return e;
}

// Whether node is one of the nodes tree_free would free with tree (the slots
// an annotation uses only to point are not followed).
static bool tree_holds(const ExprNode *tree, const ExprNode *node) {
    if (!tree) return false;
    if (tree == node) return true;
    return ((tree->kind & HAS_RIGHT) && tree_holds(tree->right_kid, node)) ||
           ((tree->kind & HAS_LEFT) && tree_holds(tree->left_kid, node));
}

// The editor's pointers into an equation that goes away are forgotten with
// it: a region freed without being left first (a load or "clear" over the
// equation being edited) must not leave the cursor on a freed node.
static void forget_editor_pointers(const EquationControlBlock *ecb) {
    EditState &e = edit_state;
    bool current = e.current_ecb == ecb;
    if (current) e.current_ecb = nullptr;
    if (e.cursor_node && (current || tree_holds(ecb->root, e.cursor_node))) e.cursor_node = nullptr;
    if (e.result_under_cursor && (current || tree_holds(ecb->root, e.result_under_cursor)))
        e.result_under_cursor = nullptr;
}

void ecb_free(EquationControlBlock *ecb) {
    if (!ecb) return;
    forget_editor_pointers(ecb);
    // The value of a definition is not released with its leaf (other
    // equations may hold it); let go of it first, or an equation freed with
    // its document would leak it.
    if (ecb->def) eval_forget_definition(ecb);
    tree_free(ecb->root);
    ecb->root = nullptr;
    display_list_free(ecb);
    sell(ecb, ECB_CHARGE);
}

EquationControlBlock *ecb_copy(const EquationControlBlock *src) {
    if (!src) return nullptr;
    EquationControlBlock *e = buy_record<EquationControlBlock>(ECB_CHARGE);
    if (!e) return nullptr;
    e->rows = src->rows;
    e->cols = src->cols;
    e->status = ECB_CHANGED;
    e->root = tree_copy(src->root);
    if (!e->root) { // memory refused: no copy
        sell(e, ECB_CHARGE);
        return nullptr;
    }
    e->root->parent = nullptr;
    region_state.last_copy = e;
    return e;
}

uint16_t key_to_kind(int key) {
    switch (key & 0xFF) {
    case '!': return NK_FACTORIAL;
    case '$': return NK_SUM;
    case '(': return NK_OPEN_PAREN;
    case ')':
    case ']': return NK_CLOSE;
    case '*': return NK_MULTIPLY;
    case '+': return NK_ADD;
    case ',': return NK_LIST;
    case '-': return NK_SUBTRACT;
    case '/': return NK_DIVIDE;
    case ':': return NK_DEFINE;
    case ';': return NK_RANGE;
    case '=': return NK_EVALUATE;
    case '@': return NK_PLOT;
    case '[': return NK_SUBSCRIPT;
    case '\\': return NK_SQRT;
    case '^': return NK_POWER;
    case '|': return NK_ABS;
    case '~': return NK_GLOBAL_DEFINE;
    default: return NK_EMPTY;
    }
}

ExprNode *operator_node(int key) {
    uint16_t k = key_to_kind(key);
    return k == NK_EMPTY ? nullptr : node_new(k);
}

bool is_name_char(int c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    if (c == '.' || c == '_') return true;
    // The Greek and mathematical letters of the Alt keys; 228 is the
    // summation sign and is not a letter.
    return (c >= 224 && c <= 227) || (c >= 229 && c <= 238) || c == 252;
}

// Invariant checker ----------------------------------------------------------

namespace {

bool known_kind(uint16_t k) {
    switch (k) {
    case NK_EMPTY:
    case NK_LEAF:
    case NK_ROOT:
    case NK_ERROR:
    case NK_ERROR_DUP:
    case NK_PAREN:
    case NK_PAREN_HIDDEN:
    case NK_ABS:
    case NK_NEGATE:
    case NK_SQRT:
    case NK_OPEN_PAREN:
    case NK_FACTORIAL:
    case NK_DEFINE:
    case NK_GLOBAL_DEFINE:
    case NK_EVALUATE:
    case NK_RANGE:
    case NK_PLOT:
    case NK_PLOT_PAIR:
    case NK_LIST:
    case NK_RESULT:
    case NK_SUBTRACT:
    case NK_ADD:
    case NK_SUM:
    case NK_MULTIPLY:
    case NK_DIVIDE:
    case NK_POWER:
    case NK_SUBSCRIPT:
    case NK_JUXTAPOSE:
    case NK_APPLY: return true;
    default: return false;
    }
}

bool is_annotation(uint16_t k) {
    return k == NK_ERROR || k == NK_ERROR_DUP;
}

// One node's own checks (not its operands').
const char *check_one(const ExprNode *n, const ExprNode *parent, bool below_root_chain) {
    if (n->parent != parent) return "operand's parent link is wrong";
    uint16_t k = kind_of(n->kind);
    if (!known_kind(k)) return "unknown node kind";
    if (k == NK_ROOT) return "root kind below the root";
    if (is_annotation(k) && !below_root_chain) return "error annotation away from the root";
    if (k == NK_EMPTY && (!n->text || strcmp(n->text, " ") != 0))
        return "placeholder without its \" \" text";
    if (k == NK_LEAF && (!n->text || !n->text[0])) return "leaf with empty text";
    if (n->text && strlen(n->text) + 1 > n->text_cap) return "text longer than its buffer";
    if (!(n->kind & HAS_LEFT) && n->left_kid && !is_annotation(k))
        return "left operand in a kind without a left slot";
    if (!(n->kind & HAS_RIGHT) && n->right_kid)
        return "right operand in a kind without a right slot";
    if ((n->kind & HAS_LEFT) && !n->left_kid) return "empty left slot";
    if ((n->kind & HAS_RIGHT) && !n->right_kid) return "empty right slot";
    return nullptr;
}

// Walks the tree with a stack of its own, left operands first, so that a
// deeply nested equation (a stored one may hold thousands of levels) cannot
// exhaust the machine stack.
const char *check_nodes(const ExprNode *top, const ExprNode *root) {
    struct Visit {
        const ExprNode *n, *parent;
        bool below_root_chain;
        int depth;
    };
    std::vector<Visit> pending{{top, root, true, 1}};
    while (!pending.empty()) {
        Visit v = pending.back();
        pending.pop_back();
        if (v.depth > 100000) return "tree too deep (cycle?)";
        if (const char *e = check_one(v.n, v.parent, v.below_root_chain)) return e;
        uint16_t k = kind_of(v.n->kind);
        if (v.n->kind & HAS_RIGHT)
            pending.push_back(
                {v.n->right_kid, v.n, v.below_root_chain && is_annotation(k), v.depth + 1});
        if ((v.n->kind & HAS_LEFT) && !is_annotation(k))
            pending.push_back({v.n->left_kid, v.n, false, v.depth + 1});
    }
    return nullptr;
}

} // namespace

const char *tree_check(const ExprNode *root) {
    if (!root) return "no root";
    if (root->kind != ROOT_WORD) return "root is not a closed NK_ROOT";
    if (root->parent) return "root has a parent";
    if (root->left_kid) return "root has a left operand";
    if (!root->right_kid) return "root has no expression";
    return check_nodes(root->right_kid, root);
}
