// The drawing viewport of one region: region-relative cells and pixels are
// translated to the screen and clipped to the visible part of the region, then
// drawn through the current drawing device, so printing reuses it unchanged.
#pragma once
#include "ui/box.h"

struct Viewport {
    int vp_row_offset, vp_col_offset;
    Box vp_clip; // screen cells
    int vp_origin_row, vp_origin_col;
    int vp_x_min, vp_x_max, vp_y_min, vp_y_max;
    int vp_origin_x, vp_origin_y;
    int vp_text_row, vp_text_col;
    // The clip's bottom row and right column had the window not cut it: a
    // region reaching past the window's edge keeps its true extent, so that
    // growing and shrinking it later moves the clip by the right amount.
    int vp_full_bottom, vp_full_right;
};
extern Viewport viewport;
// Characters asked of vp_put_char, drawn or clipped: what drawing cost, for
// the tests that check it follows the window, not the size a region claims.
extern unsigned long vp_chars_asked;

void set_viewport(int row_offset, int col_offset, int origin_row, int origin_col, const Box *clip);
void set_viewport_for(const Box *box);
void grow_viewport(int drow, int dcol);
void vp_line(int y0, int x0, int y1, int x1, int colour);
void vp_plot(int y, int x, int colour);
void vp_move_to(int row, int col);
void vp_put_char(int ch);
void vp_put_string(const char *s);
// Cuts a rectangle of region-relative cells to the part the clip shows, so
// that a kind filling or blanking its box costs what the window shows, never
// what the box claims. False when none of it shows.
bool vp_visible_cells(int *top, int *left, int *bottom, int *right);
// Where the window's visible box cut a region's box, the clip keeps the
// region's own extent (drawing a window's regions).
void note_region_extent(const Box *region, const Box *visible);
// The current window's screen box replaced (printing draws into the page's
// band), giving the box it had; the restore puts that back.
Box replace_view_screen_box(const Box *box);
void restore_view_screen_box(const Box &old);
