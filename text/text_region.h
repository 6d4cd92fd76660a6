// Text regions: free prose placed anywhere on the worksheet. A body is a list
// of lines that wrap at the region's width; a line ending in character 17 ends
// a paragraph, and wrapping never moves text across it. A region of one line
// does not wrap: it widens as text is typed. One selection serves the whole
// program, so text marked in one region can be pasted into another.
#pragma once
#include <cstdint>
#include <cstdio>

#include "worksheet/region.h"

constexpr int PARAGRAPH_MARK = 17;

struct TextLine {
    TextLine *prev;
    TextLine *next;
    char *text;        // NUL-terminated
    int16_t text_cap;  // bytes bought for text
    int16_t continued; // 1: broken inside a word, shown as '-' in the border column
};
constexpr uint32_t TEXT_LINE_CHARGE = 16;

struct TextBody {
    TextLine *first_line;
    int16_t last_row;   // number of lines - 1
    int16_t border_col; // text in columns 1 .. border_col - 1
};
constexpr uint32_t TEXT_BODY_CHARGE = 8;

// The one selection: cells (row, col) of its owner body; (0, 0) is not set
// (column 0 never holds text). The text stays after a cut, for pasting.
struct TextSelection {
    char *text;
    int16_t cap;
    TextBody *owner;
    int16_t start_row, start_col;
    int16_t end_row, end_col;
};

struct TextState {
    TextBody *current; // the body the cursor is in, NULL outside text
    Region *region;    // its region
    bool just_created; // the next '"' is the one that created the region
    TextSelection selection;
};
extern TextState text_state;
// Frees the selection text and forgets every body (tests).
void text_reset();

// Fills the TXT row of the region-kind table.
void txt_register_kind();

// The kind's operations.
void txt_handle_key(void *body, int key, int rel_row, int rel_col, char *text);
void txt_draw_body(void *body, int mode, const Box *area);
void txt_read_body(FILE *file, void **body);
int txt_write_body(FILE *file, void *body);
void txt_free_body(void *body);
void *txt_copy_body(void *body);

// Editing the current text body at a cursor cell (region-relative).
void insert_char(int ch, int row, int col);
void delete_char(int row, int col);
void mark_text(int row, int col);
void cut_text();
void paste_text(int row, int col);
void set_width();

// Body helpers (also for tests).
TextBody *text_new_body(); // one empty line, border_col 1
TextLine *text_line_at(TextBody *b, int row);
int text_line_length(const TextLine *l);
// Replaces a line's text, growing or shrinking its buffer; false when no
// memory could be had (the line keeps its old text).
bool text_set_line(TextBody *b, TextLine *l, const char *s, int len);
