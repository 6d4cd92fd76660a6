// Hand-built expression trees (see the header).
#include "tests/support/tree_builders.h"

#include <cstring>

#include "eval/nodes.h"
#include "worksheet/memory.h"

namespace qtest {

ExprNode *leaf(const char *text) {
    ExprNode *n = node_new(NK_LEAF);
    size_t len = strlen(text);
    n->text = static_cast<char *>(buy(uint32_t(len + 1)));
    memcpy(n->text, text, len + 1);
    n->text_cap = uint16_t(len + 1);
    return n;
}

ExprNode *op(uint16_t kind, ExprNode *left, ExprNode *right) {
    ExprNode *n = node_new(kind);
    n->left_kid = left;
    n->right_kid = right;
    if (left) left->parent = n;
    if (right) right->parent = n;
    return n;
}

} // namespace qtest
