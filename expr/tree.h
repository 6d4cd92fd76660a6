// Expression trees and the equation control block: the one representation of
// an equation. The editor builds it token by token, the layout gives each node
// a box, the storage code writes it as tokens, the evaluator walks it and hangs
// results and error annotations on it. Nodes are bought and freed through
// eval/nodes.h (a node may hold a value), control blocks through
// equation/tree.h.
//
// Every node has at most two operand slots; which slots exist, the group state
// and the binding precedence are all packed into the node's kind word, so the
// editor can decide structure by masking rather than by switch tables. Records
// and text buffers go through buy/sell with their classic sizes (node 44 bytes,
// control block 18) and every text buffer carries its allocated size.
#pragma once
#include <cstdint>
#include <vector>

#include "expr/walk_stack.h"

struct Value;       // eval/value.h
struct DisplayItem; // equation/display_list.h

// Kind word bits.
constexpr uint16_t HAS_LEFT = 0x8000;
constexpr uint16_t HAS_RIGHT = 0x4000;
constexpr uint16_t GROUP_MASK = 0x3000;   // the group state bits
constexpr uint16_t GROUP_OPEN = 0x2000;   // "(" waiting for its ")"
constexpr uint16_t GROUP_CLOSED = 0x3000; // a closed group: one token, a precedence barrier
constexpr uint16_t PREC_MASK = 0x0FC0;    // binding precedence, compared masked
constexpr uint16_t KIND_MASK = 0xCFFF;    // kinds are compared with the group bits removed
constexpr uint16_t IDENT_MASK = 0x003F;

// Node kinds (without group bits).
constexpr uint16_t NK_EMPTY = 0x0780;
constexpr uint16_t NK_LEAF = 0x0782;
constexpr uint16_t NK_ROOT = 0x400D;
constexpr uint16_t NK_ERROR = 0x4013;
constexpr uint16_t NK_ERROR_DUP = 0x4014;
constexpr uint16_t NK_PAREN = 0x404E;
constexpr uint16_t NK_PAREN_HIDDEN = 0x4050;
constexpr uint16_t NK_ABS = 0x429D;
constexpr uint16_t NK_NEGATE = 0x45D5;
constexpr uint16_t NK_SQRT = 0x45DA;
constexpr uint16_t NK_OPEN_PAREN = 0x4758;
constexpr uint16_t NK_FACTORIAL = 0x865E;
constexpr uint16_t NK_DEFINE = 0xC08B;
constexpr uint16_t NK_GLOBAL_DEFINE = 0xC09B;
constexpr uint16_t NK_EVALUATE = 0xC0CC;
constexpr uint16_t NK_RANGE = 0xC117;
constexpr uint16_t NK_PLOT = 0xC119;
constexpr uint16_t NK_PLOT_PAIR = 0xC15F;
constexpr uint16_t NK_LIST = 0xC18A;
constexpr uint16_t NK_RESULT = 0xC256;
constexpr uint16_t NK_SUBTRACT = 0xC3C8;
constexpr uint16_t NK_ADD = 0xC3C9;
constexpr uint16_t NK_SUM = 0xC491;
constexpr uint16_t NK_MULTIPLY = 0xC506;
constexpr uint16_t NK_DIVIDE = 0xC587;
constexpr uint16_t NK_POWER = 0xC605;
constexpr uint16_t NK_SUBSCRIPT = 0xC684;
constexpr uint16_t NK_JUXTAPOSE = 0xC703;
constexpr uint16_t NK_APPLY = 0xC712;
constexpr uint16_t NK_CLOSE = 0x000F;

// Kind words as stored with their group state.
constexpr uint16_t ROOT_WORD = NK_ROOT | GROUP_CLOSED;                 // 0x700D
constexpr uint16_t PAREN_OPEN_WORD = NK_PAREN | GROUP_OPEN;            // 0x604E
constexpr uint16_t PAREN_CLOSED_WORD = NK_PAREN | GROUP_CLOSED;        // 0x704E
constexpr uint16_t PAREN_HIDDEN_WORD = NK_PAREN_HIDDEN | GROUP_CLOSED; // 0x7050
constexpr uint16_t RESULT_WORD = NK_RESULT | GROUP_CLOSED;             // 0xF256

inline uint16_t kind_of(uint16_t kind_word) {
    return kind_word & KIND_MASK;
}
inline uint16_t prec_of(uint16_t kind_word) {
    return kind_word & PREC_MASK;
}
inline uint16_t group_of(uint16_t kind_word) {
    return kind_word & GROUP_MASK;
}

struct ExprNode {
    ExprNode *parent;
    ExprNode *left_kid;  // only with HAS_LEFT; in error annotations a non-owning reference
    ExprNode *right_kid; // only with HAS_RIGHT
    uint16_t kind;
    uint16_t param1; // leaf: value stamp (non-zero: value not owned); plot: grid settings
    uint16_t param2; // result: local display format word; plot: size settings
    char *text;      // name, number, message or plot type letters; NULL for operators
    uint16_t text_cap;
    int16_t box[4];    // top, left, bottom, right (inclusive cells)
    int16_t anchor[4]; // baseline row, centre column, cursor row, cursor column
    Value *value;
};
constexpr uint32_t EXPR_NODE_CHARGE = 44;
// Indices of ExprNode::box and ExprNode::anchor.
enum { BOX_TOP = 0, BOX_LEFT = 1, BOX_BOTTOM = 2, BOX_RIGHT = 3 };
enum { ANCHOR_BASELINE = 0, ANCHOR_CENTRE = 1, ANCHOR_CURSOR_ROW = 2, ANCHOR_CURSOR_COL = 3 };
constexpr uint16_t PLACEHOLDER_CAP = 16; // " " buffer of a placeholder; leaf growth step

