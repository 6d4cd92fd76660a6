// Windows onto documents. Each of the two views looks at its own document
// through a rectangle of the page and has a status line above it (file name,
// cursor position, messages and prompts, calculation indicator). Cursor keys
// rely on move_cursor failing at the edge and scroll_view carrying the cursor
// along, so that at the edge the page moves under a cursor that stays put.
#include "app/view.h"

#include <cstdio>
#include <cstring>

#include "app/file_commands.h"
#include "app/reporter.h"
#include "app/undo.h"
#include "eval/calc_control.h"
#include "graphics/graphics.h"
#include "ui/message_line.h"
#include "ui/viewport.h"
#include "worksheet/document.h"
#include "worksheet/draw_regions.h"

static const TextWindow &tw() {
    return graphics_state.text_window;
}
static int index_of(int v) {
    return view_index(v);
}

static void set_name(View *w, const char *name) {
    snprintf(w->name, sizeof w->name, "%s", name);
}

// Clears the window's drawing area on the screen.
static void clear_area(int v) {
    // A distance of 0 blanks the whole rectangle; set_view_origin passes a row count to the same
    // call to move the picture.
    const Box &b = view_of(v)->screen_box;
    gr_scroll(b.top, b.left, b.bottom, b.right, 0);
}

// Window set-up -------------------------------------------------------------

// The window operations lower layers ask for through ui/window.h.
static void view_clear_and_redraw(int v);
static void view_scroll(int v, int row, int col, int mode);
static void view_place_cursor_in_region(Region *r, int drow, int dcol);
static void view_redraw_screen();
static void view_redraw(int v, int mode);
static const WindowOps view_window_ops = {view_redraw_screen, view_redraw, view_clear_and_redraw,
                                          view_place_cursor_in_region, view_scroll};

void attach_documents() {
    for (int v = 0; v < 2; v++)
        view_state.views[v].doc = &region_state.documents[v];
}

void open_first_window(const char *name) {
    attach_documents();
    window_ops = view_window_ops;
    install_reporter();
    View *w = &view_state.views[0];
    const TextWindow &t = tw();
    w->cursor_row = w->cursor_col = 0;
    w->screen_box = Box{static_cast<int16_t>(t.top + 1), t.left, t.bottom, t.right};
    w->visible_box = Box{0, 0, static_cast<int16_t>(t.bottom - t.top - 1),
                         static_cast<int16_t>(t.right - t.left)};
    view_state.current_view = 0;
    open_in_window(0, name);
    view_state.current_view = 0;
}

// Changes only the box, keeping its size, and draws nothing: rows 30 to 52 become rows 0 to 22.
static void move_visible_to_origin(View *w) {
    offset_box(-w->visible_box.top, -w->visible_box.left, &w->visible_box, &w->visible_box);
}

void open_in_window(int v, const char *name) {
    View *w = view_of(v);
    move_visible_to_origin(w);
    forget_load_loss(view_document(index_of(v)));
    forget_file_seen(view_document(index_of(v)));
    if (name) {
        set_name(w, name);
        if (file_exists(name) && load_document(view_document(v), name) != 0) {
            reset_window(v);
            return;
        }
    } else {
        set_name(w, untitled_name());
        advance_untitled_name();
    }
    w->saved = 1;
    clear_area(v);
    w->cursor_row = w->cursor_col = 0;
    draw_status_line(v);
    draw_regions_in(v, nullptr, DRAW_ALL);
    report_load_loss(v);
    place_screen_cursor();
}

void reset_window(int v) {
    View *w = view_of(v);
    clear_document(view_document(v));
    clear_area(v);
    w->cursor_row = w->cursor_col = 0;
    draw_status_line(v);
    place_screen_cursor();
}

static void view_clear_and_redraw(int v) {
    clear_area(v);
    draw_regions_in(v, nullptr, DRAW_ALL);
}

// Cursor and scrolling --------------------------------------------------------

int move_cursor(int v, int row, int col, int mode) {
    // On failure returns 1 and leaves the cursor where it was, so a caller can scroll and try
    // again.
    View *w = view_of(v);
    if (mode == MOVE_RELATIVE) {
        row += w->cursor_row;
        col += w->cursor_col;
    }
    // Clamping comes before the visibility test. At column 0 a step left succeeds without moving,
    // while at column 10 of a view starting there it asks for column 9 and fails, which makes the
    // caller scroll.
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (!cell_in_box(row, col, &w->visible_box)) return 1;
    w->cursor_row = static_cast<int16_t>(row);
    w->cursor_col = static_cast<int16_t>(col);
    draw_position(index_of(v));
    place_screen_cursor();
    return 0;
}

