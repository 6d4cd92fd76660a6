// The region viewport: region kinds draw in coordinates relative to their own
// region; this file translates them to the screen, clips them to the visible
// part of the region, and draws through the current drawing device so that a
// printer device reuses the same code. It also walks a window's regions to draw
// those that meet a rectangle, with the optional frame around each.
#include "ui/viewport.h"

#include <algorithm>
#include <cstring>

#include "app/view.h"
#include "graphics/graphics.h"

Viewport viewport;
int draw_mode;

static Box saved_screen_box;

static void compute_pixel_clip() {
    Viewport &v = viewport;
    v.vp_x_min = cell_to_x(v.vp_clip.left);
    v.vp_x_max = cell_to_x(v.vp_clip.right + 1) - 1;
    v.vp_y_min = cell_to_y(v.vp_clip.top);
    v.vp_y_max = cell_to_y(v.vp_clip.bottom + 1) - 1;
}

void set_viewport(int row_offset, int col_offset, int origin_row, int origin_col,
                  const Box *clip) {
    Viewport &v = viewport;
    v.vp_row_offset = row_offset;
    v.vp_col_offset = col_offset;
    offset_box(row_offset, col_offset, clip, &v.vp_clip);
    v.vp_origin_row = origin_row + row_offset;
    v.vp_origin_col = origin_col + col_offset;
    v.vp_origin_x = cell_to_x(v.vp_origin_col);
    v.vp_origin_y = cell_to_y(v.vp_origin_row);
    v.vp_full_bottom = v.vp_clip.bottom;
    v.vp_full_right = v.vp_clip.right;
    compute_pixel_clip();
}

// Where the visible box cut the region's box, the clip's full extent is the
// region's own.
static void note_region_extent(const Box *region, const Box *visible) {
    Viewport &v = viewport;
    if (region->bottom > visible->bottom) v.vp_full_bottom = region->bottom + v.vp_row_offset;
    if (region->right > visible->right) v.vp_full_right = region->right + v.vp_col_offset;
}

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
    set_viewport(drow, dcol, box->top, box->left, &clip);
    note_region_extent(box, &view_of(-1)->visible_box);
}

void set_viewport_same_window(const Box *box) {
    Box clip;
    intersect_boxes(box, &view_of(-1)->visible_box, &clip);
    set_viewport(viewport.vp_row_offset, viewport.vp_col_offset, box->top, box->left, &clip);
    note_region_extent(box, &view_of(-1)->visible_box);
}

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

static int clamp(int a, int lo, int hi) { return a < lo ? lo : a > hi ? hi : a; }

// Rounding of the stepped line: add 0.5 and truncate toward zero.
static int round_half(float f) { return static_cast<int>(f + 0.5f); }

