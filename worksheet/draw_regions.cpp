// Drawing a window's regions. Each region is drawn as a region of its own
// window, whichever window has the keyboard, and the caller's walking
// position and viewport (the region being edited) are given back afterwards.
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
    // viewport. The caller's walking position and viewport (the region being
    // edited) are given back afterwards.
    WindowLoan loan = use_window(v);
    Region *caller_region = doc.current;
    const Box caller_box = doc.current_box;
    const uint32_t generation = region_state.generation, moves = region_state.moves;
    Viewport caller_viewport = viewport;
    // The walk starts near the top of the clip, not at the first region: in
    // a long worksheet the walk from the top was most of a redraw.
    walk_to_row(doc, clip.top);
    do {
        const Box *rb = current_box_of(doc);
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
            draw_region_in_viewport(doc.current, &rel, rb->bottom - rb->top + 1,
                                    rb->right - rb->left + 1, w->show_frames, mode);
            doc.current = here;
            doc.current_box = here_box;
        }
    } while (advance(doc) == 0);
    // When the lists and places are as they were, the caller's region is
    // where it was;
    // otherwise seeking compares pointers only, so a region a kind dropped
    // meanwhile just leaves the walk at the last region.
    if (caller_region && region_state.generation == generation && region_state.moves == moves)
        resume_walk(doc, caller_region, &caller_box);
    else if (caller_region)
        seek_region(doc, caller_region);
    viewport = caller_viewport;
    end_window(loan);
}
