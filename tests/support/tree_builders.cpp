// Hand-built expression trees (see the header).
#include "tests/support/tree_builders.h"

#include <cstring>
#include <string>
#include <vector>

#include "eval/nodes.h"
#include "worksheet/memory.h"

namespace qtest {

ExprNode *leaf(const char *text) {
    ExprNode *n = node_new(NK_LEAF);
    size_t len = strlen(text);
    n->text = static_cast<char *>(buy(uint32_t(len + 1)));
    memcpy(n->text, text, len + 1);
    // The capacity has to equal the size bought above, terminator included: "ab" gives 3. It is 16
    // bits wide, so the text must stay below 65535 characters.
    n->text_cap = uint16_t(len + 1);
    return n;
}

ExprNode *op(uint16_t kind, ExprNode *left, ExprNode *right) {
    ExprNode *n = node_new(kind);
    n->left_kid = left;
    n->right_kid = right;
    // Either child may be null, which is how a node with one operand is built.
    if (left) left->parent = n;
    if (right) right->parent = n;
    return n;
}

static bool is_message(const ExprNode *n) {
    return kind_of(n->kind) == NK_ERROR || kind_of(n->kind) == NK_ERROR_DUP;
}

ExprNode *top_below_messages(const EquationControlBlock *ecb) {
    // Messages hang in a chain of right children from the root record; the first node that is none
    // is the top, null if the chain just ends.
    ExprNode *n = ecb->root->right_kid;
    while (n && is_message(n))
        n = n->right_kid;
    return n;
}

std::vector<std::string> messages(const EquationControlBlock *ecb) {
    std::vector<std::string> out;
    for (ExprNode *n = ecb->root->right_kid; n && is_message(n); n = n->right_kid)
        out.push_back(n->text ? n->text : "");
    return out;
}

} // namespace qtest
