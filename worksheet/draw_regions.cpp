// Drawing a window's regions. Each region is drawn as a region of its own
// window, whichever window has the keyboard, and the caller's current region
// and viewport (the region being edited) are given back afterwards.
#include "worksheet/draw_regions.h"

#include "graphics/graphics.h"
#include "ui/viewport.h"
#include "ui/window.h"
#include "worksheet/region.h"

void draw_region_in_viewport(const Region *r, const Box *clip, int rows, int cols, int frames,
                             int mode) {
    RegionKind &k = kind_row(r->kind);
    if (k.draw_body) k.draw_body(r->body, mode, clip);
    if (frames) {
        int h = cell_to_y(rows) - 1, w = cell_to_x(cols) - 1;
        vp_line(0, 0, 0, w, 1);
        vp_line(0, w, h, w, 1);
        vp_line(h, w, h, 0, 1);
        vp_line(h, 0, 0, 0, 1);
    }
}

void draw_regions_in(int v, const Box *box, int mode) {
    if (v < 0) v = current_view();
    const View *w = view_of(v);
    Box clip = w->visible_box;
    if (box) {
        if (!boxes_overlap(box, &w->visible_box)) return;
        intersect_boxes(box, &w->visible_box, &clip);
    }
    Document &doc = view_document(v);
    if (document_empty(doc)) return;
    int drow = w->screen_box.top - w->visible_box.top;
    int dcol = w->screen_box.left - w->visible_box.left;
    // Each region is drawn as a region of window v, whichever window has the
    // keyboard: its body and size are set in v's document, through v's
    // viewport. A kind draws and resizes the current region of the document,
    // so each region drawn is made current in turn; the caller's region (the
    // one being edited) and viewport are given back afterwards.
    WindowLoan loan = use_window(v);
    const RegionCursor caller = current_of(doc);
    const uint32_t generation = region_state.generation, moves = region_state.moves;
    Viewport caller_viewport = viewport;
    // The walk starts near the top of the clip, not at the first region: in
    // a long worksheet the walk from the top was most of a redraw. A region's
    // size may change as it is drawn; its top-left, which the walk steps
    // from, does not.
    RegionCursor c = region_near_row(doc, clip.top);
    do {
        const Box *rb = &c.box;
        if (rb->top > clip.bottom) break;
        if (boxes_overlap(rb, &clip)) {
            Box part;
            intersect_boxes(rb, &clip, &part);
            set_viewport(drow, dcol, rb->top, rb->left, &part);
            if (part.bottom == w->visible_box.bottom || part.right == w->visible_box.right)
                note_region_extent(rb, &w->visible_box);
            Box rel;
            offset_box(-rb->top, -rb->left, &part, &rel);
            make_current(doc, c);
            draw_region_in_viewport(c.region, &rel, rb->bottom - rb->top + 1,
                                    rb->right - rb->left + 1, w->show_frames, mode);
        }
    } while (advance(c) == 0);
    // When the lists and places are as they were, the caller's region is
    // where it was; otherwise seeking compares pointers only, so a region a
    // kind dropped meanwhile just leaves the last region current.
    if (caller.region && region_state.generation == generation && region_state.moves == moves)
        make_current(doc, region_at(caller.region, &caller.box));
    else if (caller.region)
        seek_region(doc, caller.region);
    viewport = caller_viewport;
    end_window(loan);
}
