// Undo and redo of each window's worksheet (Alt-Backspace, Shift-Alt-Backspace).
//
// A step is a run of keys typed into one region (until the cursor leaves it or
// a command comes between), or one command that changes the worksheet: cut,
// paste, a line inserted or deleted, separate, append, clear, load, or a
// command given to a region from the command line. Before a step the whole
// worksheet is kept as the bytes a save would write, with the window's name,
// cursor and place, outside the memory budget; undo reads those bytes back
// as a load would, so the regions come back exactly as they were stored.
#pragma once
#include <cstddef>

struct Region;

// The main loop's calls: before a command that may change window v's
// worksheet; before a key goes to region r (nullptr: to free space, where it
// makes a region) and after it, with the region it went to; and after every
// cycle, with the region under the cursor (a run ends when the cursor leaves).
void undo_before_command(int v);
void undo_before_typing(int v, const Region *r);
void undo_typing_in(const Region *r);
void undo_cursor_on(const Region *r);
// Ends the open step (before a command that is no step of its own).
void undo_end_step();

// Alt-Backspace and Shift-Alt-Backspace in the current window. A window with
// nothing to undo or redo clicks and says so.
void undo_command();
void redo_command();

// Drops window v's history (its document is gone: unsplit).
void undo_forget(int v);
// Empties every history (tests, start-up).
void undo_reset();

// What the histories hold (tests): steps to undo and redo in window v, and
// the bytes of every window's history.
int undo_steps(int v);
int redo_steps(int v);
size_t undo_bytes();

// The bounds of a window's history: the oldest steps go first.
constexpr int UNDO_STEPS_MAX = 200;
constexpr size_t UNDO_BYTES_MAX = 64u << 20;
inline constexpr const char *NOTHING_TO_UNDO = "nothing to undo";
inline constexpr const char *NOTHING_TO_REDO = "nothing to redo";
