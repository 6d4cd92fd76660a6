// File commands of a window: load (F5), append, save as (F6) and clear, the
// file name rules and the question that protects unsaved changes. Every
// command works on one window v (-1: the current one).
#pragma once

struct LoadLoss;

// Longest file name a window holds, the added extension included.
constexpr int FILE_NAME_MAX = 31;
// Longest answer to a yes-or-no question.
constexpr int ANSWER_MAX = 19;

// Upper-cases a..z in place and appends ".QDL" when the name has no "."
// (as far as the 31-character buffer allows). Returns buffer.
char *normalise_name(char *buffer);
bool file_exists(const char *name);
// 1 to stop, 0 to go on: asks "Changes not saved. OK to discard ? " only for a
// window with unsaved changes and regions (never for window 1 unsplit).
int confirm_discard(int v);
void load_command(int v);
void append_command(int v);
void save_as_command(int v);
void clear_command(int v);
// Says on window v's message line what its last load could not keep, if
// anything ("Memory full: 197 of 3000 regions lost.", or the read error).
void report_load_loss(int v);
// The same for a read whose losses are l (an append, an undo's put-back).
void show_loss(int v, const LoadLoss &l);
// Shows the summary of the last load or append that lost records once more,
// after the main loop has entered the region under the cursor, so that it
// stays on the message line; then forgets it.
void repeat_loss_summary();
void file_commands_reset();