// Equation status words.
constexpr uint16_t ECB_CHANGED = 0x600; // new or edited; needs evaluation
constexpr uint16_t ECB_EVALUATED = 1;   // evaluated, no error
constexpr uint16_t ECB_SHOWN = 0x401;   // evaluated, with a result display
constexpr uint16_t ECB_FAILED = 0x602;  // evaluation failed; annotations in the tree
constexpr uint16_t ECB_DIRTY = 0x200;   // something above may have changed
// Failed because the user interrupted it: not dirty, so that drawing it again
// does not restart the calculation.
constexpr uint16_t ECB_INTERRUPTED = 0x402;
// The equation shows a result display, which is laid out again when next drawn.
constexpr uint16_t ECB_SHOWS_RESULT = 0x400;
// The status without its dirty and result-display bits: 1 once evaluated.
constexpr uint16_t ECB_STATE_MASK = 0xF9FF;
inline bool equation_evaluated(uint16_t status) {
    return (status & ECB_STATE_MASK) == ECB_EVALUATED;
}

struct EquationControlBlock {
    ExprNode *root;
    DisplayItem *display_list;
    ExprNode *def; // set and cleared by the evaluator
    uint16_t status;
    int16_t rows;
    int16_t cols;
    // 1 once evaluated, 0 again when it or anything above it changes. A
    // failed equation and a function definition stay dirty (they are
    // evaluated again whenever drawn in automatic mode), but in manual mode
    // only a stale one means "calc F9". New, read and copied bodies start 0.
    uint8_t fresh;
};
constexpr uint32_t ECB_CHARGE = 18;

// Error annotations hang between the root and the expression, each the right
// operand of the one before.
inline bool is_annotation_kind(uint16_t kind) {
    return kind == NK_ERROR || kind == NK_ERROR_DUP;
}
// Whether n is an error annotation; false for NULL.
inline bool is_annotation(const ExprNode *n) {
    return n && is_annotation_kind(kind_of(n->kind));
}
// The equation's expression below its annotations; NULL without a root.
inline ExprNode *expression_top(const EquationControlBlock *ecb) {
    if (!ecb || !ecb->root) return nullptr;
    ExprNode *t = ecb->root->right_kid;
    while (is_annotation(t))
        t = t->right_kid;
    return t;
}

// Whether the tokens of a plot label (an operand of an axis pair), read in
// its place by precedence, stay inside it: every operator outside the
// label's groups binds tighter than the pair. Names, placeholders and groups
// (open or closed) are single tokens.
bool holds_as_plot_label(const ExprNode *label);

// The operand slots a node has (NULL for a slot its kind lacks), and whether
// a slot it has is filled.
inline ExprNode *left_of(const ExprNode *n) {
    return (n->kind & HAS_LEFT) ? n->left_kid : nullptr;
}
inline ExprNode *right_of(const ExprNode *n) {
    return (n->kind & HAS_RIGHT) ? n->right_kid : nullptr;
}
inline bool has_left(const ExprNode *n) {
    return left_of(n) != nullptr;
}
inline bool has_right(const ExprNode *n) {
    return right_of(n) != nullptr;
}

// Whether node is ancestor or lies below it, by node's parent links (a walk
// up, as long as the tree is deep, not as large as it is).
inline bool descends_from(const ExprNode *node, const ExprNode *ancestor) {
    for (const ExprNode *n = node; n; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

// Walks the tree under n in the order a recursion would, but on a stack of
// its own, so that the depth of an equation costs memory, not call stack:
// pre(node) on the way down (it may still change the node's operands), then
// the left subtree, the right subtree, and post(node) on the way up. A walk
// started inside another one (from pre or post) is a walk of its own.
template <class Pre, class Post> void tree_walk(ExprNode *n, Pre &&pre, Post &&post) {
    if (!n) return;
    struct Step {
        ExprNode *n;
        bool up;
    };
    WalkStack<Step> pending;
    pending.push_back({n, false});
    while (!pending.empty()) {
        Step s = pending.back();
        pending.pop_back();
        if (s.up) {
            post(s.n);
            continue;
        }
        pre(s.n);
        pending.push_back({s.n, true});
        if (ExprNode *r = right_of(s.n)) pending.push_back({r, false});
        if (ExprNode *l = left_of(s.n)) pending.push_back({l, false});
    }
}

// Whether node is tree or one of the nodes under it that tree_free would free
// with it (the slots an annotation uses only to point are not followed).
bool tree_holds(const ExprNode *tree, const ExprNode *node);

// Whoever holds pointers into trees it does not own (the equation editor's
// cursor) is told before nodes go: a subtree about to be freed and replaced,
// an error annotation about to be removed from above next. The editor
// installs these; each slot is tested before it is called.
struct TreeWatch {
    void (*replacing)(const ExprNode *old, ExprNode *replacement);
    void (*removing_annotation)(const ExprNode *annotation, ExprNode *next);
};
extern TreeWatch tree_watch;

// Error annotations point at the node in error without owning it. Before a
// subtree of an equation is freed and replaced, every annotation above the
// equation's top that points into it is pointed at the replacement (which may
// be NULL) instead.
void retarget_annotations(const ExprNode *old, ExprNode *replacement);

// Checks the tree invariants below root; returns NULL when they hold, else a
// short description of the first violation (tests, fuzzing, diagnostics).
const char *tree_check(const ExprNode *root);
