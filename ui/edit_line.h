// The prompts' one-line editor.
#pragma once

// Edits buffer (at most 40 characters) in place at the text cursor with
// command keys until Enter (returns 0) or Esc (empties it, returns 1).
int gr_edit_line(char *buffer);
