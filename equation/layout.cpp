// Equation layout on the character grid. Each kind has one rule that sizes
// the node from its already laid-out operands and moves them into place; see
// layout.h for the two-pass shape. Operands are shifted as whole boxes, never
// walked, so a layout costs one visit per node.
#include "equation/layout.h"

#include <cassert>
#include <cstring>

#include "equation/edit.h"
#include "eval/calc_control.h"
#include "eval/nodes.h"
#include "eval/numbers.h"
#include "expr/node_kinds.h"

namespace {

inline int16_t &top(ExprNode *n) {
    return n->box[BOX_TOP];
}
inline int16_t &left(ExprNode *n) {
    return n->box[BOX_LEFT];
}
inline int16_t &bottom(ExprNode *n) {
    return n->box[BOX_BOTTOM];
}
inline int16_t &right(ExprNode *n) {
    return n->box[BOX_RIGHT];
}
inline int16_t &baseline(ExprNode *n) {
    return n->anchor[ANCHOR_BASELINE];
}
inline int16_t &centre(ExprNode *n) {
    return n->anchor[ANCHOR_CENTRE];
}
inline int16_t &cursor_row(ExprNode *n) {
    return n->anchor[ANCHOR_CURSOR_ROW];
}
inline int16_t &cursor_col(ExprNode *n) {
    return n->anchor[ANCHOR_CURSOR_COL];
}

// Set when a coordinate of the layout under way fell outside 16 bits: it
// was held at the nearest end instead of wrapping, and the equation does
// not fit (layout_fits).
bool overflowed = false;

// Every position is worked out in int and stored through here.
inline int16_t cell(int v) {
    if (v < INT16_MIN || v > INT16_MAX) {
        overflowed = true;
        return int16_t(v < 0 ? INT16_MIN : INT16_MAX);
    }
    return int16_t(v);
}

inline int max2(int a, int b) {
    return a > b ? a : b;
}

void set_box(ExprNode *n, int t, int l, int b, int r) {
    n->box[BOX_TOP] = cell(t);
    n->box[BOX_LEFT] = cell(l);
    n->box[BOX_BOTTOM] = cell(b);
    n->box[BOX_RIGHT] = cell(r);
}

void set_anchor(ExprNode *n, int base, int mid, int crow, int ccol) {
    n->anchor[ANCHOR_BASELINE] = cell(base);
    n->anchor[ANCHOR_CENTRE] = cell(mid);
    n->anchor[ANCHOR_CURSOR_ROW] = cell(crow);
    n->anchor[ANCHOR_CURSOR_COL] = cell(ccol);
}

void copy_anchor(ExprNode *dst, const ExprNode *src) {
    std::memcpy(dst->anchor, src->anchor, sizeof dst->anchor);
}

// Names, numbers and placeholders: one row, the cursor on the first character.
void layout_leaf(ExprNode *n) {
    int len = n->text ? int(std::strlen(n->text)) : 1;
    if (len < 1) len = 1;
    set_box(n, 0, 0, 0, len - 1);
    set_anchor(n, 0, (len - 1) / 2, 0, 0);
}

// An operator symbol of its row's width between its operands, both lined up
// on one baseline; the symbol is the cursor cell.
void layout_infix(ExprNode *n, const NodeKind &op) {
    ExprNode *l = left_of(n), *r = right_of(n);
    set_box(n, 0, 0, 0, op.width - 1);
    set_anchor(n, 0, 0, 0, 0);
    if (l) {
        baseline(n) = cursor_row(n) = baseline(l);
        cursor_col(n) = cell(right(l) + op.gap_before);
        bottom(n) = bottom(l);
        right(n) = cell(right(l) + op.width + op.gap_before - 1);
        centre(n) = cell(right(n) / 2);
    }
    if (r) {
        int d = baseline(n) - baseline(r);
        shift_node(r, max2(d, 0), right(n) + op.gap_after);
        if (d < 0 && l) shift_node(l, -d, 0);
        bottom(n) = cell(max2(l ? bottom(l) : bottom(n), bottom(r)));
        right(n) = right(r);
        baseline(n) = cursor_row(n) = baseline(r);
        centre(n) = cell(right(n) / 2);
    }
}

// Numerator over denominator, centred on each other; the bar is the baseline.
void layout_divide(ExprNode *n) {
    ExprNode *l = left_of(n), *r = right_of(n);
    set_anchor(n, 0, 0, 0, 0);
    if (l) {
        bottom(n) = cell(bottom(l) + 1);
        baseline(n) = cursor_row(n) = cell(bottom(l) + 1);
        centre(n) = centre(l);
        right(n) = right(l);
    }
    if (r) {
        int d = centre(n) - centre(r);
        shift_node(r, bottom(n) + 1, max2(d, 0));
        bottom(n) = bottom(r);
        if (d < 0) {
            if (l) shift_node(l, 0, -d);
            centre(n) = centre(r);
        }
        // A narrow numerator moved right can still end beyond the denominator
        // (their centres round differently), so the box covers both.
        right(n) = cell(max2(max2(right(n), right(r)), l ? right(l) : 0));
    }
    cursor_col(n) = 0;
}

// The exponent sits on the rows above the base, right after it; after the
// name only when the base is subscripted, so exponent and subscript stack.
void layout_power(ExprNode *n) {
    ExprNode *l = left_of(n), *r = right_of(n);
    int e = 1;
    if (l) {
        ExprNode *name = kind_of(l->kind) == NK_SUBSCRIPT ? left_of(l) : nullptr;
        e = 1 + (name ? right(name) : right(l));
    }
    if (r) shift_node(r, 0, e);
    if (l) shift_node(l, r ? bottom(r) + 1 : 0, 0);
    int wide = max2(r ? right(r) : 0, l ? right(l) : 0);
    set_box(n, 0, 0, l ? bottom(l) : (r ? bottom(r) : 0), wide);
    set_anchor(n, l ? baseline(l) : 0, wide / 2, l ? top(l) - 1 : 0, e - 1);
}

void layout_subscript(ExprNode *n) {
    ExprNode *l = left_of(n), *r = right_of(n);
    int e = l ? right(l) + 1 : 0;
    int lbottom = l ? bottom(l) : 0;
    if (r) shift_node(r, lbottom + 1, e);
    int b = r ? bottom(r) : lbottom, w = r ? right(r) : max2(e - 1, 0);
    set_box(n, 0, 0, b, w);
    set_anchor(n, l ? baseline(l) : 0, w / 2, lbottom + 1, e - 1);
}

// Operand positions where parentheses add nothing to the reading, as the
// parent's kind flags them: the exponent, subscript, radicand, absolute value
// and both parts of a fraction, and the range variable of a summation.
bool in_redundant_position(const ExprNode *n) {
    const ExprNode *p = n->parent;
    if (!p) return false;
    uint8_t flags = node_kind(p->kind).flags;
    if ((p->kind & HAS_RIGHT) && p->right_kid == n) return flags & REDUNDANT_PARENS_RIGHT;
    if ((p->kind & HAS_LEFT) && p->left_kid == n) return flags & REDUNDANT_PARENS_LEFT;
    return false;
}

// Shows the parentheses of a redundant group while the equation is edited or
// carries errors, and hides them in the finished form. Only closed groups
// flip: an open group still waits for its ")" and keeps its "(" in view.
// Decided before the group's rule sizes it.
void choose_parentheses(EquationControlBlock *body, ExprNode *n, LayoutOptions form) {
    uint16_t k = kind_of(n->kind);
    if ((k != NK_PAREN && k != NK_PAREN_HIDDEN) || !in_redundant_position(n)) return;
    bool show = !form.finished || has_error_annotations(body);
    if (show && n->kind == PAREN_HIDDEN_WORD)
        n->kind = PAREN_CLOSED_WORD;
    else if (!show && n->kind == PAREN_CLOSED_WORD)
        n->kind = PAREN_HIDDEN_WORD;
}

// Parentheses, bars and radicals around their content: t columns on each
// side (none for hidden parentheses), a radical one extra row on top.
void layout_group(ExprNode *n, const NodeKind &group) {
    int t = group.sides, roof = group.roof;
    ExprNode *r = right_of(n);
    set_anchor(n, 0, 0, 0, 0);
    if (!r) {
        set_box(n, 0, 0, 0, 1);
        return;
    }
    set_box(n, 0, 0, bottom(r), right(r));
    shift_node(r, roof, t);
    copy_anchor(n, r);
    if (t == 1) right(n) = cell(right(n) + 2 - roof);
    if (roof == 1) bottom(n) = cell(bottom(n) + 1);
    cursor_row(n) = cursor_col(n) = 0;
}

void layout_negate(ExprNode *n) {
    ExprNode *r = right_of(n);
    if (!r) {
        set_box(n, 0, 0, 0, 0);
        set_anchor(n, 0, 0, 0, 0);
        return;
    }
    shift_node(r, 0, 1);
    set_box(n, 0, 0, bottom(r), right(r));
    copy_anchor(n, r);
    cursor_row(n) = baseline(n);
    cursor_col(n) = 0;
}

void layout_factorial(ExprNode *n) {
    ExprNode *l = left_of(n);
    if (!l) {
        set_box(n, 0, 0, 0, 0);
        set_anchor(n, 0, 0, 0, 0);
        return;
    }
    std::memcpy(n->box, l->box, sizeof n->box);
    copy_anchor(n, l);
    right(n) = cell(right(n) + 1);
    cursor_row(n) = baseline(l);
    cursor_col(n) = right(n);
}

// The first annotation under an equation adds an empty row; each annotation
// with its own message adds the message row and an empty row below it.
void layout_error(ExprNode *n) {
    ExprNode *r = right_of(n);
    int m = (n->text ? int(std::strlen(n->text)) : 0) + 1;
    if (r)
        std::memcpy(n->box, r->box, sizeof n->box);
    else
        set_box(n, 0, 0, -1, 0);
    if (!is_annotation(r)) bottom(n) = cell(bottom(n) + 1);
    if (kind_of(n->kind) == NK_ERROR) bottom(n) = cell(bottom(n) + 2);
    set_anchor(n, bottom(n) - 1, 0, bottom(n) - 1, 0);
    right(n) = cell(max2(right(n), m));
}

// Sigma of three rows by five columns over its range variable, the summand
// to its right on the sigma's middle row. The sigma's own position is its
// anchor cursor cell, which moves with it.
void layout_sum(ExprNode *n) {
    ExprNode *l = left_of(n), *r = right_of(n);
    set_box(n, 0, 0, 2, 4);
    set_anchor(n, 1, 2, 0, 0);
    if (l) {
        if (centre(l) < 2) {
            shift_node(l, 3, 2 - centre(l));
        } else {
            shift_node(l, 3, 0);
            shift_node(n, 0, centre(l) - 2);
        }
        top(n) = left(n) = 0;
        bottom(n) = bottom(l);
        right(n) = cell(max2(right(n), right(l)));
    }
    if (r) {
        if (baseline(r) < baseline(n)) {
            shift_node(r, baseline(n) - baseline(r), right(n) + 1);
        } else {
            shift_node(r, 0, right(n) + 1);
            int dr = baseline(r) - baseline(n);
            if (l) shift_node(l, dr, 0);
            shift_node(n, dr, 0);
        }
        top(n) = left(n) = 0;
        int b = max2(bottom(n), bottom(r));
        bottom(n) = cell(l ? max2(b, bottom(l)) : b);
        right(n) = cell(max2(right(n), right(r)));
        baseline(n) = baseline(r);
    }
    top(n) = left(n) = 0;
    centre(n) = cell(right(n) / 2);
}

void layout_root(EquationControlBlock *body, ExprNode *n) {
    ExprNode *r = right_of(n);
    if (r) {
        std::memcpy(n->box, r->box, sizeof n->box);
        copy_anchor(n, r);
    } else {
        set_box(n, 0, 0, 0, 0);
        set_anchor(n, 0, 0, 0, 0);
    }
    if (body) {
        body->rows = cell(bottom(n) + 1);
        body->cols = cell(right(n) + 1);
    }
}

// A result of an evaluated equation shows its value afresh: the old value
// display is replaced by one built from the value and the local format word.
// An editor cursor standing on the old digits moves to the new ones, and so
// does an error annotation pointing there, so neither names a freed node.
void refresh_result(EquationControlBlock *body, ExprNode *n) {
    if (!body || !equation_evaluated(body->status)) return;
    ExprNode *old = n->left_kid;
    bool cursor_inside = edit_state.cursor_node && tree_holds(old, edit_state.cursor_node);
    ExprNode *shown = n->value ? build_value_display(n->value, n->param2) : nullptr;
    if (!shown) shown = placeholder_new();
    if (!shown) return; // memory refused: the old display stays
    retarget_annotations(old, shown);
    tree_free(old);
    shown->parent = n;
    n->left_kid = shown;
    if (cursor_inside) edit_state.cursor_node = shown;
}

void apply_rule(EquationControlBlock *body, ExprNode *n) {
    const NodeKind &kind = node_kind(n->kind);
    switch (kind.layout) {
    case LAYOUT_NONE: break;
    case LAYOUT_LEAF: layout_leaf(n); break;
    case LAYOUT_INFIX: layout_infix(n, kind); break;
    case LAYOUT_DIVIDE: layout_divide(n); break;
    case LAYOUT_POWER: layout_power(n); break;
    case LAYOUT_SUBSCRIPT: layout_subscript(n); break;
    case LAYOUT_GROUP: layout_group(n, kind); break;
    case LAYOUT_NEGATE: layout_negate(n); break;
    case LAYOUT_FACTORIAL: layout_factorial(n); break;
    case LAYOUT_ERROR: layout_error(n); break;
    case LAYOUT_SUM: layout_sum(n); break;
    case LAYOUT_ROOT: layout_root(body, n); break;
    case LAYOUT_PLOT:
        if (plot_hooks.layout) plot_hooks.layout(n);
        break;
    }
}

} // namespace

