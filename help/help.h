// The help viewer: pages of a plain-text help file shown on the whole screen.
// A page starts with a line ".SCREEN n m" (page number n, link base m) and runs
// to the next line that begins with "."; a line that begins with a grave accent
// is shown in inverse video without it. On a page with a non-zero link base the
// letters a..z lead to pages m .. m + 25, Backspace goes back along the pages
// seen, Esc leaves, and any other key returns to the page help began with.
#pragma once

// Pages remembered for Backspace, the start page included. A longer walk
// forgets the oldest page after the start page, so the way back to the start
// is never lost.
constexpr int HELP_HISTORY_MAX = 10;
// Longest help file name kept (longer names are cut).
constexpr int HELP_NAME_MAX = 79;

struct HelpState {
    char file_name[HELP_NAME_MAX + 1];
    int seen[HELP_HISTORY_MAX]; // pages of this visit, seen[0] the start page
    int seen_count;
    // Called on leaving; redraw_screen unless a test watches the screen help
    // leaves behind.
    void (*redraw)();
};
extern HelpState help_state;
void help_reset(); // forgets the file name and the pages seen, restores redraw (tests)

// Keeps the name of the help file for later visits.
void set_help_file(const char *name);
// Runs the viewer from the page until the user leaves, then redraws the
// screen. A missing file or page leaves at once.
void show_help(int page);

// Parses a page header ".SCREEN n m": 1 with the page number and link base,
// 0 when the line is not a header (both numbers must be there and fit an int).
int parse_help_header(const char *line, int *page, int *link_base);
