// Windows (views) onto documents: opening a document in a window, the
// worksheet cursor and scrolling, region navigation, splitting and redrawing.
// The windows' geometry, cursors and status lines are ui/window.h's.
#pragma once
#include "ui/window.h"
#include "worksheet/region.h"

// Points each window at its document (every clean start of the windows).
void attach_documents();
// Opens window 0 on the whole text window and installs the window operations
// and the reporter.
void open_first_window(const char *name);
void open_in_window(int v, const char *name);
void reset_window(int v);

int move_cursor(int v, int row, int col, int mode);
void set_view_origin(int v, int top, int left);
// The region under the cursor of window v: kind or NO_REGION.
int find_region_at_cursor(int v, void **body, Region **region, int *rel_row, int *rel_col,
                          Box *box);

void goto_previous_region();
void goto_next_region();
void goto_first_region();
void goto_last_region();

void split();
void unsplit();
void switch_windows();

void toggle_frames();
