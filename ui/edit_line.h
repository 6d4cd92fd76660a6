// The prompts' one-line editor.
#pragma once

// The longest answer a prompt's line takes: the line shows this many
// characters after its prompt, and every caller's buffer holds this many.
constexpr int EDIT_LINE_MAX = 40;

// Edits buffer (at most EDIT_LINE_MAX characters) in place at the text
// cursor with command keys until Enter (returns 0) or Esc (empties it, returns 1).
int edit_line(char *buffer);
// The characters typed during the last edit_line that it could not take:
// those past the last one, and those of the PC character set beyond space..~. A
// prompt whose answer names something (a file) refuses such an answer rather
// than use a name the user did not type.
struct EditRefusals {
    int past_the_end;
    int beyond_ascii;
};
EditRefusals edit_line_refused();