void shift_node(ExprNode *node, int rows, int cols) {
    node->box[BOX_TOP] = cell(node->box[BOX_TOP] + rows);
    node->box[BOX_BOTTOM] = cell(node->box[BOX_BOTTOM] + rows);
    node->box[BOX_LEFT] = cell(node->box[BOX_LEFT] + cols);
    node->box[BOX_RIGHT] = cell(node->box[BOX_RIGHT] + cols);
    node->anchor[ANCHOR_BASELINE] = cell(node->anchor[ANCHOR_BASELINE] + rows);
    node->anchor[ANCHOR_CURSOR_ROW] = cell(node->anchor[ANCHOR_CURSOR_ROW] + rows);
    node->anchor[ANCHOR_CENTRE] = cell(node->anchor[ANCHOR_CENTRE] + cols);
    node->anchor[ANCHOR_CURSOR_COL] = cell(node->anchor[ANCHOR_CURSOR_COL] + cols);
}

bool has_error_annotations(const EquationControlBlock *body) {
    return body && body->root && is_annotation(right_of(body->root));
}

void layout(EquationControlBlock *body, ExprNode *node, LayoutOptions form) {
    if (!node) return;
    if (!node->parent) overflowed = false;
    tree_walk(
        node,
        [body](ExprNode *n) {
            if (kind_of(n->kind) == NK_RESULT) refresh_result(body, n);
        },
        [body, form](ExprNode *n) { layout_node(body, n, form); });
}

void layout_node(EquationControlBlock *body, ExprNode *node, LayoutOptions form) {
    // Anchors are reset too: kinds without a rule must not keep the absolute
    // positions of the last pass, which the next make_absolute would add to.
    set_box(node, 0, 0, 0, 0);
    set_anchor(node, 0, 0, 0, 0);
    choose_parentheses(body, node, form);
    apply_rule(body, node);
}

bool layout_fits() {
    return !overflowed;
}

bool equation_fits(EquationControlBlock *body) {
    if (!body || !body->root) return true;
    layout(body, body->root, EDIT_FORM);
    make_absolute(body->root);
    return layout_fits();
}

void make_absolute(ExprNode *node) {
    tree_walk(
        node,
        [](ExprNode *n) {
            if (n->parent) shift_node(n, n->parent->box[BOX_TOP], n->parent->box[BOX_LEFT]);
        },
        [](ExprNode *) {});
}
