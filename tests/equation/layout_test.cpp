// Layout of equations on the character grid: boxes and anchors of each kind
// of node, the placement of operands, the hidden and shown parentheses, error
// annotations, the summation sign's centring and the region size.
#include "draw_fixture.h"

#include "equation/edit.h"
#include "eval/value.h"

class LayoutTest : public DrawTest {};

TEST_F(LayoutTest, NamesTakeOneRowAndTheirLength) {
    struct Case {
        const char *text;
        Quad box, anchor;
    } cases[] = {
        {"x", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"abc", {0, 0, 0, 2}, {0, 1, 0, 0}},
        {"abcd", {0, 0, 0, 3}, {0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        EquationControlBlock *b = eq(leaf(c.text));
        lay(b);
        ExprNode *n = b->root->right_kid;
        EXPECT_EQ(box_of(n), c.box) << c.text;
        EXPECT_EQ(anchor_of(n), c.anchor) << c.text;
        EXPECT_EQ(b->rows, 1) << c.text;
        EXPECT_EQ(b->cols, int(std::strlen(c.text))) << c.text;
    }
}

// Each infix operator: where its symbol goes (the cursor column) and where the
// right operand starts, for one-letter operands.
TEST_F(LayoutTest, InfixSymbolsAndGaps) {
    struct Case {
        uint16_t kind;
        int symbol_col, right_col;
    } cases[] = {
        {NK_ADD, 2, 4},    {NK_SUBTRACT, 2, 4},  {NK_EVALUATE, 2, 4}, {NK_GLOBAL_DEFINE, 2, 4},
        {NK_DEFINE, 2, 5}, {NK_RANGE, 2, 4},     {NK_MULTIPLY, 1, 2}, {NK_LIST, 1, 2},
        {NK_APPLY, 1, 1},  {NK_JUXTAPOSE, 1, 1},
    };
    for (const Case &c : cases) {
        ExprNode *a = leaf("a"), *bb = leaf("b");
        EquationControlBlock *b = eq(op(c.kind, a, bb));
        lay(b);
        ExprNode *n = b->root->right_kid;
        EXPECT_EQ(n->anchor[ANCHOR_CURSOR_COL], c.symbol_col) << std::hex << c.kind;
        EXPECT_EQ(box_of(bb), Quad(0, c.right_col, 0, c.right_col)) << std::hex << c.kind;
        EXPECT_EQ(box_of(n), Quad(0, 0, 0, c.right_col)) << std::hex << c.kind;
        EXPECT_EQ(b->cols, c.right_col + 1) << std::hex << c.kind;
    }
}

TEST_F(LayoutTest, FractionStacksOnItsBar) {
    // a/b: three rows by one column, the cursor on the bar.
    ExprNode *a = leaf("a"), *c = leaf("b");
    EquationControlBlock *b = eq(op(NK_DIVIDE, a, c));
    lay(b);
    ExprNode *f = b->root->right_kid;
    EXPECT_EQ(b->rows, 3);
    EXPECT_EQ(b->cols, 1);
    EXPECT_EQ(box_of(a), Quad(0, 0, 0, 0));
    EXPECT_EQ(box_of(c), Quad(2, 0, 2, 0));
    EXPECT_EQ(anchor_of(f), Quad(1, 0, 1, 0));

    // A one-character numerator over three characters is centred on column 1.
    ExprNode *n = leaf("a"), *d = leaf("xyz");
    b = eq(op(NK_DIVIDE, n, d));
    lay(b);
    f = b->root->right_kid;
    EXPECT_EQ(box_of(n), Quad(0, 1, 0, 1));
    EXPECT_EQ(box_of(d), Quad(2, 0, 2, 2));
    EXPECT_EQ(f->anchor[ANCHOR_CENTRE], 1);
    EXPECT_EQ(box_of(f), Quad(0, 0, 2, 2));

    // A wide numerator centres the denominator under it instead.
    n = leaf("abcde");
    d = leaf("x");
    b = eq(op(NK_DIVIDE, n, d));
    lay(b);
    EXPECT_EQ(box_of(d), Quad(2, 2, 2, 2));
    EXPECT_EQ(b->root->right_kid->anchor[ANCHOR_CENTRE], 2);
}

TEST_F(LayoutTest, FractionBoxCoversANumeratorMovedPastTheDenominator) {
    // "ab!" has its centre on column 0 but is three wide; centred over "abc"
    // it moves one column right and ends on column 3.
    ExprNode *n = op(NK_FACTORIAL, leaf("ab"), nullptr);
    EquationControlBlock *b = eq(op(NK_DIVIDE, n, leaf("abc")));
    lay(b);
    EXPECT_EQ(box_of(n), Quad(0, 1, 0, 3));
    EXPECT_EQ(b->root->right_kid->box[BOX_RIGHT], 3);
    EXPECT_EQ(b->cols, 4);
}

TEST_F(LayoutTest, OperandsLineUpOnOneBaseline) {
    // a + b/c: the sum's baseline is the bar row, so a moves down one row.
    ExprNode *a = leaf("a"), *num = leaf("b"), *den = leaf("c");
    EquationControlBlock *b = eq(op(NK_ADD, a, op(NK_DIVIDE, num, den)));
    lay(b);
    ExprNode *sum = b->root->right_kid;
    EXPECT_EQ(box_of(a), Quad(1, 0, 1, 0));
    EXPECT_EQ(box_of(num), Quad(0, 4, 0, 4));
    EXPECT_EQ(box_of(den), Quad(2, 4, 2, 4));
    EXPECT_EQ(anchor_of(sum), Quad(1, 2, 1, 2));
    EXPECT_EQ(b->rows, 3);
}

TEST_F(LayoutTest, PowersAndSubscripts) {
    // x^2: the exponent on row 0 right after x, x on row 1.
    ExprNode *x = leaf("x"), *two = leaf("2");
    EquationControlBlock *b = eq(op(NK_POWER, x, two));
    lay(b);
    EXPECT_EQ(box_of(two), Quad(0, 1, 0, 1));
    EXPECT_EQ(box_of(x), Quad(1, 0, 1, 0));
    EXPECT_EQ(anchor_of(b->root->right_kid), Quad(1, 0, 0, 0));

    // x[i: the subscript one row down, right after x.
    x = leaf("x");
    ExprNode *i = leaf("i");
    b = eq(op(NK_SUBSCRIPT, x, i));
    lay(b);
    EXPECT_EQ(box_of(i), Quad(1, 1, 1, 1));
    EXPECT_EQ(anchor_of(b->root->right_kid), Quad(0, 0, 1, 0));

    // x[i^2: the exponent stacks over the subscript, right after the name.
    x = leaf("x");
    i = leaf("i");
    two = leaf("2");
    b = eq(op(NK_POWER, op(NK_SUBSCRIPT, x, i), two));
    lay(b);
    EXPECT_EQ(box_of(two), Quad(0, 1, 0, 1));
    EXPECT_EQ(box_of(x), Quad(1, 0, 1, 0));
    EXPECT_EQ(box_of(i), Quad(2, 1, 2, 1));
    EXPECT_EQ(b->rows, 3);
    EXPECT_EQ(b->cols, 2);
}

TEST_F(LayoutTest, GroupsAndRadicals) {
    struct Case {
        uint16_t word;
        Quad box;     // of the group around "ab"
        int row, col; // where "ab" starts
    } cases[] = {
        {PAREN_CLOSED_WORD, {0, 0, 0, 3}, 0, 1}, {PAREN_OPEN_WORD, {0, 0, 0, 3}, 0, 1},
        {PAREN_HIDDEN_WORD, {0, 0, 0, 1}, 0, 0}, {NK_ABS, {0, 0, 0, 3}, 0, 1},
        {NK_OPEN_PAREN, {0, 0, 0, 3}, 0, 1},     {NK_SQRT, {0, 0, 1, 2}, 1, 1},
    };
    for (const Case &c : cases) {
        ExprNode *ab = leaf("ab");
        EquationControlBlock *b = eq(pre(c.word, ab));
        lay(b);
        ExprNode *g = b->root->right_kid;
        EXPECT_EQ(box_of(g), c.box) << std::hex << c.word;
        EXPECT_EQ(ab->box[BOX_TOP], c.row) << std::hex << c.word;
        EXPECT_EQ(ab->box[BOX_LEFT], c.col) << std::hex << c.word;
        EXPECT_EQ(g->anchor[ANCHOR_CURSOR_ROW], 0);
        EXPECT_EQ(g->anchor[ANCHOR_CURSOR_COL], 0);
        EXPECT_EQ(g->anchor[ANCHOR_BASELINE], ab->anchor[ANCHOR_BASELINE]);
    }
}

TEST_F(LayoutTest, NegationAndFactorial) {
    ExprNode *x = leaf("xy");
    EquationControlBlock *b = eq(pre(NK_NEGATE, x));
    lay(b);
    EXPECT_EQ(box_of(x), Quad(0, 1, 0, 2));
    EXPECT_EQ(box_of(b->root->right_kid), Quad(0, 0, 0, 2));
    EXPECT_EQ(anchor_of(b->root->right_kid), Quad(0, 1, 0, 0));

    x = leaf("n");
    b = eq(op(NK_FACTORIAL, x, nullptr));
    lay(b);
    EXPECT_EQ(box_of(b->root->right_kid), Quad(0, 0, 0, 1));
    EXPECT_EQ(anchor_of(b->root->right_kid), Quad(0, 0, 0, 1));
}

// (b+c) as a denominator shows its parentheses while the equation is edited
// and hides them in the finished form; an absolute value keeps its bars.
TEST_F(LayoutTest, RedundantParenthesesFollowTheMode) {
    ExprNode *group = pre(PAREN_CLOSED_WORD, op(NK_ADD, leaf("b"), leaf("c")));
    EquationControlBlock *b = eq(op(NK_DIVIDE, leaf("a"), group));
    lay(b, FINISHED_FORM);
    EXPECT_EQ(group->kind, PAREN_HIDDEN_WORD);
    EXPECT_EQ(b->cols, 5);
    lay(b, EDIT_FORM);
    EXPECT_EQ(group->kind, PAREN_CLOSED_WORD);
    EXPECT_EQ(b->cols, 7);

    ExprNode *bars = pre(NK_ABS, op(NK_ADD, leaf("b"), leaf("c")));
    b = eq(op(NK_DIVIDE, leaf("a"), bars));
    lay(b, FINISHED_FORM);
    EXPECT_EQ(bars->kind, NK_ABS);
    EXPECT_EQ(b->cols, 7);
}

TEST_F(LayoutTest, WhichPositionsHideParentheses) {
    enum Slot { LEFT, RIGHT };
    struct Case {
        uint16_t parent;
        Slot slot;
        bool hidden;
    } cases[] = {
        {NK_POWER, RIGHT, true},  {NK_SUBSCRIPT, RIGHT, true}, {NK_DIVIDE, RIGHT, true},
        {NK_DIVIDE, LEFT, true},  {NK_SUM, LEFT, true},        {NK_POWER, LEFT, false},
        {NK_ADD, RIGHT, false},   {NK_MULTIPLY, LEFT, false},  {NK_SUM, RIGHT, false},
        {NK_APPLY, RIGHT, false},
    };
    for (const Case &c : cases) {
        ExprNode *group = pre(PAREN_CLOSED_WORD, leaf("q"));
        ExprNode *other = leaf("z");
        ExprNode *n = c.slot == LEFT ? op(c.parent, group, other) : op(c.parent, other, group);
        EquationControlBlock *b = eq(n);
        lay(b, FINISHED_FORM);
        EXPECT_EQ(group->kind, c.hidden ? PAREN_HIDDEN_WORD : PAREN_CLOSED_WORD)
            << std::hex << c.parent << " " << c.slot;
    }
    // Under a radical or bars, the only operand is the right one.
    for (uint16_t k : {NK_SQRT, NK_ABS}) {
        ExprNode *group = pre(PAREN_CLOSED_WORD, leaf("q"));
        EquationControlBlock *b = eq(pre(k, group));
        lay(b, FINISHED_FORM);
        EXPECT_EQ(group->kind, PAREN_HIDDEN_WORD) << std::hex << k;
    }
}

// An open group still waits for its ")": the finished form must not turn it
// into a closed hidden group, or the ")" typed later would find nothing.
TEST_F(LayoutTest, OpenGroupIsNeverHidden) {
    ExprNode *group = pre(PAREN_OPEN_WORD, leaf("b"));
    EquationControlBlock *b = eq(op(NK_DIVIDE, leaf("a"), group));
    lay(b, FINISHED_FORM);
    EXPECT_EQ(group->kind, PAREN_OPEN_WORD);
}

// Error annotations show every parenthesis even in the finished form, and each
// message adds rows under the equation and width for itself.
TEST_F(LayoutTest, ErrorAnnotations) {
    const char *msg = " undefined ";
    int len = int(std::strlen(msg));
    ExprNode *x = leaf("x");
    EquationControlBlock *b = eq(annotation(NK_ERROR, msg, x, x));
    lay(b);
    ExprNode *e = b->root->right_kid;
    EXPECT_EQ(b->rows, 1 + 3);
    EXPECT_EQ(b->cols, len + 2);
    EXPECT_EQ(anchor_of(e), Quad(2, 0, 2, 0)); // the message row, under an empty one

    // A second annotation with its own message adds two more rows; a repeated
    // message (drawn by the first) adds none.
    ExprNode *y = leaf("y");
    ExprNode *inner = annotation(NK_ERROR, msg, y, y);
    ExprNode *outer = annotation(NK_ERROR, " other ", inner, y);
    b = eq(outer);
    lay(b);
    EXPECT_EQ(b->rows, 1 + 3 + 2);
    EXPECT_EQ(inner->anchor[ANCHOR_CURSOR_ROW], 2);
    EXPECT_EQ(outer->anchor[ANCHOR_CURSOR_ROW], 4);

    y = leaf("y");
    inner = annotation(NK_ERROR, msg, y, y);
    b = eq(annotation(NK_ERROR_DUP, msg, inner, y));
    lay(b);
    EXPECT_EQ(b->rows, 1 + 3);

    ExprNode *group = pre(PAREN_HIDDEN_WORD, leaf("c"));
    ExprNode *frac = op(NK_DIVIDE, leaf("a"), group);
    b = eq(annotation(NK_ERROR, msg, frac, frac));
    lay(b, FINISHED_FORM);
    EXPECT_EQ(group->kind, PAREN_CLOSED_WORD);
}

// The range variable is centred under the sigma: up to six characters the
// sigma stays at column 0, from seven on it moves right.
TEST_F(LayoutTest, SummationCentresTheSigmaOverItsVariable) {
    struct Case {
        const char *var;
        int sigma_col, var_col, summand_col;
    } cases[] = {
        {"i", 0, 2, 5},       {"abcde", 0, 0, 5},     {"abcdef", 0, 0, 6},
        {"abcdefg", 1, 0, 7}, {"abcdefghi", 2, 0, 9},
    };
    for (const Case &c : cases) {
        ExprNode *var = leaf(c.var), *summand = leaf("x");
        EquationControlBlock *b = eq(op(NK_SUM, var, summand));
        lay(b);
        ExprNode *s = b->root->right_kid;
        EXPECT_EQ(s->anchor[ANCHOR_CURSOR_ROW], 0) << c.var;
        EXPECT_EQ(s->anchor[ANCHOR_CURSOR_COL], c.sigma_col) << c.var;
        EXPECT_EQ(var->box[BOX_TOP], 3) << c.var;
        EXPECT_EQ(var->box[BOX_LEFT], c.var_col) << c.var;
        EXPECT_EQ(box_of(summand), Quad(1, c.summand_col, 1, c.summand_col)) << c.var;
        EXPECT_EQ(s->anchor[ANCHOR_BASELINE], 1) << c.var;
        EXPECT_EQ(b->rows, 4) << c.var;
    }
}

TEST_F(LayoutTest, SummationOverATallSummandMovesTheSigmaDown) {
    // The summand x^2 has its baseline on row 1 already; a^b^c has it on row
    // 2, so the sigma and its variable move down one row to line up.
    ExprNode *var = leaf("i");
    ExprNode *summand = op(NK_POWER, op(NK_POWER, leaf("a"), leaf("b")), leaf("c"));
    EquationControlBlock *b = eq(op(NK_SUM, var, summand));
    lay(b);
    ExprNode *s = b->root->right_kid;
    EXPECT_EQ(summand->anchor[ANCHOR_BASELINE], 2);
    EXPECT_EQ(s->anchor[ANCHOR_BASELINE], 2);
    EXPECT_EQ(s->anchor[ANCHOR_CURSOR_ROW], 1);
    EXPECT_EQ(var->box[BOX_TOP], 4);
    EXPECT_EQ(summand->box[BOX_TOP], 0);
    EXPECT_EQ(b->rows, 5);
}

// make_absolute turns frame-relative boxes into region-relative ones, and a
// second layout of the same tree gives the same result (nothing accumulates).
TEST_F(LayoutTest, AbsolutePositionsAreStableAcrossLayouts) {
    ExprNode *num = leaf("b"), *den = leaf("cd");
    ExprNode *sq = pre(NK_SQRT, op(NK_DIVIDE, num, den));
    ExprNode *pair = op(NK_PLOT_PAIR, leaf("p"), leaf("q")); // a kind without a rule
    EquationControlBlock *b = eq(op(NK_DEFINE, leaf("x"), op(NK_ADD, sq, pair)));
    lay(b);
    EXPECT_EQ(box_of(num), Quad(1, 6, 1, 6));
    EXPECT_EQ(box_of(den), Quad(3, 6, 3, 7));
    EXPECT_EQ(box_of(sq), Quad(0, 5, 3, 7));
    EXPECT_EQ(box_of(pair), Quad(2, 11, 2, 11));
    Quad num_box = box_of(num), den_anchor = anchor_of(den), pair_anchor = anchor_of(pair);
    for (int i = 0; i < 3; i++)
        lay(b);
    EXPECT_EQ(box_of(num), num_box);
    EXPECT_EQ(anchor_of(den), den_anchor);
    EXPECT_EQ(anchor_of(pair), pair_anchor);
}

TEST_F(LayoutTest, PlotNodesAskThePlotCode) {
    static ExprNode *seen;
    seen = nullptr;
    ExprNode *plot = op(NK_PLOT, leaf("y"), leaf("x"));
    EquationControlBlock *b = eq(plot);
    lay(b); // no plot code installed: an empty box
    EXPECT_EQ(box_of(plot), Quad(0, 0, 0, 0));
    plot_hooks.layout = [](ExprNode *p) {
        seen = p;
        p->box[BOX_BOTTOM] = 9;
        p->box[BOX_RIGHT] = 19;
    };
    lay(b);
    EXPECT_EQ(seen, plot);
    EXPECT_EQ(b->rows, 10);
    EXPECT_EQ(b->cols, 20);
}

// A result of an evaluated equation shows its value afresh at each layout;
// before evaluation the old display stays. An editor cursor on the old digits
// moves to the new display instead of naming freed nodes.
TEST_F(LayoutTest, ResultsGetAFreshValueDisplay) {
    ExprNode *old_digits = leaf("7");
    ExprNode *result = op(RESULT_WORD, old_digits, empty());
    EquationControlBlock *b = eq(op(NK_EVALUATE, leaf("x"), result));
    Value *v = value_new();
    v->rf = 1;
    v->rp = 25000;
    result->value = v;

    lay(b); // status 0x600: not evaluated yet
    EXPECT_EQ(result->left_kid, old_digits);

    b->status = 1;
    edit_state.cursor_node = old_digits;
    lay(b);
    ExprNode *shown = result->left_kid;
    ASSERT_NE(shown, old_digits);
    EXPECT_EQ(shown->parent, result);
    EXPECT_EQ(edit_state.cursor_node, shown);
    // 2.5 times 10 raised to 4, laid out after "x = ".
    ASSERT_EQ(kind_of(shown->kind), NK_MULTIPLY);
    EXPECT_STREQ(shown->left_kid->text, "2.5");
    ExprNode *power = shown->right_kid;
    ASSERT_EQ(kind_of(power->kind), NK_POWER);
    EXPECT_EQ(box_of(power->left_kid), Quad(1, 8, 1, 9));    // "10"
    EXPECT_EQ(box_of(power->right_kid), Quad(0, 10, 0, 10)); // "4"
    EXPECT_EQ(box_of(shown->left_kid), Quad(1, 4, 1, 6));

    // Without a value the display is a placeholder.
    value_release(result->value);
    result->value = nullptr;
    edit_state.cursor_node = nullptr;
    lay(b);
    EXPECT_EQ(kind_of(result->left_kid->kind), NK_EMPTY);
}

// Boxes are 16-bit. Two names of n letters multiplied are 2n + 1 columns: up
// to 32,767 the layout fits; beyond, no position wraps round (each is held
// within the range) and the layout says it does not fit.
TEST_F(LayoutTest, AnEquationWiderThanABoxIsHeldNotWrapped) {
    struct Case {
        int letters;
        bool fits;
    } cases[] = {{16000, true}, {16383, true}, {16384, false}, {30000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.letters);
        std::string a(c.letters, 'a'), z(c.letters, 'z');
        ExprNode *l = leaf(a.c_str()), *r = leaf(z.c_str());
        EquationControlBlock *b = eq(op(NK_MULTIPLY, l, r));
        lay(b);
        EXPECT_EQ(layout_fits(), c.fits);
        ExprNode *m = b->root->right_kid;
        EXPECT_GE(r->box[BOX_LEFT], l->box[BOX_RIGHT]);
        EXPECT_GE(m->box[BOX_RIGHT], r->box[BOX_LEFT]);
        EXPECT_GT(b->cols, 0);
        if (!c.fits) {
            EXPECT_EQ(b->cols, INT16_MAX);
            continue;
        }
        EXPECT_EQ(b->cols, 2 * c.letters + 1);
        EXPECT_EQ(r->box[BOX_LEFT], c.letters + 1);
    }
}
