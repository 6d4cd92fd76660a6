// What the model layers (the memory manager, the file container and
// calculation control) tell the user or ask of them. They say what happened
// in the words the user sees; app/ installs the slots that put it on the
// screen, at start-up and when it opens the first window. An empty slot shows
// nothing and asks nothing, so a model layer runs without a screen, and a test
// installs slots of its own to see what was reported and to answer.
#pragma once

struct Reporter {
    // A message on the current window's message line.
    void (*message)(const char *text);
    // Whether the current window's message line shows text already.
    bool (*message_showing)(const char *text);
    // A yes/no question on the current window's message line; returns the
    // first character of the answer (0 for none or Esc).
    int (*question)(const char *text);
    // One of the memory manager's block checks, waiting to be acknowledged.
    void (*block_report)(const char *text);
    // The calculation indicator of the current window: shows state (a CALC_*
    // value), or with -1 shows nothing; returns the state shown.
    int (*calc_indicator)(int state);
    // Every window drawn again: the values they show have changed.
    void (*redraw_screen)();
};
extern Reporter reporter;

// The slots, each doing nothing while empty (report_message_showing is then
// false, report_question 0).
void report_message(const char *text);
bool report_message_showing(const char *text);
int report_question(const char *text);
void report_block(const char *text);
void report_redraw_screen();