void vp_line(int y0, int x0, int y1, int x1, int colour) {
    const Viewport &v = viewport;
    int ay0 = y0 + v.vp_origin_y, ax0 = x0 + v.vp_origin_x;
    int ay1 = y1 + v.vp_origin_y, ax1 = x1 + v.vp_origin_x;
    if (ay0 == ay1) {
        if (ay0 < v.vp_y_min || ay0 > v.vp_y_max) return;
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
    if ((ay0 < v.vp_y_min && ay1 < v.vp_y_min) || (ay0 > v.vp_y_max && ay1 > v.vp_y_max) ||
        (ax0 < v.vp_x_min && ax1 < v.vp_x_min) || (ax0 > v.vp_x_max && ax1 > v.vp_x_max))
        return;
    // Sloped: step in region-relative coordinates; vp_plot drops what is outside.
    int dy = y1 - y0, dx = x1 - x0;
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
    vp_plot(y1, x1, colour);
}

static bool in_clip(int row, int col) { return cell_in_box(row, col, &viewport.vp_clip); }

void vp_move_to(int row, int col) {
    Viewport &v = viewport;
    v.vp_text_row = row + v.vp_origin_row;
    v.vp_text_col = col + v.vp_origin_col;
    if (in_clip(v.vp_text_row, v.vp_text_col) && draw_device.move_to)
        draw_device.move_to(v.vp_text_row, v.vp_text_col);
}

void vp_put_char(int ch) {
    Viewport &v = viewport;
    if (in_clip(v.vp_text_row, v.vp_text_col)) {
        // The device position may lag behind a clipped run; put it back first.
        if (draw_device.move_to) draw_device.move_to(v.vp_text_row, v.vp_text_col);
        if (draw_device.put_char) draw_device.put_char(ch & 0xFF);
    }
    v.vp_text_col++;
}

void vp_put_string(const char *s) {
    Viewport &v = viewport;
    int n = static_cast<int>(strlen(s));
    int row = v.vp_text_row, c = v.vp_text_col;
    v.vp_text_col += n;
    const Box &clip = v.vp_clip;
    if (c > clip.right || row < clip.top || row > clip.bottom || c + n - 1 < clip.left) return;
    int first = 0;
    if (c < clip.left) {
        first = clip.left - c;
        c = clip.left;
    }
    if (draw_device.move_to) draw_device.move_to(row, c);
    for (int i = first; i < n && c <= clip.right; i++, c++)
        if (draw_device.put_char) draw_device.put_char(static_cast<unsigned char>(s[i]));
}

void draw_region_in_viewport(int v, const Box *clip, int rows, int cols, int frames, int mode) {
    int d = v < 0 ? current_view() : v;
    int kind = current_kind_of(d);
    RegionKind &k = kind_row(kind);
    if (k.draw_body) k.draw_body(current_body_of(d), mode, clip);
    if (frames) {
        int h = cell_to_y(rows) - 1, w = cell_to_x(cols) - 1;
        vp_line(0, 0, 0, w, 1);
        vp_line(0, w, h, w, 1);
        vp_line(h, w, h, 0, 1);
        vp_line(h, 0, 0, 0, 1);
    }
}

void draw_regions_in(int v, const Box *box) {
    if (v < 0) v = current_view();
    const View *w = view_of(v);
    Box clip = w->visible_box;
    if (box) {
        if (!boxes_overlap(box, &w->visible_box)) return;
        intersect_boxes(box, &w->visible_box, &clip);
    }
    if (document_empty(v)) return;
    int drow = w->screen_box.top - w->visible_box.top;
    int dcol = w->screen_box.left - w->visible_box.left;
    // Each region is drawn as a region of window v, whichever window has the
    // keyboard: its body and size are set in v's document, through v's
    // viewport. The caller's walking position and viewport (the region being
    // edited) are given back afterwards.
    WindowLoan loan = use_window(v);
    Document &doc = region_state.docs[v];
    Region *caller_region = doc.current;
    Viewport caller_viewport = viewport;
    reset_walk(v);
    do {
        const Box *rb = current_box_of(v);
        if (rb->top > clip.bottom) break;
        if (boxes_overlap(rb, &clip)) {
            Box part;
            intersect_boxes(rb, &clip, &part);
            set_viewport(drow, dcol, rb->top, rb->left, &part);
            if (part.bottom == w->visible_box.bottom || part.right == w->visible_box.right)
                note_region_extent(rb, &w->visible_box);
            Box rel;
            offset_box(-rb->top, -rb->left, &part, &rel);
            // Drawing may bring equations up to date, which walks this same
            // document; keep the walking position across the call.
            Region *here = doc.current;
            Box here_box = doc.current_box;
            draw_region_in_viewport(v, &rel, rb->bottom - rb->top + 1, rb->right - rb->left + 1,
                                    w->show_frames, draw_mode);
            doc.current = here;
            doc.current_box = here_box;
        }
    } while (advance(v) == 0);
    // Seeking compares pointers only, so a region a kind dropped meanwhile
    // just leaves the walk at the last region.
    if (caller_region) seek_region(v, caller_region);
    viewport = caller_viewport;
    end_window(loan);
}

void replace_view_screen_box(const Box *box) {
    View *w = view_of(-1);
    saved_screen_box = w->screen_box;
    w->screen_box = *box;
}

void restore_view_screen_box() { view_of(-1)->screen_box = saved_screen_box; }
