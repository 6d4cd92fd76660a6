// Rectangles of cells: moving, meeting, clipping and ordering them.
#include "ui/box.h"

// dst may be src, since each edge depends only on its own old value.
void offset_box(int drow, int dcol, const Box *src, Box *dst) {
    dst->top = src->top + drow;
    dst->bottom = src->bottom + drow;
    dst->left = src->left + dcol;
    dst->right = src->right + dcol;
}

bool boxes_overlap(const Box *a, const Box *b) {
    if (!a || !b) return true;
    return a->top <= b->bottom && b->top <= a->bottom && a->left <= b->right && b->left <= a->right;
}

// Boxes that don't meet give an inverted result: rows 0 to 3 and 5 to 9 give top 5, bottom 3,
// where cell_in_box finds no cell.
void intersect_boxes(const Box *a, const Box *b, Box *out) {
    // Built aside so that out may be a or b.
    Box r;
    r.top = a->top > b->top ? a->top : b->top;
    r.left = a->left > b->left ? a->left : b->left;
    r.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    r.right = a->right < b->right ? a->right : b->right;
    *out = r;
}

bool cell_in_box(int row, int col, const Box *b) {
    return row >= b->top && row <= b->bottom && col >= b->left && col <= b->right;
}

// Reading order by top left corner; with equal corners neither precedes.
bool box_precedes(const Box *a, const Box *b) {
    if (a->top == b->top) return a->left < b->left;
    return a->top < b->top;
}

// Strict because bottom is included: a bottom of 4 ends above a top of 5, not of 4.
bool box_ends_above(const Box *a, const Box *b) {
    if (!a || !b) return true;
    return a->bottom < b->top;
}
