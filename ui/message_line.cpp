// The message field of each window's status line, and the prompts that ask
// for a line or an answer there with the one-line editor.
#include "ui/message_line.h"

#include <cstdio>
#include <cstring>

#include "graphics/graphics.h"
#include "ui/edit_line.h"
#include "ui/window.h"

// Writes text at (row, col) in inverse video in the given colour, keeping the
// text position.
void status_line_text(int row, int col, const char *text, int colour) {
    gr_push_position();
    gr_set_inverse(1);
    gr_set_colour(colour);
    gr_move_to(row, col);
    gr_put_string(text);
    gr_set_colour(15);
    gr_set_inverse(0);
    gr_pop_position();
}

void show_message(int v, const char *text) {
    int vi = view_index(v);
    // A longer message before this one would otherwise show its tail after it.
    if (view_state.message_length[vi] > static_cast<int>(strlen(text))) clear_message(vi);
    view_state.message_length[vi] = static_cast<int>(strlen(text));
    status_line_text(status_row(vi), 20, text, 4);
}

void clear_message(int v) {
    int vi = view_index(v);
    int n = view_state.message_length[vi];
    if (n <= 0) return;
    char blanks[128];
    if (n > 127) n = 127;
    memset(blanks, ' ', n);
    blanks[n] = 0;
    view_state.message_length[vi] = 0;
    status_line_text(status_row(vi), 20, blanks, 15);
}

static int prompt_line(int v, const char *prompt, char *buffer, int cap, int colour) {
    int vi = view_index(v);
    char answer[EDIT_LINE_MAX + 1];
    snprintf(answer, sizeof answer, "%s", buffer);
    if (cap - 1 < static_cast<int>(strlen(answer))) answer[cap > 0 ? cap - 1 : 0] = 0;
    gr_push_position();
    gr_set_inverse(1);
    gr_set_colour(colour);
    gr_move_to(status_row(vi), 20);
    gr_put_string(prompt);
    gr_set_colour(15);
    int cancelled = edit_line(answer);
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

int ask_line(int v, const char *prompt, char *buffer) {
    return prompt_line(v, prompt, buffer, EDIT_LINE_MAX + 1, 15);
}
int ask_line_n(int v, const char *prompt, char *buffer, int cap) {
    return prompt_line(v, prompt, buffer, cap, 15);
}
int ask_question(int v, const char *prompt, char *buffer) {
    return prompt_line(v, prompt, buffer, 20, 4);
}