static void view_scroll(int v, int row, int col, int mode) {
    View *w = view_of(v);
    if (mode == MOVE_RELATIVE) {
        row += w->visible_box.top;
        col += w->visible_box.left;
    }
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    // The cursor keeps its distance from the view's corner: with the top at 10 and the cursor at
    // 12, scrolling to 15 puts the cursor at 17. This must precede set_view_origin, which moves
    // visible_box and would make the difference zero.
    w->cursor_row = static_cast<int16_t>(w->cursor_row + row - w->visible_box.top);
    w->cursor_col = static_cast<int16_t>(w->cursor_col + col - w->visible_box.left);
    if (!view_state.printing) draw_position(index_of(v));
    set_view_origin(v, row, col);
    place_screen_cursor();
}

void set_view_origin(int v, int top, int left) {
    int vi = index_of(v);
    View *w = view_of(vi);
    int drow = top - w->visible_box.top, dcol = left - w->visible_box.left;
    int height = view_height(vi);
    offset_box(drow, dcol, &w->visible_box, &w->visible_box);
    const Box &s = w->screen_box;
    if (dcol == 0 && drow != 0 && drow < height && -drow < height) {
        gr_scroll(s.top, s.left, s.bottom, s.right, drow);
        Box fresh = w->visible_box;
        if (drow > 0)
            fresh.top = static_cast<int16_t>(fresh.bottom - drow + 1);
        else
            fresh.bottom = static_cast<int16_t>(fresh.top - drow - 1);
        draw_regions_in(vi, &fresh, DRAW_ALL);
    } else if (drow != 0 || dcol != 0) {
        if (!view_state.printing) clear_area(vi);
        draw_regions_in(vi, nullptr, DRAW_ALL);
    }
    // The region the window is working on (its document's current one, as a
    // cursor key inside a region leaves it) is drawn through the moved window
    // from now on, not through the offsets from before the move.
    Document &D = view_document(vi);
    if ((drow != 0 || dcol != 0) && current_region_of(D)) {
        WindowLoan loan = use_window(vi);
        set_viewport_for(current_box_of(D));
        end_window(loan);
    }
}

static void view_place_cursor_in_region(Region *r, int drow, int dcol) {
    int v = view_state.current_view;
    View *w = view_of(v);
    Document &D = view_document(v);
    seek_region(D, r);
    Box *cb = current_box_of(D);
    if (!cb) return;
    Box box = *cb;
    Region *region = current_region_of(D);
    int row = box.top + drow, col = box.left + dcol;
    bool scrolled = false;
    if (move_cursor(v, row, col, MOVE_ABSOLUTE) != 0) {
        const Box &vis = w->visible_box;
        int sr = row < vis.top ? row - vis.top : row > vis.bottom ? row - vis.bottom : 0;
        int sc = col < vis.left ? col - vis.left : col > vis.right ? col - vis.right : 0;
        scroll_view(v, sr, sc, MOVE_RELATIVE);
        move_cursor(v, row, col, MOVE_ABSOLUTE);
        scrolled = true;
    }
    seek_region(D, region);
    // Drawing what the scroll brought into view may have changed the
    // region's size: the viewport follows the region as it is now.
    if (scrolled && current_region_of(D) == region) set_viewport_for(current_box_of(D));
}

int find_region_at_cursor(int v, void **body, Region **region, int *rel_row, int *rel_col,
                          Box *box) {
    int vi = index_of(v);
    const View *w = view_of(vi);
    int row = w->cursor_row, col = w->cursor_col;
    *body = nullptr;
    *region = nullptr;
    Document &D = view_document(vi);
    if (document_empty(D)) return NO_REGION;
    // The current region first; else the first region from the top that
    // holds the cursor becomes current (the last one when none does).
    RegionCursor c = current_of(D);
    if (!cell_in_box(row, col, &c.box)) {
        // As a walk from the top finds it: no region before the one
        // region_near_row gives reaches the row, and none starting below the
        // row holds the cell.
        c = region_near_row(D, row);
        while (!cell_in_box(row, col, &c.box))
            if (c.box.top > row || advance(c) != 0) {
                c = last_region(D);
                break;
            }
        make_current(D, c);
        if (!cell_in_box(row, col, &c.box)) return NO_REGION;
    }
    *region = c.region;
    *body = c.region->body;
    *box = c.box;
    *rel_row = row - c.box.top;
    *rel_col = col - c.box.left;
    return c.region->kind;
}

