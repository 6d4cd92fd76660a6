// Windows onto documents. Each of the two views looks at its own document
// through a rectangle of the page and has a status line above it (file name,
// cursor position, messages and prompts, calculation indicator). Cursor keys
// rely on move_cursor failing at the edge and scroll_view carrying the cursor
// along, so that at the edge the page moves under a cursor that stays put.
#include "app/view.h"

#include <cstdio>
#include <cstring>

#include "app/viewport.h"
#include "eval/calc_control.h"
#include "graphics/graphics.h"
#include "worksheet/document.h"
#include "worksheet/file_commands.h"

ViewState view_state;

void views_reset() {
    memset(&view_state, 0, sizeof view_state);
    strcpy(view_state.untitled, "NOFILE.AAA");
}

static const TextWindow &tw() { return graphics_state.text_window; }

View *view_of(int v) { return &view_state.views[v < 0 ? view_state.current_view : v]; }
static int index_of(int v) { return v < 0 ? view_state.current_view : v; }

int current_view() { return view_state.current_view; }
int cursor_row() { return view_of(-1)->cursor_row; }
int cursor_col() { return view_of(-1)->cursor_col; }
int view_top() { return view_of(-1)->visible_box.top; }
int view_left() { return view_of(-1)->visible_box.left; }
int status_row(int v) { return view_of(v)->screen_box.top - 1; }
int view_height(int v) {
    const Box &b = view_of(v)->screen_box;
    return b.bottom - b.top + 1;
}
void mark_modified() { view_of(-1)->saved = 0; }

WindowLoan use_window(int v) {
    WindowLoan loan{view_state.current_view, view_state.lent_from};
    if (!view_state.lent_from) view_state.lent_from = view_state.current_view + 1;
    view_state.current_view = v;
    return loan;
}

void end_window(WindowLoan loan) {
    view_state.current_view = loan.current;
    view_state.lent_from = loan.keyboard;
}

int keyboard_view() {
    return view_state.lent_from ? view_state.lent_from - 1 : view_state.current_view;
}

// Untitled names.
const char *untitled_name() { return view_state.untitled; }
void advance_untitled_name() { view_state.untitled[9]++; }
bool is_untitled(const char *name) { return strncmp(name, "NOFILE.AAA", 9) == 0; }

static void set_name(View *w, const char *name) {
    snprintf(w->name, sizeof w->name, "%s", name);
}

// Clears the window's drawing area on the screen.
static void clear_area(int v) {
    const Box &b = view_of(v)->screen_box;
    gr_scroll(b.top, b.left, b.bottom, b.right, 0);
}

void place_screen_cursor() {
    const View *w = view_of(-1);
    gr_move_to(w->cursor_row - w->visible_box.top + w->screen_box.top,
               w->cursor_col - w->visible_box.left + w->screen_box.left);
}

// Status line -------------------------------------------------------------

// Writes text at (row, col) in inverse video in the given colour, keeping the
// text position.
static void status_text(int row, int col, const char *text, int colour) {
    gr_push_position();
    gr_set_inverse(1);
    gr_set_colour(colour);
    gr_move_to(row, col);
    gr_put_string(text);
    gr_set_colour(15);
    gr_set_inverse(0);
    gr_pop_position();
}

static const char *const calc_texts[4] = {" auto  ", " WAIT  ", "calc F9", "       "};

static void draw_calc_field(int v, int state) {
    if (status_row(v) < 0) return; // the window is not open yet (start-up switches)
    status_text(status_row(v), 71, calc_texts[state & 3], state == 1 ? 4 : 15);
}

void draw_position(int v) {
    if (view_state.printing) return;
    const View *w = view_of(v);
    char field[16];
    int n = snprintf(field, sizeof field, "%3d %3d", w->cursor_row, w->cursor_col);
    status_text(status_row(v), 70 - n, field, 15);
}

void draw_status_line(int v) {
    int vi = index_of(v);
    const View *w = view_of(vi);
    int row = status_row(vi);
    char blanks[81];
    int width = w->screen_box.right - w->screen_box.left + 1;
    if (width > 80) width = 80;
    memset(blanks, ' ', width);
    blanks[width] = 0;
    status_text(row, w->screen_box.left, blanks, 15);
    char field[40];
    field[0] = 25;
    memset(field + 1, ' ', 32);
    field[33] = 0;
    status_text(row, 1, field, 15);
    if (is_untitled(w->name)) {
        status_text(row, 3, "no file", 4);
        status_text(row, 10, " \x19", 15);
    } else {
        char name[40];
        snprintf(name, sizeof name, "%s \x19", w->name);
        status_text(row, 3, name, 15);
    }
    draw_position(vi);
    draw_calc_field(vi, view_state.calc_state[vi]);
}

