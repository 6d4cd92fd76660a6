// The expression tree's own services: the watch of those who point into
// trees, keeping error annotations pointed at live nodes, and a checker of
// the structural invariants every editing operation must keep.
#include "expr/tree.h"
#include "expr/node_kinds.h"

#include <cstring>
#include <vector>

TreeWatch tree_watch = {nullptr, nullptr};

void retarget_annotations(const ExprNode *old, ExprNode *replacement) {
    if (!old) return;
    const ExprNode *root = old;
    while (root->parent)
        root = root->parent;
    if (kind_of(root->kind) != NK_ROOT) return;
    for (ExprNode *a = root->right_kid; a; a = a->right_kid) {
        uint16_t k = kind_of(a->kind);
        if (!is_annotation_kind(k)) break;
        if (a->left_kid && descends_from(a->left_kid, old)) a->left_kid = replacement;
    }
}

// Invariant checker ----------------------------------------------------------

namespace {

// One node's own checks (not its operands').
const char *check_one(const ExprNode *n, const ExprNode *parent, bool below_root_chain) {
    if (n->parent != parent) return "operand's parent link is wrong";
    uint16_t k = kind_of(n->kind);
    if (!is_tree_kind(k)) return "unknown node kind";
    if (k == NK_ROOT) return "root kind below the root";
    if (is_annotation_kind(k) && !below_root_chain) return "error annotation away from the root";
    if (k == NK_EMPTY && (!n->text || strcmp(n->text, " ") != 0))
        return "placeholder without its \" \" text";
    if (k == NK_LEAF && (!n->text || !n->text[0])) return "leaf with empty text";
    if (n->text && strlen(n->text) + 1 > n->text_cap) return "text longer than its buffer";
    if (!(n->kind & HAS_LEFT) && n->left_kid && !is_annotation_kind(k))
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
        // Far deeper than any equation the program keeps: a cycle.
        if (v.depth > 4000000) return "tree too deep (cycle?)";
        if (const char *e = check_one(v.n, v.parent, v.below_root_chain)) return e;
        uint16_t k = kind_of(v.n->kind);
        if (v.n->kind & HAS_RIGHT)
            pending.push_back(
                {v.n->right_kid, v.n, v.below_root_chain && is_annotation_kind(k), v.depth + 1});
        if ((v.n->kind & HAS_LEFT) && !is_annotation_kind(k))
            pending.push_back({v.n->left_kid, v.n, false, v.depth + 1});
    }
    return nullptr;
}

} // namespace

bool holds_as_plot_label(const ExprNode *label) {
    std::vector<const ExprNode *> pending{label};
    while (!pending.empty()) {
        const ExprNode *n = pending.back();
        pending.pop_back();
        uint16_t k = kind_of(n->kind);
        if (k == NK_LEAF || k == NK_EMPTY || group_of(n->kind) != 0) continue;
        if (prec_of(n->kind) <= prec_of(NK_PLOT_PAIR)) return false;
        if ((n->kind & HAS_LEFT) && n->left_kid) pending.push_back(n->left_kid);
        if ((n->kind & HAS_RIGHT) && n->right_kid) pending.push_back(n->right_kid);
    }
    return true;
}

const char *tree_check(const ExprNode *root) {
    if (!root) return "no root";
    if (root->kind != ROOT_WORD) return "root is not a closed NK_ROOT";
    if (root->parent) return "root has a parent";
    if (root->left_kid) return "root has a left operand";
    if (!root->right_kid) return "root has no expression";
    return check_nodes(root->right_kid, root);
}

bool tree_holds(const ExprNode *tree, const ExprNode *node) {
    std::vector<const ExprNode *> pending;
    if (tree) pending.push_back(tree);
    while (!pending.empty()) {
        const ExprNode *n = pending.back();
        pending.pop_back();
        if (n == node) return true;
        if (ExprNode *l = left_of(n)) pending.push_back(l);
        if (ExprNode *r = right_of(n)) pending.push_back(r);
    }
    return false;
}
