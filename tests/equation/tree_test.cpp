// Nodes, trees and control blocks: sizes charged, copies, value ownership,
// the key table and the name characters, and the invariant checker itself.
#include "editor_fixture.h"

using namespace eqtest;

namespace {

// Each test that buys records compares memory_in_use() at its end with start_memory, or with a
// reading taken at its own start, so every node, value and block made here has to be freed before
// that line.
class TreeTest : public EditorTest {};

// cap counts the terminating zero and strcpy does not check it: "abc" needs a cap of at least 4.
// The buffer belongs to the node and is given back with it.
ExprNode *make_leaf(const char *text, uint16_t cap) {
    ExprNode *n = node_new(NK_LEAF);
    n->text = static_cast<char *>(buy(cap));
    n->text_cap = cap;
    strcpy(n->text, text);
    return n;
}

TEST_F(TreeTest, KeyTable) {
    struct Case {
        int key;
        uint16_t kind;
    };
    // The entry 0x100 + '+' expects NK_ADD, so that bit above the low byte must not change the
    // kind. NK_EMPTY is the answer for a key that types no operator.
    const Case cases[] = {
        {'!', NK_FACTORIAL}, {'$', NK_SUM},      {'(', NK_OPEN_PAREN},    {')', NK_CLOSE},
        {']', NK_CLOSE},     {'*', NK_MULTIPLY}, {'+', NK_ADD},           {',', NK_LIST},
        {'-', NK_SUBTRACT},  {'/', NK_DIVIDE},   {':', NK_DEFINE},        {';', NK_RANGE},
        {'=', NK_EVALUATE},  {'@', NK_PLOT},     {'[', NK_SUBSCRIPT},     {'\\', NK_SQRT},
        {'^', NK_POWER},     {'|', NK_ABS},      {'~', NK_GLOBAL_DEFINE}, {' ', NK_EMPTY},
        {'#', NK_EMPTY},     {'a', NK_EMPTY},    {0x100 + '+', NK_ADD},   {'?', NK_EMPTY},
        {'&', NK_EMPTY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(key_to_kind(c.key), c.kind);
    }
    // The stored form's reader takes what the keys type and, besides, the
    // result and axis-pair tokens that no key types; nothing else.
    for (int c = 0; c < 256; c++) {
        // Apart from the two tokens, stored_kind is compared with key_to_kind itself over all byte
        // values, so a key added to one function must be accepted by the other.
        uint16_t expect = c == '?' ? NK_RESULT : c == '&' ? NK_PLOT_PAIR : key_to_kind(c);
        EXPECT_EQ(stored_kind(c), expect) << c;
    }
    // Keys without an operator must buy nothing either: the memory comparison at the end would
    // show a node made and dropped.
    EXPECT_EQ(operator_node(' '), nullptr);
    EXPECT_EQ(operator_node('#'), nullptr);
    ExprNode *n = operator_node('^');
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, NK_POWER);
    node_free(n);
    EXPECT_EQ(memory_in_use(), start_memory);
}

// Every kind finds its own row, with or without group bits; a word that is
// no kind (a stray word from a damaged tree, or one sharing a kind's identity
// bits) finds none, and the closing token is no node of a tree.
TEST_F(TreeTest, KindRows) {
    const uint16_t kinds[] = {
        NK_EMPTY,        NK_LEAF,          NK_ROOT,      NK_ERROR,     NK_ERROR_DUP,  NK_PAREN,
        NK_PAREN_HIDDEN, NK_ABS,           NK_NEGATE,    NK_SQRT,      NK_OPEN_PAREN, NK_FACTORIAL,
        NK_DEFINE,       NK_GLOBAL_DEFINE, NK_EVALUATE,  NK_RANGE,     NK_PLOT,       NK_PLOT_PAIR,
        NK_LIST,         NK_RESULT,        NK_SUBTRACT,  NK_ADD,       NK_SUM,        NK_MULTIPLY,
        NK_DIVIDE,       NK_POWER,         NK_SUBSCRIPT, NK_JUXTAPOSE, NK_APPLY,
    };
    for (uint16_t k : kinds) {
        EXPECT_EQ(node_kind(k).kind, k) << std::hex << k;
        EXPECT_EQ(node_kind(k | GROUP_CLOSED).kind, k) << std::hex << k;
        EXPECT_TRUE(is_tree_kind(k)) << std::hex << k;
    }
    EXPECT_EQ(node_kind(NK_CLOSE).kind, NK_CLOSE);
    EXPECT_FALSE(is_tree_kind(NK_CLOSE));
    // The last two words are real kinds with one part altered, so a lookup that compared only some
    // of the remaining bits would wrongly find a row.
    for (uint16_t word : {uint16_t(0), uint16_t(0x0001), uint16_t(0x401C),
                          uint16_t(NK_ADD ^ 0x0040), uint16_t(NK_SQRT & ~HAS_RIGHT)}) {
        // The address is compared, not the contents: every unknown word must yield the one shared
        // row.
        EXPECT_EQ(&node_kind(word), &UNKNOWN_KIND) << std::hex << word;
        EXPECT_FALSE(is_tree_kind(word)) << std::hex << word;
    }
}

TEST_F(TreeTest, NameCharacters) {
    // The codes above 127 are no plain range: 227 and 229 are accepted but 228 between them is
    // not, and 252 stands alone between 251 and 253.
    for (int c : std::initializer_list<int>{'A', 'Z', 'a', 'z', '0', '9', '.', '_', 224, 227, 229,
                                            238, 252})
        EXPECT_TRUE(is_name_char(c)) << c;
    // A negative argument is what a signed char gives for a high byte (-61 for 195), and must be
    // refused as well.
    for (int c : std::initializer_list<int>{228, 223, 239, 251, 253, ' ', '+', '(', 17, -61, 0})
        EXPECT_FALSE(is_name_char(c)) << c;
}

TEST_F(TreeTest, RecordsAreChargedTheirSizes) {
    uint32_t before = memory_in_use();
    ExprNode *n = node_new(NK_ADD);
    // Each purchase is charged 2 bytes beyond its size. A bare node is one purchase, a placeholder
    // two, since its text is bought separately.
    EXPECT_EQ(memory_in_use() - before, EXPR_NODE_CHARGE + 2);
    EXPECT_EQ(n->kind, NK_ADD);
    EXPECT_EQ(n->parent, nullptr);
    EXPECT_EQ(n->text, nullptr);
    node_free(n);
    ExprNode *p = placeholder_new();
    EXPECT_EQ(memory_in_use() - before, EXPR_NODE_CHARGE + 2 + PLACEHOLDER_CAP + 2);
    EXPECT_STREQ(p->text, " ");
    EXPECT_EQ(p->text_cap, PLACEHOLDER_CAP);
    node_free(p);
    EquationControlBlock *e = ecb_new();
    // Four purchases: the control block, the root, the placeholder under it and the placeholder's
    // text.
    EXPECT_EQ(memory_in_use() - before,
              ECB_CHARGE + 2 + 2 * (EXPR_NODE_CHARGE + 2) + PLACEHOLDER_CAP + 2);
    EXPECT_EQ(e->status, ECB_CHANGED);
    EXPECT_EQ(e->root->kind, ROOT_WORD);
    EXPECT_EQ(tree_check(e->root), nullptr);
    ecb_free(e);
    EXPECT_EQ(memory_in_use(), before);
}

TEST_F(TreeTest, CopyGetsTightTextAndNoValue) {
    ExprNode *sum = node_new(NK_ADD);
    ExprNode *l = make_leaf("abc", 32);
    l->value = value_new();
    ExprNode *r = placeholder_new();
    sum->left_kid = l;
    sum->right_kid = r;
    l->parent = r->parent = sum;
    ExprNode *c = tree_copy(sum);
    ASSERT_NE(c->left_kid, nullptr);
    EXPECT_EQ(c->left_kid->parent, c);
    EXPECT_EQ(c->right_kid->parent, c);
    EXPECT_STREQ(c->left_kid->text, "abc");
    // The copy's capacity is the text length plus 2, whatever the source had: 3 + 2 = 5 for "abc"
    // instead of 32, and 1 + 2 = 3 for the placeholder's single space.
    EXPECT_EQ(c->left_kid->text_cap, 5);
    EXPECT_EQ(c->left_kid->value, nullptr);
    // Both trees are freed below, so a shared buffer would be released twice.
    EXPECT_NE(c->left_kid->text, l->text);
    EXPECT_EQ(c->right_kid->text_cap, 3);
    tree_free(c);
    tree_free(sum);
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(TreeTest, FreeingAStampedLeafLeavesTheDefinitionsValue) {
    Value *v = value_new();
    v->stat = 1;
    v->rp = 7.0;
    v->rf = 1;
    ExprNode *user = make_leaf("x", 16);
    user->value = v;
    // The leaf is stamped and holds a counted reference, so node_free must leave the value itself
    // alone. The unstamped value in the copy test, by contrast, goes with its tree.
    user->param1 = 5;
    value_ref(v);
    node_free(user);
    EXPECT_TRUE(value_is_live(v));
    EXPECT_EQ(v->rp, 7.0);
    value_free_definition(v);
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(TreeTest, EcbCopyIsEvaluatedAfresh) {
    EquationControlBlock *e = ecb_new();
    e->status = 1;
    e->rows = 2;
    e->cols = 7;
    // def points into e's own tree; copied as it is, it would lead from the copy into a tree with
    // another owner.
    e->def = e->root->right_kid;
    EquationControlBlock *c = ecb_copy(e);
    EXPECT_EQ(c->status, ECB_CHANGED);
    EXPECT_EQ(c->def, nullptr);
    EXPECT_EQ(c->display_list, nullptr);
    EXPECT_EQ(c->rows, 2);
    EXPECT_EQ(c->cols, 7);
    EXPECT_EQ(c->root->parent, nullptr);
    EXPECT_EQ(tree_check(c->root), nullptr);
    e->def = nullptr;
    ecb_free(c);
    ecb_free(e);
    ecb_free(nullptr);
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(TreeTest, CheckerFindsBrokenTrees) {
    EquationControlBlock *e = ecb_new();
    ExprNode *root = e->root;
    ExprNode *ph = root->right_kid;
    EXPECT_EQ(tree_check(root), nullptr);

    // This break and the next are undone before the tree is checked again, so that each is the
    // only fault present.
    ph->parent = nullptr;
    EXPECT_NE(tree_check(root), nullptr);
    ph->parent = root;

    ph->kind = NK_LEAF;
    ph->text[0] = 0;
    EXPECT_NE(tree_check(root), nullptr); // a leaf never has empty text
    ph->kind = NK_EMPTY;
    ph->text[0] = ' ';

    ExprNode *sum = node_new(NK_ADD);
    root->right_kid = sum;
    sum->parent = root;
    // The placeholder moves from the root to the sum, so it still hangs in one place and is freed
    // once.
    sum->left_kid = ph;
    ph->parent = sum;
    EXPECT_NE(tree_check(root), nullptr); // the right slot is empty
    sum->right_kid = node_new(NK_ERROR);
    sum->right_kid->parent = sum;
    sum->right_kid->right_kid = placeholder_new();
    sum->right_kid->right_kid->parent = sum->right_kid;
    EXPECT_NE(tree_check(root), nullptr); // an annotation away from the root
    root->kind = NK_ROOT;
    EXPECT_NE(tree_check(root), nullptr);
    root->kind = ROOT_WORD;
    uint16_t add = sum->kind;
    sum->kind = uint16_t(NK_ADD ^ 0x0040); // the identity bits of "+", another precedence
    // The misplaced annotation is still there, so the exact text also shows that the unknown word
    // is reported ahead of it.
    EXPECT_STREQ(tree_check(root), "unknown node kind");
    sum->kind = add;
    // The tree is still invalid here, yet all its nodes are linked, and freeing must reach each of
    // them.
    ecb_free(e);
    EXPECT_EQ(memory_in_use(), start_memory);
}

} // namespace