int set_calc_indicator(int state) {
    int v = view_state.current_view;
    if (state < 0) return view_state.calc_state[v];
    if (state == view_state.calc_state[v]) return state;
    view_state.calc_state[v] = state;
    draw_calc_field(v, state);
    return state;
}

// Messages and prompts ------------------------------------------------------

void show_message(int v, const char *text) {
    int vi = index_of(v);
    view_state.message_length[vi] = static_cast<int>(strlen(text));
    status_text(status_row(vi), 20, text, 4);
}

void clear_message(int v) {
    int vi = index_of(v);
    int n = view_state.message_length[vi];
    if (n <= 0) return;
    char blanks[128];
    if (n > 127) n = 127;
    memset(blanks, ' ', n);
    blanks[n] = 0;
    view_state.message_length[vi] = 0;
    status_text(status_row(vi), 20, blanks, 15);
}

static int prompt_line(int v, const char *prompt, char *buffer, int cap, int colour) {
    int vi = index_of(v);
    char answer[41];
    snprintf(answer, sizeof answer, "%s", buffer);
    if (cap - 1 < static_cast<int>(strlen(answer))) answer[cap > 0 ? cap - 1 : 0] = 0;
    gr_push_position();
    gr_set_inverse(1);
    gr_set_colour(colour);
    gr_move_to(status_row(vi), 20);
    gr_put_string(prompt);
    gr_set_colour(15);
    int cancelled = gr_edit_line(answer);
    if (cap <= 0) cancelled = 1; // no room for any answer
    gr_set_inverse(0);
    gr_pop_position();
    int plen = static_cast<int>(strlen(prompt));
    if (!cancelled) {
        if (static_cast<int>(strlen(answer)) > cap - 1) answer[cap - 1] = 0;
        strcpy(buffer, answer);
        view_state.message_length[vi] = plen + static_cast<int>(strlen(answer));
    } else {
        view_state.message_length[vi] = 48;
    }
    clear_message(vi);
    return cancelled;
}

int ask_line(int v, const char *prompt, char *buffer) { return prompt_line(v, prompt, buffer, 41, 15); }
int ask_line_n(int v, const char *prompt, char *buffer, int cap) {
    return prompt_line(v, prompt, buffer, cap, 15);
}
int ask_question(int v, const char *prompt, char *buffer) {
    return prompt_line(v, prompt, buffer, 20, 4);
}

// Window set-up -------------------------------------------------------------

