// Internal interface of the text subsystem: the body store (line records and
// their buffers), the wrapping engine and the drawing helpers. Editing works on
// the logical text of a paragraph: its lines joined with one space at every
// break between words (none where a word was broken), so that every edit is a
// string operation followed by wrapping the rest of the paragraph again.
#pragma once
#include <string>

#include "text/text_region.h"

// Widest region: three-digit widths plus the border column. A one-line
// region widens up to it; a key that would take it further is refused with
// a click and a message.
constexpr int TEXT_MAX_BORDER = 1000;
// Most lines one body may hold.
constexpr int TEXT_MAX_LINES = 10000;

// Store --------------------------------------------------------------------
TextLine *text_new_line(int cap);
void text_sell_line(TextLine *l);
// Links a new empty line after `after` (NULL: at the front); NULL without memory.
TextLine *text_insert_line(TextBody *b, TextLine *after, int cap);
// Unlinks and frees a line (never the only one).
void text_remove_line(TextBody *b, TextLine *l);
bool text_ends_paragraph(const TextLine *l);
// Whether the body of a single line: such a region widens instead of wrapping.
inline bool text_one_line(const TextBody *b) {
    return b->last_row == 0;
}
// The characters a wrapped line may hold (at least 1).
inline int text_width(const TextBody *b) {
    return b->border_col > 1 ? b->border_col - 1 : 1;
}

// Editing -----------------------------------------------------------------------
struct EditOutcome {
    bool changed;
    int first_row;              // first line whose text or flag changed
    int cursor_row, cursor_col; // where the cursor goes
    bool full = false;          // refused: the region would outgrow its fields
};
// Inserts n characters after the character under the cursor (text index col).
// When the last one is a paragraph mark the cursor goes to the next line.
bool edit_insert(TextBody *b, int row, int col, const char *s, int n, EditOutcome *out);
// Removes the character under the cursor (index col - 1) and wraps again.
bool edit_delete(TextBody *b, int row, int col, EditOutcome *out);
// Removes the characters from cell (r1, c1) to cell (r2, c2), both included,
// (r1, c1) not after (r2, c2).
bool edit_remove_range(TextBody *b, int r1, int c1, int r2, int c2, EditOutcome *out);
// A new body holding the text of b wrapped at `width` characters, or NULL.
TextBody *text_rewrapped(const TextBody *b, int width);
// The selected characters from (r1, c1) to (r2, c2), with a space at every line
// end between words.
std::string text_range(const TextBody *b, int r1, int c1, int r2, int c2);

// Drawing --------------------------------------------------------------------
// Draws rows from `from` to `to` (inclusive, clipped to the body) across the
// whole region width, with the corner quotes and marks when b is current.
void text_draw_rows(TextBody *b, int from, int to);
// Writes spaces over the cells of rows [r0, r1] and columns [c0, c1].
void text_blank_cells(int r0, int c0, int r1, int c1);
// Whether cell (row, col) of b lies in the selection shown in inverse.
bool text_cell_selected(const TextBody *b, int row, int col);
