// The region viewport: region kinds draw in coordinates relative to their own
// region; this file translates them to the screen, clips them to the visible
// part of the region, and draws through the current drawing device so that a
// printer device reuses the same code.
#include "ui/viewport.h"

#include <algorithm>
#include <cstring>

#include "graphics/graphics.h"
#include "ui/window.h"

// Drawing calls add the origin kept in the one global viewport to region-relative positions, test
// the result against the clip, and pass what survives to draw_device or gr_line. A viewport
// therefore has to be set before a region draws, and setting the next one replaces it. Text is
// tested against the cell box vp_clip, pixels against the limits derived from it, so code that
// changes the clip must recompute those limits too. set_viewport_for builds the usual viewport
// from the current window's two boxes, and grow_viewport adjusts it when the region changes size.
Viewport viewport;
unsigned long vp_chars_asked;

// Box edges are inclusive, so the last pixel is the one before the next cell starts: if cells were
// 8 pixels wide, right = 9 would give 10 * 8 - 1 = 79.
static void compute_pixel_clip() {
    Viewport &v = viewport;
    v.vp_x_min = cell_to_x(v.vp_clip.left);
    v.vp_x_max = cell_to_x(v.vp_clip.right + 1) - 1;
    v.vp_y_min = cell_to_y(v.vp_clip.top);
    v.vp_y_max = cell_to_y(v.vp_clip.bottom + 1) - 1;
}

void set_viewport(int row_offset, int col_offset, int origin_row, int origin_col, const Box *clip) {
    Viewport &v = viewport;
    v.vp_row_offset = row_offset;
    v.vp_col_offset = col_offset;
    offset_box(row_offset, col_offset, clip, &v.vp_clip);
    v.vp_origin_row = origin_row + row_offset;
    v.vp_origin_col = origin_col + col_offset;
    v.vp_origin_x = cell_to_x(v.vp_origin_col);
    v.vp_origin_y = cell_to_y(v.vp_origin_row);
    // The full extent starts out equal to the clip, so note_region_extent has to come after this
    // call, or its values are overwritten.
    v.vp_full_bottom = v.vp_clip.bottom;
    v.vp_full_right = v.vp_clip.right;
    compute_pixel_clip();
}

// Where the visible box cut the region's box, the clip's full extent is the
// region's own.
void note_region_extent(const Box *region, const Box *visible) {
    Viewport &v = viewport;
    // With a region bottom of 30, a visible bottom of 24 and a row offset of 1, the full bottom
    // becomes 31 while the clip stays at 25.
    if (region->bottom > visible->bottom) v.vp_full_bottom = region->bottom + v.vp_row_offset;
    if (region->right > visible->right) v.vp_full_right = region->right + v.vp_col_offset;
}

// What to add to a worksheet cell to get its screen cell: screen top 1 and visible top 100 give
// -99, so row 105 lands on screen row 6.
static void window_offsets(int *drow, int *dcol) {
    const View *w = view_of(-1);
    *drow = w->screen_box.top - w->visible_box.top;
    *dcol = w->screen_box.left - w->visible_box.left;
}

void set_viewport_for(const Box *box) {
    int drow, dcol;
    window_offsets(&drow, &dcol);
    Box clip;
    intersect_boxes(box, &view_of(-1)->visible_box, &clip);
    // The origin is the region's own corner, not the clip's, so a region scrolled partly off the
    // top still counts its rows from its true first row.
    set_viewport(drow, dcol, box->top, box->left, &clip);
    note_region_extent(box, &view_of(-1)->visible_box);
}

// Growth applies to the full extent and the clip is derived again from that. With a full bottom of
// 31 and a screen bottom of 24, shrinking by 3 gives 28 and the clip stays at 24; shrinking by 10
// gives 21 and the clip follows. The top and left edges do not move.
void grow_viewport(int drow, int dcol) {
    Viewport &v = viewport;
    const Box &screen = view_of(-1)->screen_box;
    v.vp_full_bottom += drow;
    v.vp_full_right += dcol;
    v.vp_clip.bottom = static_cast<int16_t>(std::min(v.vp_full_bottom, int(screen.bottom)));
    v.vp_clip.right = static_cast<int16_t>(std::min(v.vp_full_right, int(screen.right)));
    v.vp_y_max = cell_to_y(v.vp_clip.bottom + 1) - 1;
    v.vp_x_max = cell_to_x(v.vp_clip.right + 1) - 1;
}

void vp_plot(int y, int x, int colour) {
    const Viewport &v = viewport;
    y += v.vp_origin_y;
    x += v.vp_origin_x;
    if (y < v.vp_y_min || y > v.vp_y_max || x < v.vp_x_min || x > v.vp_x_max) return;
    if (draw_device.plot) draw_device.plot(y, x, colour);
}

static int clamp(int a, int lo, int hi) {
    return a < lo ? lo : a > hi ? hi : a;
}

// Rounding of the stepped line: add 0.5 and truncate toward zero.
static int round_half(float f) {
    return static_cast<int>(f + 0.5f);
}

