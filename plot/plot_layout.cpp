// Plot layout: the graph area with the vertical labels (top limit, plotted
// expressions, bottom limit) right-aligned to its left and the horizontal
// labels (left end, horizontal expression, right end) on the rows below it.
//
// The layout is also where a freshly typed plot gets its axis structure: each
// bare operand is wrapped in an axis pair with two placeholder limits. From
// then on the structure is ordinary tree content, stored and edited like any
// other. A label that binds no tighter than an axis pair (a range, a plot, a
// definition) is put in parentheses there: the stored form and the editor's
// rebuilding read the tokens of an axis pair by precedence, and would
// otherwise hang the pair's own tokens inside the label instead. The axis pairs keep an all-zero
// box, so each label placed here relative to the plot ends up relative to the plot once the
// top-down pass has added the (coinciding) top-left corners of the pairs.
#include "plot/plot.h"

#include <initializer_list>

#include "equation/layout.h"
#include "eval/nodes.h"

namespace {

bool is_pair(const ExprNode *n) {
    return n && kind_of(n->kind) == NK_PLOT_PAIR;
}

ExprNode *pair_new(ExprNode *left, ExprNode *right) {
    ExprNode *p = node_new(NK_PLOT_PAIR);
    if (!p) return nullptr;
    p->left_kid = left;
    p->right_kid = right;
    left->parent = p;
    right->parent = p;
    return p;
}

// A limits pair of two placeholders, or NULL when memory is refused.
ExprNode *empty_limits() {
    ExprNode *a = placeholder_new();
    ExprNode *b = placeholder_new();
    ExprNode *p = (a && b) ? pair_new(a, b) : nullptr;
    if (!p) {
        node_free(a);
        node_free(b);
    }
    return p;
}

// Makes *slot an axis pair (limits pair, expression). A bare operand becomes
// the expression; a pair whose limits are not a pair (a hand-made file) gets
// its first operand as the first limit. 0 when the structure is complete.
int ensure_axis(ExprNode *owner, ExprNode **slot) {
    if (!*slot) {
        *slot = placeholder_new();
        if (!*slot) return 1;
        (*slot)->parent = owner;
    }
    if (!is_pair(*slot)) {
        ExprNode *limits = empty_limits();
        if (!limits) return 1;
        ExprNode *axis = pair_new(limits, *slot);
        if (!axis) {
            tree_free(limits);
            return 1;
        }
        axis->parent = owner;
        *slot = axis;
        return 0;
    }
    ExprNode *axis = *slot;
    if (!axis->right_kid) {
        axis->right_kid = placeholder_new();
        if (!axis->right_kid) return 1;
        axis->right_kid->parent = axis;
    }
    if (!is_pair(axis->left_kid)) {
        ExprNode *first = axis->left_kid ? axis->left_kid : placeholder_new();
        ExprNode *second = placeholder_new();
        ExprNode *limits = (first && second) ? pair_new(first, second) : nullptr;
        if (!limits) {
            if (first != axis->left_kid) node_free(first);
            node_free(second);
            return 1;
        }
        limits->parent = axis;
        axis->left_kid = limits;
    }
    ExprNode *limits = axis->left_kid;
    for (ExprNode **end : {&limits->left_kid, &limits->right_kid}) {
        if (*end) continue;
        *end = placeholder_new();
        if (!*end) return 1;
        (*end)->parent = limits;
    }
    return 0;
}

// Puts the label in *slot in a parenthesis group laid out round it, unless it
// holds as it is; memory refused leaves it bare.
void guard_label(ExprNode *owner, ExprNode **slot) {
    ExprNode *label = *slot;
    if (holds_as_plot_label(label)) return;
    ExprNode *group = node_new(PAREN_CLOSED_WORD);
    if (!group) return;
    group->right_kid = label;
    label->parent = group;
    group->parent = owner;
    *slot = group;
    layout_node(nullptr, group, EDIT_FORM); // a label's group never hides its parentheses
}

int height(const ExprNode *n) {
    return n->box[BOX_BOTTOM] - n->box[BOX_TOP] + 1;
}
int width(const ExprNode *n) {
    return n->box[BOX_RIGHT] - n->box[BOX_LEFT] + 1;
}
int max2(int a, int b) {
    return a > b ? a : b;
}
int max3(int a, int b, int c) {
    return max2(a, max2(b, c));
}

// Moves a laid-out operand (box and anchor) so its top-left is (row, col).
void place(ExprNode *n, int row, int col) {
    shift_node(n, row - n->box[BOX_TOP], col - n->box[BOX_LEFT]);
}

void set4(int16_t *v, int a, int b, int c, int d) {
    v[0] = int16_t(a);
    v[1] = int16_t(b);
    v[2] = int16_t(c);
    v[3] = int16_t(d);
}

} // namespace

