// Buying, freeing and copying expression nodes. A node may hold a value, so
// freeing one lets go of it here, beside the values.
//
// Records are charged their classic size (node 44); text buffers are charged
// exactly their text_cap, which is always the size allocated.
#include "eval/nodes.h"

#include <cstring>
#include <vector>

#include "eval/value.h"
#include "worksheet/memory.h"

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
    sell_record(node, EXPR_NODE_CHARGE);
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

// One node's copy without its operands; NULL when memory is refused.
static ExprNode *node_copy(const ExprNode *node) {
    ExprNode *c = buy_record<ExprNode>(EXPR_NODE_CHARGE);
    if (!c) return nullptr;
    *c = *node;
    c->value = nullptr;
    c->left_kid = c->right_kid = nullptr;
    c->text = nullptr;
    c->text_cap = 0;
    if (node->text) {
        size_t len = strlen(node->text);
        c->text = static_cast<char *>(buy(uint32_t(len + 2)));
        if (!c->text) {
            tree_free(c);
            return nullptr;
        }
        memcpy(c->text, node->text, len + 1);
        c->text_cap = uint16_t(len + 2);
    }
    return c;
}

// Each node is copied before its operands, the right one's subtree before
// the left one's, on a stack of the copies still to be made.
ExprNode *tree_copy(const ExprNode *node) {
    if (!node) return nullptr;
    ExprNode *top = node_copy(node);
    if (!top) return nullptr;
    struct Pending {
        const ExprNode *from;
        ExprNode **slot; // where the copy goes
        ExprNode *parent;
    };
    std::vector<Pending> pending;
    auto operands = [&pending](const ExprNode *from, ExprNode *c) {
        if ((from->kind & HAS_LEFT) && from->left_kid)
            pending.push_back({from->left_kid, &c->left_kid, c});
        if ((from->kind & HAS_RIGHT) && from->right_kid)
            pending.push_back({from->right_kid, &c->right_kid, c});
    };
    operands(node, top);
    while (!pending.empty()) {
        Pending p = pending.back();
        pending.pop_back();
        ExprNode *c = node_copy(p.from);
        // A copy is whole or not made: a node without its text or an operand
        // would break the tree it is pasted into.
        if (!c) {
            tree_free(top);
            return nullptr;
        }
        c->parent = p.parent;
        *p.slot = c;
        operands(p.from, c);
    }
    return top;
}
