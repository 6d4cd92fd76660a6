// A rectangle of screen or page cells, both ends included: a region's extent
// on its page, a window's part of the screen, a drawing clip.
#pragma once
#include <cstdint>

struct Box {
    int16_t top, left, bottom, right;
};

// A null box meets every box (boxes_overlap, box_ends_above).
void offset_box(int drow, int dcol, const Box *src, Box *dst);
bool boxes_overlap(const Box *a, const Box *b);
void intersect_boxes(const Box *a, const Box *b, Box *out);
bool cell_in_box(int row, int col, const Box *b);
bool box_precedes(const Box *a, const Box *b);
bool box_ends_above(const Box *a, const Box *b);
