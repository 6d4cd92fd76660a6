// The symbols drawn with lines rather than characters: the radical, brackets
// and bars that grow with their content, the summation sign, and the frame
// and connectors of an error message. All are computed in pixels from the
// node's region-relative cells with the current cell size, so the same code
// serves every adapter and the printer.
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "equation/display_list.h"
#include "equation/layout.h"
#include "expr/tree.h"
#include "graphics/graphics.h"

namespace {

constexpr int FRAME_COLOUR = 4, MESSAGE_COLOUR = 12, NORMAL_COLOUR = 15;

inline int cell_w() {
    return cell_to_x(1);
}
inline int cell_h() {
    return cell_to_y(1);
}

void line(EquationControlBlock *body, int y0, int x0, int y1, int x1) {
    add_graphic(body, y0, x0, y1, x1, SHAPE_LINE);
}

// The holders found while one display list is built, for every annotation
// from the first one looked up down to the last. Annotations are met from
// the newest down, so one walk down the chain serves them all, whatever mix
// of messages they carry.
std::unordered_map<const ExprNode *, const ExprNode *> holders;

// The annotation whose message row shows e's message: the lowest annotation
// with the same text, so a repeated message is framed once.
const ExprNode *message_holder(const ExprNode *e) {
    if (auto found = holders.find(e); found != holders.end()) return found->second;
    std::vector<const ExprNode *> chain{e};
    for (const ExprNode *q = e; (q->kind & HAS_RIGHT) && is_annotation(q->right_kid);)
        chain.push_back(q = q->right_kid);
    // From the lowest up: the first annotation met with a text holds it.
    std::unordered_map<std::string_view, const ExprNode *> lowest;
    const ExprNode *untexted = nullptr;
    for (auto q = chain.rbegin(); q != chain.rend(); ++q) {
        const ExprNode *&holder = (*q)->text ? lowest[(*q)->text] : untexted;
        if (!holder) holder = *q;
        holders[*q] = holder;
    }
    return holders[e];
}

} // namespace

// A vertical stroke down the left half of the first column, the bar over the
// radicand, and a short stroke from the foot up to the left.
void add_radical(EquationControlBlock *body, const ExprNode *n) {
    int w = cell_w(), h = cell_h();
    int xa = cell_to_x(n->box[BOX_LEFT]) + w / 2;
    int xb = cell_to_x(n->box[BOX_RIGHT] + 1) - 1;
    int ya = cell_to_y(n->box[BOX_TOP]) + h / 2;
    int yb = cell_to_y(n->box[BOX_BOTTOM] + 1) - 1;
    line(body, ya, xa, yb, xa);
    line(body, ya, xa, ya, xb);
    line(body, yb, xa, yb - h / 2, xa - w / 2);
}

// One-row parentheses are characters; taller ones, and absolute-value bars
// always, are lines down the middle of the outer columns. An open group or an
// unmatched "(" shows only its left side.
void add_brackets(EquationControlBlock *body, const ExprNode *n, bool bars) {
    bool closed = n->kind == PAREN_CLOSED_WORD;
    int t = n->box[BOX_TOP], l = n->box[BOX_LEFT], b = n->box[BOX_BOTTOM], r = n->box[BOX_RIGHT];
    if (!bars && t == b) {
        add_text(body, t, l, "(");
        if (closed) add_text(body, t, r, ")");
        return;
    }
    int half = cell_w() / 2;
    int xl = cell_to_x(l) + half, xr = cell_to_x(r) + half;
    int yt = cell_to_y(t), yb = cell_to_y(b + 1) - 1;
    if (bars) {
        line(body, yt, xl, yb, xl);
        line(body, yt, xr, yb, xr);
        return;
    }
    line(body, yt, xl, yt, xl + half);
    line(body, yt, xl, yb, xl);
    line(body, yb, xl, yb, xl + half);
    if (closed) {
        line(body, yt, xr, yt, xr - half);
        line(body, yt, xr, yb, xr);
        line(body, yb, xr, yb, xr - half);
    }
}

// The summation sign in the three rows by five columns at the node's cursor
// cell: two bars with short end strokes and two diagonals meeting in the
// middle. The diagonals keep a whole-number slope so that they step evenly.
void add_sigma(EquationControlBlock *body, const ExprNode *n) {
    int h = cell_h();
    int cr = n->anchor[ANCHOR_CURSOR_ROW], cc = n->anchor[ANCHOR_CURSOR_COL];
    int x0 = cell_to_x(cc), y0 = cell_to_y(cr) + h / 2;
    int x1 = cell_to_x(cc + 4), y1 = cell_to_y(cr + 3) - h / 2;
    int dy = y1 - y0, dx = x1 - x0;
    if (dx <= 0 || dy <= 0) return;
    double s = double(dy) / double(dx);
    if (s < 1) s = 1 / s;
    s = std::floor(s + 0.5);
    int dxn, dyn;
    if (dy <= dx) {
        // Wider than high: the diagonals meet half-way down, at slope 1/s.
        int half = dy / 2;
        dxn = int(half * s);
        dyn = int(dxn / s);
    } else {
        // Higher than wide: the diagonals still meet half-way down, at slope
        // s, but never reach past the middle of the five columns.
        dyn = dy / 2;
        dxn = int(dyn / s);
        if (dxn > dx / 2) dxn = dx / 2;
    }
    x1 = x0 + 2 * dxn;
    line(body, y0, x0, y0, x1);
    line(body, y0, x1, y0 + h / 3, x1);
    line(body, y1, x0, y1, x1);
    line(body, y1, x1, y1 - h / 3, x1);
    line(body, y0, x0, y0 + dyn, x0 + dxn);
    line(body, y1, x0, y1 - dyn, x0 + dxn);
}

// A framed message under the equation with a connector up to the node in
// error; a repeated message draws only its own connector to the first frame.
void forget_message_holder() {
    holders.clear();
}

void add_error_display(EquationControlBlock *body, const ExprNode *e) {
    int w = cell_w(), h = cell_h();
    display_state.colour = FRAME_COLOUR;
    const ExprNode *q = message_holder(e);
    int qrow = q->anchor[ANCHOR_CURSOR_ROW], qcol = q->anchor[ANCHOR_CURSOR_COL];
    int len = q->text ? int(std::strlen(q->text)) : 0;
    int xs = cell_to_x(qcol), xe = xs + cell_to_x(len);
    int ys = cell_to_y(qrow) - h / 4, ye = cell_to_y(qrow + 1) + h / 4;
    line(body, ys, xs, ys, xe);
    line(body, ys, xe, ye, xe);
    line(body, ye, xe, ye, xs);
    line(body, ye, xs, ys, xs);
    if (const ExprNode *target = e->left_kid) {
        int cx = cell_to_x(target->anchor[ANCHOR_CURSOR_COL]) + w / 2;
        int cy = cell_to_y(target->anchor[ANCHOR_CURSOR_ROW] + 1);
        if (cx > xe || cx < xs) ys = (ys + ye) / 2;
        line(body, ys, cx, cy, cx);
        if (cx > xe) line(body, ys, cx, ys, xe);
        if (cx < xs) line(body, ys, cx, ys, xs);
    }
    display_state.colour = MESSAGE_COLOUR;
    if (q->text) add_text(body, qrow, qcol, q->text);
    display_state.colour = NORMAL_COLOUR;
}
