// Drawing text bodies through the region viewport. Every cell of a drawn row
// is written, blanks included, so a redraw after an edit also wipes what the
// edit moved away. The corner quotes, the paragraph marks and the selection
// show only while the cursor is in the region; a continued line shows '-' in
// the border column.
#include <utility>

#include "graphics/graphics.h"
#include "text/text_edit.h"
#include "ui/viewport.h"

namespace {

// Characters the screen would not keep in one cell (tab, bell) show as spaces.
int shown(int ch) {
    return ch == 7 || ch == 9 || ch == 0 ? ' ' : ch;
}

bool before_or_at(int r1, int c1, int r2, int c2) {
    return r1 < r2 || (r1 == r2 && c1 <= c2);
}

void put_cell(int row, int col, int ch, bool inverse) {
    vp_move_to(row, col);
    if (inverse) gr_set_inverse(1);
    vp_put_char(ch);
    if (inverse) gr_set_inverse(0);
}

} // namespace

bool text_cell_selected(const TextBody *b, int row, int col) {
    const TextSelection &s = text_state.selection;
    if (s.owner != b || b != text_state.current || s.start_col == 0) return false;
    int r1 = s.start_row, c1 = s.start_col, r2 = s.end_row, c2 = s.end_col;
    if (c2 == 0) {
        r2 = r1;
        c2 = c1;
    }
    if (!before_or_at(r1, c1, r2, c2)) {
        std::swap(r1, r2);
        std::swap(c1, c2);
    }
    return before_or_at(r1, c1, row, col) && before_or_at(row, col, r2, c2);
}

void text_draw_rows(TextBody *b, int from, int to) {
    if (from < 0) from = 0;
    if (to > b->last_row) to = b->last_row;
    bool current = b == text_state.current;
    // Only what the window shows is drawn.
    int first_col = 0, last_col = b->border_col;
    if (!vp_visible_cells(&from, &first_col, &to, &last_col)) return;
    if (first_col < 1) first_col = 1;
    TextLine *l = text_line_at(b, from);
    for (int r = from; l && r <= to; r++, l = l->next) {
        int len = text_line_length(l);
        for (int c = first_col; c <= last_col; c++) {
            int ch = ' ';
            bool text = c - 1 < len;
            if (text) ch = shown(static_cast<unsigned char>(l->text[c - 1]));
            if (ch == PARAGRAPH_MARK && !current) ch = ' ';
            if (c == b->border_col && !text && l->continued) ch = '-';
            if (c == b->border_col && r == b->last_row && current) ch = '"';
            put_cell(r, c, ch, text && ch != '"' && text_cell_selected(b, r, c));
        }
        if (r == 0) put_cell(0, 0, current ? '"' : ' ', false);
    }
}

void text_blank_cells(int r0, int c0, int r1, int c1) {
    if (!vp_visible_cells(&r0, &c0, &r1, &c1)) return;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++)
            put_cell(r, c, ' ', false);
}

void txt_draw_body(void *body, int mode, const Box *area) {
    (void)mode; // text keeps no record of what changed: it is always drawn
    TextBody *b = static_cast<TextBody *>(body);
    if (!b || !area) return;
    bool current = b == text_state.current;
    int top = area->top < 0 ? 0 : area->top, left = area->left < 1 ? 1 : area->left;
    int bottom = area->bottom < b->last_row ? area->bottom : b->last_row;
    int right = area->right < b->border_col ? area->right : b->border_col;
    bool shows = vp_visible_cells(&top, &left, &bottom, &right);
    TextLine *l = shows ? text_line_at(b, top) : nullptr;
    for (int r = top; l && r <= bottom; r++, l = l->next) {
        int len = text_line_length(l);
        for (int c = left; c <= right; c++) {
            bool text = c - 1 < len;
            int ch = text ? shown(static_cast<unsigned char>(l->text[c - 1])) : ' ';
            if (ch == PARAGRAPH_MARK && !current) ch = ' ';
            if (c == b->border_col && !text && l->continued) ch = '-';
            if (c == b->border_col && r == b->last_row && current) ch = '"';
            put_cell(r, c, ch, text && ch != '"' && text_cell_selected(b, r, c));
        }
    }
    if (current && area->top <= 0 && area->left <= 0) put_cell(0, 0, '"', false);
}