// Region navigation -------------------------------------------------------------

static bool cell_precedes(int row, int col, const Box *b) {
    // Compares in reading order with the region's top-left corner; a cell on the corner itself
    // does not precede it.
    return row < b->top || (row == b->top && col < b->left);
}

static void goto_cell_scrolling(int row, int col, int scroll_top, int scroll_left) {
    int v = view_state.current_view;
    if (move_cursor(v, row, col, MOVE_ABSOLUTE) == 0) return;
    scroll_view(v, scroll_top, scroll_left, MOVE_ABSOLUTE);
    // The scroll carried the cursor along with the page, so it still has to be put on the cell.
    move_cursor(v, row, col, MOVE_ABSOLUTE);
}

void goto_previous_region() {
    int v = view_state.current_view;
    Document &D = view_document(v);
    if (document_empty(D)) return;
    View *w = view_of(v);
    int row = w->cursor_row, col = w->cursor_col;
    RegionCursor c = last_region(D);
    while (cell_precedes(row, col, &c.box))
        if (step_back(c) != 0) break;
    if (cell_in_box(row, col, &c.box)) step_back(c);
    make_current(D, c);
    Box b = c.box;
    if (move_cursor(v, b.top, b.left, MOVE_ABSOLUTE) == 0) return;
    scroll_view(v, b.top, w->visible_box.left, MOVE_ABSOLUTE);
    if (move_cursor(v, b.top, b.left, MOVE_ABSOLUTE) == 0) return;
    scroll_view(v, b.top, b.left, MOVE_ABSOLUTE);
    move_cursor(v, b.top, b.left, MOVE_ABSOLUTE);
}

// A region before which every region ends above the cursor row (so none of
// them holds the cursor or starts after it): walked to from the region the
// cursor is on when there is one, which after End is the usual case, else
// from the first or last region. Walking from there finds what a walk from
// the first region finds.
static RegionCursor region_near_cursor(const Document &D, int row, int col) {
    if (!D.current || !cell_in_box(row, col, &D.current_box)) return region_near_row(D, row);
    RegionCursor c = current_of(D);
    long target = long(row) - D.tallest + 1;
    while (c.box.top >= target && step_back(c) == 0) {
    }
    while (c.box.top < target && c.region->next && c.box.top + c.region->next->box.top < target)
        advance(c);
    return c;
}

void goto_next_region() {
    int v = view_state.current_view;
    Document &D = view_document(v);
    if (document_empty(D)) return;
    View *w = view_of(v);
    int row = w->cursor_row, col = w->cursor_col;
    RegionCursor c = region_near_cursor(D, row, col);
    for (;;) {
        const Box *b = &c.box;
        if (!cell_precedes(row, col, b) && !(row == b->top && col == b->left)) {
            // The region's top-left precedes the cursor.
            if (cell_in_box(row, col, b)) {
                advance(c);
                break;
            }
        } else {
            break;
        }
        if (advance(c) != 0) break;
    }
    make_current(D, c);
    Box b = c.box;
    if (move_cursor(v, b.bottom, b.right, MOVE_ABSOLUTE) == 0) return;
    int height = view_height(v);
    scroll_view(v, b.bottom - height + 1, w->visible_box.left, MOVE_ABSOLUTE);
    if (move_cursor(v, b.bottom, b.right, MOVE_ABSOLUTE) == 0) return;
    int width = w->visible_box.right - w->visible_box.left + 1;
    scroll_view(v, w->visible_box.top, b.right - width + 1, MOVE_ABSOLUTE);
    move_cursor(v, b.bottom, b.right, MOVE_ABSOLUTE);
}

void goto_first_region() {
    int v = view_state.current_view;
    goto_cell_scrolling(0, 0, 0, 0);
    Document &D = view_document(v);
    if (document_empty(D)) return;
    make_current(D, first_region(D));
    Box b = D.first_box;
    goto_cell_scrolling(b.top, b.left, b.top, b.left);
}

