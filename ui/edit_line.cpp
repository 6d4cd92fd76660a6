// The one-line editor of the prompts: edits a caller's buffer of at most
// EDIT_LINE_MAX characters in place at the cursor cell. Keys come from the command-key
// reader, so the movie drives prompts exactly as it drives the worksheet.
// A key it cannot take clicks.
#include "ui/edit_line.h"

#include <cstring>

#include "aids/key_source.h"
#include "graphics/graphics.h"
#include "platform/keys.h"
#include "ui/command_keys.h"

// Characters typed during the last edit that it could not take.
static EditRefusals refused;

EditRefusals edit_line_refused() {
    return refused;
}

// Redraws the text from the editing position on, plus one blank for a
// character just removed, and leaves the cursor where it was.
static void redraw_tail(const char *tail, bool blank_after) {
    gr_push_position();
    gr_put_string(tail);
    if (blank_after) gr_put_char(' ');
    gr_pop_position();
}

int edit_line(char *buffer) {
    int len = (int)strlen(buffer);
    if (len > EDIT_LINE_MAX) buffer[len = EDIT_LINE_MAX] = 0;
    gr_put_string(buffer);
    int pos = len, saved_shape = graphics_state.cursor_shape;
    refused = EditRefusals{};
    gr_set_cursor_shape(0);
    for (;;) {
        int key = get_command_key();
        int row = gr_cursor_row(), col = gr_cursor_col();
        if (key == CMD_ENTER || key == CMD_ESCAPE) {
            if (key == CMD_ESCAPE) buffer[0] = 0;
            gr_set_cursor_shape(saved_shape);
            return key == CMD_ESCAPE;
        }
        if (key == CMD_RUBOUT && pos > 0) {
            memmove(buffer + pos - 1, buffer + pos, len - pos + 1);
            pos--, len--;
            gr_move_to(row, col - 1);
            redraw_tail(buffer + pos, true);
        } else if (key == CMD_LEFT && pos > 0) {
            pos--;
            gr_move_to(row, col - 1);
        } else if (key == CMD_RIGHT && pos < len) {
            pos++;
            gr_move_to(row, col + 1);
        } else if (key >= ' ' && key <= '~' && len < EDIT_LINE_MAX) {
            memmove(buffer + pos + 1, buffer + pos, len - pos + 1);
            buffer[pos] = (char)key;
            len++;
            redraw_tail(buffer + pos, false);
            pos++;
            gr_move_to(row, col + 1);
        } else {
            // A character past the limit or outside what an answer holds, or a
            // key the line has no use for, is heard, never dropped unnoticed;
            // Backspace, Left and Right at the ends of the line are quiet.
            if (key >= ' ' && key <= '~')
                refused.past_the_end++; // the caller may need to know
            else if (key >= 128 && key <= 255)
                refused.beyond_ascii++;
            if (key != CMD_RUBOUT && key != CMD_LEFT && key != CMD_RIGHT) speaker_click();
        }
    }
}