void open_first_window(const char *name) {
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

static void move_visible_to_origin(View *w) {
    offset_box(-w->visible_box.top, -w->visible_box.left, &w->visible_box, &w->visible_box);
}

void open_in_window(int v, const char *name) {
    View *w = view_of(v);
    move_visible_to_origin(w);
    forget_load_loss(index_of(v));
    if (name) {
        set_name(w, name);
        if (file_exists(name) && load_document(v, name) != 0) {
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
    draw_regions_in(v, nullptr);
    report_load_loss(v);
    place_screen_cursor();
}

void reset_window(int v) {
    View *w = view_of(v);
    clear_document(v);
    clear_area(v);
    w->cursor_row = w->cursor_col = 0;
    draw_status_line(v);
    place_screen_cursor();
}

void clear_and_redraw_view(int v) {
    clear_area(v);
    draw_regions_in(v, nullptr);
}

// Cursor and scrolling --------------------------------------------------------

int move_cursor(int v, int row, int col, int mode) {
    View *w = view_of(v);
    if (mode == MOVE_RELATIVE) {
        row += w->cursor_row;
        col += w->cursor_col;
    }
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (!cell_in_box(row, col, &w->visible_box)) return 1;
    w->cursor_row = static_cast<int16_t>(row);
    w->cursor_col = static_cast<int16_t>(col);
    draw_position(index_of(v));
    place_screen_cursor();
    return 0;
}

void scroll_view(int v, int row, int col, int mode) {
    View *w = view_of(v);
    if (mode == MOVE_RELATIVE) {
        row += w->visible_box.top;
        col += w->visible_box.left;
    }
    if (row < 0) row = 0;
    if (col < 0) col = 0;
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
        draw_regions_in(vi, &fresh);
    } else if (drow != 0 || dcol != 0) {
        if (!view_state.printing) clear_area(vi);
        draw_regions_in(vi, nullptr);
    }
    // The region the window is working on (its document's current one, as a
    // cursor key inside a region leaves it) is drawn through the moved window
    // from now on, not through the offsets from before the move.
    if ((drow != 0 || dcol != 0) && current_region_of(vi)) {
        WindowLoan loan = use_window(vi);
        set_viewport_for(current_box_of(vi));
        end_window(loan);
    }
}

void place_cursor_in_region(int drow, int dcol) {
    int v = view_state.current_view;
    View *w = view_of(v);
    Box *cb = current_box_of(v);
    if (!cb) return;
    Box box = *cb;
    Region *region = current_region_of(v);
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
    seek_region(v, region);
    // Drawing what the scroll brought into view may have changed the
    // region's size: the viewport follows the region as it is now.
    if (scrolled && current_region_of(v) == region) set_viewport_for(current_box_of(v));
}

int find_region_at_cursor(int v, void **body, Region **region, int *rel_row, int *rel_col,
                          Box *box) {
    int vi = index_of(v);
    const View *w = view_of(vi);
    int row = w->cursor_row, col = w->cursor_col;
    *body = nullptr;
    *region = nullptr;
    if (document_empty(vi)) return NO_REGION;
    Box *cb = current_box_of(vi);
    if (!cell_in_box(row, col, cb)) {
        reset_walk(vi);
        while (!cell_in_box(row, col, current_box_of(vi)))
            if (advance(vi) != 0) return NO_REGION;
        cb = current_box_of(vi);
    }
    *region = current_region_of(vi);
    *body = current_body_of(vi);
    *box = *cb;
    *rel_row = row - cb->top;
    *rel_col = col - cb->left;
    return current_kind_of(vi);
}

// Region navigation -------------------------------------------------------------

static bool cell_precedes(int row, int col, const Box *b) {
    return row < b->top || (row == b->top && col < b->left);
}

static void goto_cell_scrolling(int row, int col, int scroll_top, int scroll_left) {
    int v = view_state.current_view;
    if (move_cursor(v, row, col, MOVE_ABSOLUTE) == 0) return;
    scroll_view(v, scroll_top, scroll_left, MOVE_ABSOLUTE);
    move_cursor(v, row, col, MOVE_ABSOLUTE);
}

void goto_previous_region() {
    int v = view_state.current_view;
    if (document_empty(v)) return;
    View *w = view_of(v);
    int row = w->cursor_row, col = w->cursor_col;
    walk_from_last(v);
    while (cell_precedes(row, col, current_box_of(v)))
        if (step_back(v) != 0) break;
    if (cell_in_box(row, col, current_box_of(v))) step_back(v);
    Box b = *current_box_of(v);
    if (move_cursor(v, b.top, b.left, MOVE_ABSOLUTE) == 0) return;
    scroll_view(v, b.top, w->visible_box.left, MOVE_ABSOLUTE);
    if (move_cursor(v, b.top, b.left, MOVE_ABSOLUTE) == 0) return;
    scroll_view(v, b.top, b.left, MOVE_ABSOLUTE);
    move_cursor(v, b.top, b.left, MOVE_ABSOLUTE);
}

void goto_next_region() {
    int v = view_state.current_view;
    if (document_empty(v)) return;
    View *w = view_of(v);
    int row = w->cursor_row, col = w->cursor_col;
    reset_walk(v);
    for (;;) {
        const Box *b = current_box_of(v);
        if (!cell_precedes(row, col, b) && !(row == b->top && col == b->left)) {
            // The region's top-left precedes the cursor.
            if (cell_in_box(row, col, b)) {
                advance(v);
                break;
            }
        } else {
            break;
        }
        if (advance(v) != 0) break;
    }
    Box b = *current_box_of(v);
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
    if (document_empty(v)) return;
    reset_walk(v);
    Box b = *current_box_of(v);
    goto_cell_scrolling(b.top, b.left, b.top, b.left);
}

void goto_last_region() {
    int v = view_state.current_view;
    if (document_empty(v)) return;
    View *w = view_of(v);
    walk_from_last(v);
    Box b = *current_box_of(v);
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
    lower->visible_box = Box{0, 0, static_cast<int16_t>(t.bottom - row - 1),
                             static_cast<int16_t>(t.right - t.left)};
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
    if (upper->cursor_row > upper->visible_box.bottom) upper->cursor_row = upper->visible_box.bottom;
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
    view_state.split_row = 0;
    view_state.current_view = 0;
    int grow = tw().bottom - upper->screen_box.bottom;
    upper->screen_box.bottom = tw().bottom;
    upper->visible_box.bottom = static_cast<int16_t>(upper->visible_box.bottom + grow);
    redraw_screen();
}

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
    if (find_region_at_cursor(-1, &body, &region, &rr, &rc, &box) != NO_REGION)
        set_viewport_for(&box);
}

void redraw_screen() {
    gr_clear();
    int n = view_state.split_row ? 2 : 1;
    for (int v = 0; v < n; v++) {
        draw_status_line(v);
        draw_regions_in(v, nullptr);
    }
    viewport_to_cursor_region();
    place_screen_cursor();
}

void redraw_view(int v, int mode) {
    int vi = index_of(v);
    int saved_mode = draw_mode;
    gr_push_position();
    draw_mode = mode;
    draw_regions_in(vi, nullptr);
    draw_mode = saved_mode;
    gr_pop_position();
    viewport_to_cursor_region();
}

void toggle_frames() {
    View *w = view_of(-1);
    w->show_frames = !w->show_frames;
    redraw_screen();
}