void vp_line(int y0, int x0, int y1, int x1, int colour) {
    const Viewport &v = viewport;
    int ay0 = y0 + v.vp_origin_y, ax0 = x0 + v.vp_origin_x;
    int ay1 = y1 + v.vp_origin_y, ax1 = x1 + v.vp_origin_x;
    if (ay0 == ay1) {
        if (ay0 < v.vp_y_min || ay0 > v.vp_y_max) return;
        // A line wholly beside the clip has both ends clamped to the same edge and is dropped
        // below: 0..5 against a clip of 10..50 becomes 10..10.
        ax0 = clamp(ax0, v.vp_x_min, v.vp_x_max);
        ax1 = clamp(ax1, v.vp_x_min, v.vp_x_max);
        if (ax0 == ax1) return;
        gr_line(ay0, ax0, ay1, ax1, colour);
        return;
    }
    if (ax0 == ax1) {
        if (ax0 < v.vp_x_min || ax0 > v.vp_x_max) return;
        ay0 = clamp(ay0, v.vp_y_min, v.vp_y_max);
        ay1 = clamp(ay1, v.vp_y_min, v.vp_y_max);
        if (ay0 == ay1) return;
        gr_line(ay0, ax0, ay1, ax1, colour);
        return;
    }
    // Only a line with both ends beyond the same edge is rejected here; one that passes a corner
    // outside the clip is stepped in full and vp_plot drops its pixels.
    if ((ay0 < v.vp_y_min && ay1 < v.vp_y_min) || (ay0 > v.vp_y_max && ay1 > v.vp_y_max) ||
        (ax0 < v.vp_x_min && ax1 < v.vp_x_min) || (ax0 > v.vp_x_max && ax1 > v.vp_x_max))
        return;
    // Sloped: step in region-relative coordinates; vp_plot drops what is outside.
    int dy = y1 - y0, dx = x1 - x0;
    // Stepping along the longer axis leaves no gaps. The slope is the change per step in either
    // direction: dx = -4, dy = 2 gives s = -1 and slope 0.5. Relative coordinates make the
    // rounding the same wherever the region stands on the screen.
    if (dy * dy < dx * dx) {
        int s = dx >= 0 ? 1 : -1;
        float slope = static_cast<float>(dy * s) / static_cast<float>(dx);
        float y = static_cast<float>(y0);
        for (int x = x0; x != x1; x += s) {
            vp_plot(round_half(y), x, colour);
            y += slope;
        }
    } else {
        int s = dy >= 0 ? 1 : -1;
        float slope = dy == 0 ? 0.0f : static_cast<float>(dx * s) / static_cast<float>(dy);
        float x = static_cast<float>(x0);
        for (int y = y0; y != y1; y += s) {
            vp_plot(y, round_half(x), colour);
            x += slope;
        }
    }
    // Both loops stop before the end point, which is plotted from its exact coordinates rather
    // than from the accumulated float.
    vp_plot(y1, x1, colour);
}

static bool in_clip(int row, int col) {
    return cell_in_box(row, col, &viewport.vp_clip);
}

// The position is recorded even when it is outside the clip, so that text starting there comes
// into view at the right column.
void vp_move_to(int row, int col) {
    Viewport &v = viewport;
    v.vp_text_row = row + v.vp_origin_row;
    v.vp_text_col = col + v.vp_origin_col;
    if (in_clip(v.vp_text_row, v.vp_text_col) && draw_device.move_to)
        draw_device.move_to(v.vp_text_row, v.vp_text_col);
}

void vp_put_char(int ch) {
    Viewport &v = viewport;
    vp_chars_asked++;
    if (in_clip(v.vp_text_row, v.vp_text_col)) {
        // The device position may lag behind a clipped run; put it back first.
        if (draw_device.move_to) draw_device.move_to(v.vp_text_row, v.vp_text_col);
        // The mask brings a sign-extended char back to 0..255: -80 becomes 176.
        if (draw_device.put_char) draw_device.put_char(ch & 0xFF);
    }
    v.vp_text_col++;
}

void vp_put_string(const char *s) {
    Viewport &v = viewport;
    int n = static_cast<int>(strlen(s));
    int row = v.vp_text_row, c = v.vp_text_col;
    // The position moves past the whole string before any clipping, as if every character had been
    // drawn.
    v.vp_text_col += n;
    const Box &clip = v.vp_clip;
    if (c > clip.right || row < clip.top || row > clip.bottom || c + n - 1 < clip.left) return;
    int first = 0;
    // Skips the characters left of the clip: column 3, clip left 5 and six characters give first =
    // 2, so s[2] to s[5] go to columns 5 to 8.
    if (c < clip.left) {
        first = clip.left - c;
        c = clip.left;
    }
    // The device is positioned once and has to advance by itself with each character of the run.
    if (draw_device.move_to) draw_device.move_to(row, c);
    for (int i = first; i < n && c <= clip.right; i++, c++)
        if (draw_device.put_char) draw_device.put_char(static_cast<unsigned char>(s[i]));
}

// The bounds are inclusive and narrowed in place. On false they have crossed and describe no
// rectangle.
bool vp_visible_cells(int *top, int *left, int *bottom, int *right) {
    const Viewport &v = viewport;
    *top = std::max(*top, v.vp_clip.top - v.vp_origin_row);
    *left = std::max(*left, v.vp_clip.left - v.vp_origin_col);
    *bottom = std::min(*bottom, v.vp_clip.bottom - v.vp_origin_row);
    *right = std::min(*right, v.vp_clip.right - v.vp_origin_col);
    return *top <= *bottom && *left <= *right;
}

// Only the window's box changes; the viewport keeps its old offsets and clip until it is set
// again.
Box replace_view_screen_box(const Box *box) {
    View *w = view_of(-1);
    Box old = w->screen_box;
    w->screen_box = *box;
    return old;
}

// Writes to whichever view is current now, so the current view must be the one whose box was
// replaced.
void restore_view_screen_box(const Box &old) {
    view_of(-1)->screen_box = old;
}
