// The message line and prompts every subsystem uses to talk to the user: the
// message field of window v's status line (v = -1: the current window).
#pragma once

void show_message(int v, const char *text);
void clear_message(int v);
// Asks on the message line for a line of at most EDIT_LINE_MAX characters
// (ui/edit_line.h), edited in buffer; returns 1 when the user cancelled (Esc), else 0.
int ask_line(int v, const char *prompt, char *buffer);
// ask_line with an answer of at most cap - 1 characters (the caller's buffer).
int ask_line_n(int v, const char *prompt, char *buffer, int cap);
// A yes/no question in red, an answer of at most 19 characters.
int ask_question(int v, const char *prompt, char *buffer);

// Writes text at (row, col) of the status lines in inverse video in the
// given colour, keeping the text position.
void status_line_text(int row, int col, const char *text, int colour);
