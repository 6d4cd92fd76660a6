// The two windows' geometry and worksheet cursors, and the status line above
// each: file name, cursor position, calculation indicator. Its message field
// and the prompts are ui/message_line.h's.
#pragma once
#include <cstdint>

#include "ui/box.h"

// A window's document and its regions; worksheet/ (a layer above) defines
// them and owns the storage, so the window holds only pointers (app/ attaches
// each window's document).
struct Document;
struct Region;

struct View {
    int16_t saved;
    int16_t show_frames;
    Box screen_box;
    Box visible_box;
    int16_t cursor_row, cursor_col;
    char name[32];
    Document *doc; // the document this window shows
};

struct ViewState {
    View views[2];
    int current_view;
    int split_row;         // 0 when not split
    int message_length[2]; // characters to erase on the status line
    int calc_state[2];     // calculation indicator shown (0..3)
    int printing;          // raised while a print job runs
    char untitled[11];     // "NOFILE.AAA", advanced per untitled window
    int lent_from;         // inside use_window: 1 + the window typed in; else 0
    uint32_t edits[2];     // mark_modified calls per window (undo tells steps that changed nothing)
};
extern ViewState view_state;
void views_reset();

View *view_of(int v);  // v = -1: the current view
int view_index(int v); // v = -1: the current view's index
// The document window v shows (v = -1: the current view's).
Document &view_document(int v);
int cursor_row();
int cursor_col();
int view_top();
int view_left();
int status_row(int v);
int view_height(int v);
int current_view();
void mark_modified();

// Drawing a window, or telling one of its regions that the cursor left it,
// must act on that window alone: everything that works on "the current
// region", "the current document", the current window's viewport offsets or
// its calculation indicator then means window v. use_window makes v the
// current view until end_window; the window the user types in stays known as
// keyboard_view(). Calls nest.
struct WindowLoan {
    int current, keyboard;
};
WindowLoan use_window(int v);
void end_window(WindowLoan loan);
// The window that has the keyboard (the current view outside use_window).
int keyboard_view();
// Places the screen text cursor on the current view's worksheet cursor.
void place_screen_cursor();

void draw_status_line(int v);
void draw_position(int v);
int set_calc_indicator(int state);

// Untitled names (file commands): the current untitled name, and whether a name
// counts as untitled (its first 9 characters are "NOFILE.AA").
const char *untitled_name();
void advance_untitled_name();
bool is_untitled(const char *name);

// What needs the windows' documents, asked for from the layers below: app/
// installs the operations when it opens the first window (open_first_window);
// until then each does nothing.
constexpr int MOVE_RELATIVE = 1, MOVE_ABSOLUTE = 2;
struct WindowOps {
    void (*redraw_screen)();
    void (*redraw_view)(int v, int mode);
    void (*clear_and_redraw_view)(int v);
    void (*place_cursor_in_region)(Region *r, int drow, int dcol);
    void (*scroll_view)(int v, int row, int col, int mode);
};
extern WindowOps window_ops;
void redraw_screen();
void redraw_view(int v, int mode);
// Clears the window's drawing area and draws its visible regions again.
void clear_and_redraw_view(int v);
// Puts the worksheet cursor at (drow, dcol) inside region r of the current
// window's document (null: its current region), scrolling the window when the
// cell is outside it; r is the current region afterwards.
void place_cursor_in_region(Region *r, int drow, int dcol);
void scroll_view(int v, int row, int col, int mode);
