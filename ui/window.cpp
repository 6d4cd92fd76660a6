// The two windows' geometry and cursors, and the status line above each:
// file name, cursor position, messages and prompts, calculation indicator.
// Every subsystem talks to the user through these; what a window shows and
// how it moves over its document is app/view.cpp's.
#include "ui/window.h"

#include <cstdio>
#include <cstring>

#include "graphics/graphics.h"
#include "ui/message_line.h"

// Both windows' state lives in view_state, and a negative window number means current_view there,
// resolved by view_of and view_index. use_window redirects all such calls by changing
// current_view, and end_window puts it back. The status line is drawn field by field at fixed
// columns on the row above a window's screen box. Redrawing and scrolling are only forwarded,
// through the function pointers in window_ops.
ViewState view_state;

// Zeroing leaves each screen box at top 0, so status_row gives -1, which draw_calc_field takes as
// a window not yet open. It also clears the doc pointers, so view_document must wait until a
// document is attached.
void views_reset() {
    memset(&view_state, 0, sizeof view_state);
    strcpy(view_state.untitled, "NOFILE.AAA");
}

View *view_of(int v) {
    return &view_state.views[v < 0 ? view_state.current_view : v];
}
int view_index(int v) {
    return v < 0 ? view_state.current_view : v;
}
Document &view_document(int v) {
    return *view_of(v)->doc;
}

int current_view() {
    return view_state.current_view;
}
int cursor_row() {
    return view_of(-1)->cursor_row;
}
int cursor_col() {
    return view_of(-1)->cursor_col;
}
int view_top() {
    return view_of(-1)->visible_box.top;
}
int view_left() {
    return view_of(-1)->visible_box.left;
}
int status_row(int v) {
    return view_of(v)->screen_box.top - 1;
}
int view_height(int v) {
    const Box &b = view_of(v)->screen_box;
    return b.bottom - b.top + 1;
}
// The edit is charged to the current view, which inside use_window is the lent window, not the one
// typed in.
void mark_modified() {
    view_of(-1)->saved = 0;
    view_state.edits[view_index(-1)]++;
}

WindowLoan use_window(int v) {
    WindowLoan loan{view_state.current_view, view_state.lent_from};
    // Stored as index + 1 so that 0 can mean no loan, and set only by the outermost call. Typing
    // in window 0, use_window(1) stores 1; a nested use_window(0) leaves it, and keyboard_view
    // still gives 0.
    if (!view_state.lent_from) view_state.lent_from = view_state.current_view + 1;
    view_state.current_view = v;
    return loan;
}

// Each loan holds the state from just before it, so nested loans must be ended in reverse order.
void end_window(WindowLoan loan) {
    view_state.current_view = loan.current;
    view_state.lent_from = loan.keyboard;
}

int keyboard_view() {
    return view_state.lent_from ? view_state.lent_from - 1 : view_state.current_view;
}

// Untitled names.
const char *untitled_name() {
    return view_state.untitled;
}
void advance_untitled_name() {
    // Steps the last character: NOFILE.AAA becomes NOFILE.AAB, which is_untitled still accepts
    // because it compares only the first nine.
    view_state.untitled[9]++;
}
bool is_untitled(const char *name) {
    return strncmp(name, "NOFILE.AAA", 9) == 0;
}

void place_screen_cursor() {
    const View *w = view_of(-1);
    gr_move_to(w->cursor_row - w->visible_box.top + w->screen_box.top,
               w->cursor_col - w->visible_box.left + w->screen_box.left);
}

// Status line -------------------------------------------------------------

static const char *const calc_texts[4] = {" auto  ", " WAIT  ", "calc F9", "       "};

static void draw_calc_field(int v, int state) {
    if (status_row(v) < 0) return; // the window is not open yet (start-up switches)
    // The mask keeps the index inside the table. Its texts are all seven characters wide, so each
    // one fully covers the one before.
    status_line_text(status_row(v), 71, calc_texts[state & 3], state == 1 ? 4 : 15);
}

void draw_position(int v) {
    if (view_state.printing) return;
    const View *w = view_of(v);
    char field[16];
    int n = snprintf(field, sizeof field, "%3d %3d", w->cursor_row, w->cursor_col);
    // Right-aligned to end at column 69: the usual seven characters start at 63, and a four-digit
    // row moves the start to 62.
    status_line_text(status_row(v), 70 - n, field, 15);
}

void draw_status_line(int v) {
    int vi = view_index(v);
    const View *w = view_of(vi);
    int row = status_row(vi);
    char blanks[81];
    int width = w->screen_box.right - w->screen_box.left + 1;
    // The blanks buffer holds 80 characters and the terminator.
    if (width > 80) width = 80;
    memset(blanks, ' ', width);
    blanks[width] = 0;
    status_line_text(row, w->screen_box.left, blanks, 15);
    char field[40];
    field[0] = 25;
    memset(field + 1, ' ', 32);
    field[33] = 0;
    status_line_text(row, 1, field, 15);
    if (is_untitled(w->name)) {
        status_line_text(row, 3, "no file", 4);
        // "no file" fills columns 3 to 9, so this continues right after it.
        status_line_text(row, 10, " \x19", 15);
    } else {
        char name[40];
        // A stored name has at most 31 characters, so with the two added here it fits the buffer.
        snprintf(name, sizeof name, "%s \x19", w->name);
        status_line_text(row, 3, name, 15);
    }
    draw_position(vi);
    draw_calc_field(vi, view_state.calc_state[vi]);
}

int set_calc_indicator(int state) {
    int v = view_state.current_view;
    // A negative state only asks for the current one.
    if (state < 0) return view_state.calc_state[v];
    // An unchanged state is not drawn again, so repeated calls cost no screen output.
    if (state == view_state.calc_state[v]) return state;
    view_state.calc_state[v] = state;
    draw_calc_field(v, state);
    return state;
}

// Window operations ---------------------------------------------------------

WindowOps window_ops;

// Each forwarder tests its own pointer, so a table filled only in part also works.
void redraw_screen() {
    if (window_ops.redraw_screen) window_ops.redraw_screen();
}
void redraw_view(int v, int mode) {
    if (window_ops.redraw_view) window_ops.redraw_view(v, mode);
}
void clear_and_redraw_view(int v) {
    if (window_ops.clear_and_redraw_view) window_ops.clear_and_redraw_view(v);
}
void place_cursor_in_region(Region *r, int drow, int dcol) {
    if (window_ops.place_cursor_in_region) window_ops.place_cursor_in_region(r, drow, dcol);
}
void scroll_view(int v, int row, int col, int mode) {
    if (window_ops.scroll_view) window_ops.scroll_view(v, row, col, mode);
}
