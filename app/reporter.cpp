// What the model layers report, shown on the screen: the slots of
// worksheet/report.h filled with the message line's, the prompts' and the
// windows' own functions.
#include "app/reporter.h"

#include <cstdio>

#include "platform/platform.h"
#include "ui/message_line.h"
#include "ui/window.h"
#include "worksheet/report.h"

static void message(const char *text) {
    show_message(-1, text);
}

// Looks at the screen itself, so that a message drawn by anyone counts. While
// printing there is no message line to look at.
static bool message_showing(const char *text) {
    if (view_state.printing) return false;
    int row = status_row(-1);
    if (row < 0) return false;
    for (int i = 0; text[i]; i++)
        if (screen_cell(row, 20 + i) != (unsigned char)text[i]) return false;
    return true;
}

static int question(const char *text) {
    char answer[81] = "";
    ask_question(-1, text, answer);
    return (unsigned char)answer[0];
}

// Shown as the answer of a "<sys> " prompt on window 0, which waits for Enter
// or Esc.
static void block_report(const char *text) {
    char answer[81];
    snprintf(answer, sizeof answer, "%s", text);
    ask_line_n(0, "<sys> ", answer, sizeof answer);
}

void install_reporter() {
    reporter = Reporter{message,      message_showing,    question,
                        block_report, set_calc_indicator, redraw_screen};
}