void goto_last_region() {
    int v = view_state.current_view;
    Document &D = view_document(v);
    if (document_empty(D)) return;
    View *w = view_of(v);
    make_current(D, last_region(D));
    Box b = D.last_box;
    if (move_cursor(v, b.bottom, b.right, MOVE_ABSOLUTE) == 0) return;
    const Box &vis = w->visible_box;
    scroll_view(v, b.bottom - vis.bottom, b.right - vis.right, MOVE_RELATIVE);
    move_cursor(v, b.bottom, b.right, MOVE_ABSOLUTE);
}

// Split windows -------------------------------------------------------------------

void split() {
    if (view_state.split_row) return;
    const TextWindow &t = tw();
    View *upper = &view_state.views[0], *lower = &view_state.views[1];
    set_name(lower, untitled_name());
    // The screen row of the text cursor, which sits on the worksheet cursor.
    int row = upper->cursor_row - upper->visible_box.top + upper->screen_box.top;
    if (row < t.top + 3) row = t.top + 3;
    if (row > t.bottom - 2) row = t.bottom - 2;
    view_state.split_row = row;
    lower->screen_box = Box{static_cast<int16_t>(row + 1), t.left, t.bottom, t.right};
    lower->visible_box =
        Box{0, 0, static_cast<int16_t>(t.bottom - row - 1), static_cast<int16_t>(t.right - t.left)};
    lower->cursor_row = lower->cursor_col = 0;
    lower->saved = 0;
    lower->show_frames = 0;
    // The lower window shows its own mode: blank while manual with nothing
    // pending (it starts manual), " auto  " once made automatic.
    view_state.calc_state[1] = calc_state.manual[1] ? CALC_BLANK : CALC_AUTO;
    view_state.message_length[1] = 0;
    int lost = upper->screen_box.bottom - (row - 1);
    upper->screen_box.bottom = static_cast<int16_t>(row - 1);
    upper->visible_box.bottom = static_cast<int16_t>(upper->visible_box.bottom - lost);
    if (upper->cursor_row > upper->visible_box.bottom)
        upper->cursor_row = upper->visible_box.bottom;
    view_state.current_view = 1;
    redraw_screen();
}

void unsplit() {
    if (!view_state.split_row) return;
    View *upper = &view_state.views[0], *lower = &view_state.views[1];
    if (lower->saved == 0) {
        char answer[20] = "";
        ask_question(1, "Changes not saved. OK to discard ? ", answer);
        if (answer[0] != 'y' && answer[0] != 'Y') return;
    }
    reset_window(1);
    undo_forget(1);
    view_state.split_row = 0;
    view_state.current_view = 0;
    int grow = tw().bottom - upper->screen_box.bottom;
    upper->screen_box.bottom = tw().bottom;
    upper->visible_box.bottom = static_cast<int16_t>(upper->visible_box.bottom + grow);
    redraw_screen();
}

// Leaves the region bookkeeping alone: the refresh step of the main loop sees that the current
// window changed and tells the old region in its own window.
void switch_windows() {
    if (!view_state.split_row) return;
    view_state.current_view = 1 - view_state.current_view;
    draw_position(view_state.current_view);
    place_screen_cursor();
}

// Screen ---------------------------------------------------------------------------

// Points the drawing viewport at the region under the current window's
// cursor, which a kind's key handling relies on after anything was drawn.
static void viewport_to_cursor_region() {
    void *body;
    Region *region;
    int rr, rc;
    Box box;
    // In free space the viewport stays as it was.
    if (find_region_at_cursor(-1, &body, &region, &rr, &rc, &box) != NO_REGION)
        set_viewport_for(&box);
}

static void view_redraw_screen() {
    gr_clear();
    int n = view_state.split_row ? 2 : 1;
    for (int v = 0; v < n; v++) {
        draw_status_line(v);
        draw_regions_in(v, nullptr, DRAW_ALL);
    }
    viewport_to_cursor_region();
    place_screen_cursor();
}

static void view_redraw(int v, int mode) {
    int vi = index_of(v);
    gr_push_position();
    draw_regions_in(vi, nullptr, mode);
    gr_pop_position();
    viewport_to_cursor_region();
}

void toggle_frames() {
    View *w = view_of(-1);
    // The setting belongs to the current window alone, though the redraw covers both.
    w->show_frames = !w->show_frames;
    redraw_screen();
}