int plot_parts(ExprNode *plot, PlotParts *out) {
    if (!plot || kind_of(plot->kind) != NK_PLOT) return 0;
    ExprNode *v = plot->left_kid, *h = plot->right_kid;
    if (!is_pair(v) || !is_pair(h) || !is_pair(v->left_kid) || !is_pair(h->left_kid)) return 0;
    PlotParts p{v, v->left_kid, v->left_kid->left_kid, v->left_kid->right_kid, v->right_kid,
                h, h->left_kid, h->left_kid->left_kid, h->left_kid->right_kid, h->right_kid};
    if (!p.top || !p.bottom || !p.traces || !p.right_end || !p.left_end || !p.horizontal) return 0;
    *out = p;
    return 1;
}

void plot_layout(ExprNode *plot) {
    set4(plot->box, 0, 0, 0, 0);
    set4(plot->anchor, 0, 0, 0, 0);
    PlotParts p;
    if (ensure_axis(plot, &plot->left_kid) || ensure_axis(plot, &plot->right_kid) ||
        !plot_parts(plot, &p))
        return; // memory refused: the plot stays an empty one-cell box
    for (ExprNode *limits : {p.vertical_limits, p.horizontal_limits}) {
        guard_label(limits, &limits->left_kid);
        guard_label(limits, &limits->right_kid);
    }
    guard_label(p.vertical_pair, &p.vertical_pair->right_kid);
    guard_label(p.horizontal_pair, &p.horizontal_pair->right_kid);
    plot_parts(plot, &p);

    int rows = PLOT_DEFAULT_ROWS, cols = PLOT_DEFAULT_COLS;
    if (plot->param2 != 0) {
        PlotRowsCols size = plot_unpack(plot->param2);
        rows = size.rows;
        cols = size.cols;
    }
    const ExprNode *t = p.top, *b = p.bottom, *v = p.traces;
    const ExprNode *re = p.right_end, *le = p.left_end, *h = p.horizontal;
    int label_w = max3(width(t), width(b), width(v));
    int label_h = max3(height(re), height(le), height(h));
    int min_rows = height(t) + height(b) + height(v) + 2;
    int min_cols = width(re) + width(le) + width(h) + 2;
    rows = max2(rows, min_rows);
    cols = max2(cols, min_cols);
    // The stored size keeps to its bytes; a size raised past them is raised
    // again by the next layout, so nothing is lost.
    plot->param2 = plot_pack(rows > 127 ? 127 : rows, cols > 255 ? 255 : cols);

    set4(plot->box, 0, 0, label_h + rows - 1, label_w + cols);
    set4(plot->anchor, 0, label_w + 1, rows - 1, label_w + cols);

    place(p.traces, (rows - min_rows) / 2 + height(t) + 1, 0);
    place(p.bottom, rows - height(b), label_w - width(b));
    place(p.top, 0, label_w - width(t));
    place(p.horizontal, rows, (cols - min_cols) / 2 + label_w + width(le) + 2);
    place(p.right_end, rows, label_w + cols - width(re) + 1);
    place(p.left_end, rows, label_w + 1);
}
