// The TXT row of the region-kind table and the key handling of text regions:
// the enter and leave protocol (corner quotes, marks and the selection show
// only while the cursor is inside), typing and deleting, the selection with
// cut and paste, and the width command. After every edit the region takes the
// body's size (lines by border column + 1), the cells it gave up are blanked,
// the changed lines are drawn again and the cursor is put back.
#include <cctype>
#include <cstring>
#include <iterator>

#include "aids/key_source.h"
#include "graphics/graphics.h"
#include "platform/keys.h"
#include "text/text_edit.h"
#include "ui/command_word.h"
#include "ui/message_line.h"
#include "ui/window.h"
#include "worksheet/memory.h"

// Turns each key or protocol event for a text region into a change of its body and its display.
// txt_handle_key finds the region that holds the body, records both in text_state, and passes
// control to a protocol, editing or selection function. The editing functions work on
// text_state.current: they note the old size, let the edit engine change the body, and call settle
// to resize, redraw and place the cursor. The selection's text outlives its highlight, so it can
// be pasted later and into another region.
TextState text_state;

void text_reset() {
    // The buffer is sold before the memset, which wipes the pointer and the size needed to sell
    // it.
    TextSelection &s = text_state.selection;
    if (s.text) sell(s.text, static_cast<uint32_t>(s.cap));
    memset(&text_state, 0, sizeof text_state);
}

namespace {

Document &doc() {
    return view_document(-1);
}

Region *region_of(const TextBody *b) {
    Document &D = doc();
    if (D.current && D.current->body == b) return D.current;
    for (Region *r = D.first; r; r = r->next)
        if (r->body == b) return r;
    return nullptr;
}

void put_cursor(const TextBody *b, int row, int col) {
    if (row > b->last_row) row = b->last_row;
    if (row < 0) row = 0;
    if (col > b->border_col) col = b->border_col;
    if (col < 0) col = 0;
    place_cursor_in_region(text_state.region, row, col);
}

// Takes the body's size, blanking the cells the region gives up first.
void take_size(TextBody *b, int old_rows, int old_cols) {
    int rows = b->last_row + 1, cols = b->border_col + 1;
    if (rows == old_rows && cols == old_cols) return;
    if (rows < old_rows) text_blank_cells(rows, 0, old_rows - 1, old_cols - 1);
    if (cols < old_cols)
        text_blank_cells(0, cols, (rows < old_rows ? rows : old_rows) - 1, old_cols - 1);
    set_region_body(text_state.region, b, rows, cols);
}

// The size comes first so that the drawing and the cursor use the region's new extent; the cursor
// comes last because drawing moves it. Rows above o.first_row are not drawn again.
void settle(TextBody *b, int old_rows, int old_cols, const EditOutcome &o) {
    take_size(b, old_rows, old_cols);
    text_draw_rows(b, o.first_row, b->last_row);
    put_cursor(b, o.cursor_row, o.cursor_col);
}

// Selection ---------------------------------------------------------------------

bool owns_selection(const TextBody *b) {
    // A start column of 0 means unset: mark_text refuses column 0, so no real selection starts
    // there. The owner alone is not enough, as it stays set after a selection is cleared.
    const TextSelection &s = text_state.selection;
    return s.owner == b && s.start_col != 0;
}

void selection_rows(int *r1, int *r2) {
    const TextSelection &s = text_state.selection;
    *r1 = s.start_row;
    *r2 = s.end_col ? s.end_row : s.start_row;
    if (*r2 < *r1) std::swap(*r1, *r2);
}

// The selection's cells in reading order (the end is the start when unset).
void selection_cells(int *r1, int *c1, int *r2, int *c2) {
    // Marking (3,5) and then (1,2) gives (1,2) to (3,5); the stored start and end keep the order
    // in which they were marked.
    const TextSelection &s = text_state.selection;
    *r1 = s.start_row;
    *c1 = s.start_col;
    *r2 = s.end_col ? s.end_row : s.start_row;
    *c2 = s.end_col ? s.end_col : s.start_col;
    if (*r2 < *r1 || (*r2 == *r1 && *c2 < *c1)) {
        std::swap(*r1, *r2);
        std::swap(*c1, *c2);
    }
}

// A fresh text gets a new buffer, while an extended one reuses the old buffer if it fits. Sizes go
// up in steps of 16: one character needs 2 bytes and gets 16, and a need of 17 gets 32. If the
// purchase fails, the text is NULL with size 0 and paste_text does nothing.
void set_selection_text(const std::string &t, bool fresh) {
    TextSelection &s = text_state.selection;
    int need = static_cast<int>(t.size()) + 1;
    if (s.text && (fresh || need > s.cap)) {
        sell(s.text, static_cast<uint32_t>(s.cap));
        s.text = nullptr;
    }
    if (!s.text) {
        int cap = fresh && need <= 16 ? 16 : need / 16 * 16 + 16;
        s.text = static_cast<char *>(buy(static_cast<uint32_t>(cap)));
        s.cap = static_cast<int16_t>(s.text ? cap : 0);
        if (!s.text) return;
    }
    memcpy(s.text, t.c_str(), t.size() + 1);
}

// Shows this body's selection normally and unsets it; its text stays.
void clear_selection(TextBody *b) {
    if (!owns_selection(b)) return;
    int r1, r2;
    // The rows are taken before the cells are zeroed, since afterwards nothing tells which rows
    // still show inverse.
    selection_rows(&r1, &r2);
    TextSelection &s = text_state.selection;
    s.start_row = s.start_col = s.end_row = s.end_col = 0;
    text_draw_rows(b, r1, r2);
}

// Protocol keys --------------------------------------------------------------------

void enter(TextBody *b, int rel_row, int rel_col) {
    // A region read from a file takes its body's size.
    if (text_state.region) {
        const RegionCursor at = find_region(doc(), text_state.region);
        const Box &box = at.box;
        if (at.region == text_state.region)
            take_size(b, box.bottom - box.top + 1, box.right - box.left + 1);
    }
    gr_set_cursor_shape(1);
    text_draw_rows(b, 0, b->last_row);
    put_cursor(b, rel_row, rel_col);
}

bool all_spaces(const char *s) {
    for (; *s; s++)
        if (*s != ' ') return false;
    return true;
}

void leave(TextBody *b) {
    text_state.current = nullptr;
    gr_set_cursor_shape(0);
    if (text_one_line(b) && all_spaces(b->first_line->text)) {
        text_blank_cells(0, 0, 0, b->border_col);
        set_region_body(text_state.region, nullptr, 0, 0);
        txt_free_body(b);
    } else {
        text_draw_rows(b, 0, b->last_row);
    }
    text_state.region = nullptr;
}

// Only the cells are blanked and the pointers dropped; the body itself is not freed here.
void removed(TextBody *b) {
    text_state.current = nullptr;
    text_blank_cells(0, 0, b->last_row, b->border_col);
    text_state.region = nullptr;
}

// A key the region has no room for is refused where the user sees and hears
// it, never dropped without a sign.
void refuse_full() {
    speaker_click();
    show_message(-1, "text region full");
}

// Enter in a one-line region makes it a wrapped region of two lines.
void add_line(TextBody *b) {
    TextLine *last = text_line_at(b, b->last_row);
    // The old size is taken before the new line and the wider border change it, so that settle can
    // compare the two.
    int old_rows = b->last_row + 1, old_cols = b->border_col + 1;
    if (b->last_row + 1 >= TEXT_MAX_LINES) {
        refuse_full();
        return;
    }
    if (!text_insert_line(b, last, b->border_col + 2)) return;
    if (b->border_col < 2) b->border_col = 2;
    mark_modified();
    // Redrawing starts at the former last line, because the closing quote moves from it to the new
    // one. From one line, old_rows is 1, so row 0 is drawn again and the cursor goes to row 1,
    // column 0.
    EditOutcome o{true, old_rows - 1, b->last_row, 0};
    settle(b, old_rows, old_cols, o);
}

void command(TextBody *b, const char *arg, int rel_row, int rel_col) {
    if (!arg) return;
    // The first word, in this order, that begins with the whole command text.
    static const char *const words[] = {"textcut", "textpaste", "mark", "width"};
    WordMatches m = match_command_word(
        arg, strlen(arg), [](int i) { return words[i]; }, int(std::size(words)));
    switch (m.first) {
    case 0:
        if (owns_selection(b)) cut_text();
        break;
    case 1: paste_text(rel_row, rel_col); break;
    case 2: mark_text(rel_row, rel_col); break;
    case 3: set_width(); break;
    default: break;
    }
}

// The width answer: at most three digits, read up to the first non-digit.
int parse_width(const char *answer) {
    int len = static_cast<int>(strlen(answer));
    if (len > 3) len = 3;
    // place starts at the weight of the first digit: "45" gives 10, then 4 * 10 + 5 * 1 = 45. An
    // empty answer gives 0, which set_width takes as no change.
    int place = 1;
    for (int i = 1; i < len; i++)
        place *= 10;
    int value = 0;
    for (int i = 0; i < len && isdigit(static_cast<unsigned char>(answer[i])); i++, place /= 10)
        value += (answer[i] - '0') * place;
    return value;
}

} // namespace

// Editing -------------------------------------------------------------------------------

void insert_char(int ch, int row, int col) {
    TextBody *b = text_state.current;
    if (!b) return;
    // The selection is unset before the edit, since its cells would no longer mark the same
    // characters once the text has moved.
    clear_selection(b);
    int old_rows = b->last_row + 1, old_cols = b->border_col + 1;
    char c = static_cast<char>(ch);
    EditOutcome o;
    if (!edit_insert(b, row, col, &c, 1, &o)) {
        if (o.full) refuse_full();
        return;
    }
    mark_modified();
    settle(b, old_rows, old_cols, o);
}

void delete_char(int row, int col) {
    TextBody *b = text_state.current;
    if (!b) return;
    clear_selection(b);
    int old_rows = b->last_row + 1, old_cols = b->border_col + 1;
    EditOutcome o;
    if (!edit_delete(b, row, col, &o)) {
        // A refused delete may still move the cursor; a negative row means that it stays where it
        // is. The document is not marked changed.
        if (o.cursor_row >= 0) put_cursor(b, o.cursor_row, o.cursor_col);
        return;
    }
    mark_modified();
    settle(b, old_rows, old_cols, o);
}

void mark_text(int row, int col) {
    TextBody *b = text_state.current;
    if (!b) return;
    TextLine *l = text_line_at(b, row);
    // Cell col shows the character at index col - 1, so column 0, the border column and cells past
    // the end of the line have nothing to mark.
    if (!l || col <= 0 || col >= b->border_col || col > text_line_length(l)) return;
    TextSelection &s = text_state.selection;
    // The first mark selects one character and leaves the end unset. A later mark elsewhere sets
    // or moves the end, with the start fixed, and a mark on the start cell again unsets the
    // selection but keeps its text.
    if (!owns_selection(b)) {
        set_selection_text(std::string(1, l->text[col - 1]), true);
        s.owner = b;
        s.start_row = static_cast<int16_t>(row);
        s.start_col = static_cast<int16_t>(col);
        s.end_row = s.end_col = 0;
        text_draw_rows(b, row, row);
        put_cursor(b, row, col);
        return;
    }
    int old1, old2;
    selection_rows(&old1, &old2);
    if (row == s.start_row && col == s.start_col) {
        s.start_row = s.start_col = s.end_row = s.end_col = 0;
        text_draw_rows(b, old1, old2);
        put_cursor(b, row, col);
        return;
    }
    s.end_row = static_cast<int16_t>(row);
    s.end_col = static_cast<int16_t>(col);
    int r1, c1, r2, c2;
    selection_cells(&r1, &c1, &r2, &c2);
    set_selection_text(text_range(b, r1, c1, r2, c2), false);
    // Old and new rows are both covered: if the selection ran from row 2 to 5 and now ends at row
    // 3, rows 2 to 5 are drawn so that rows 4 and 5 lose their inverse cells.
    text_draw_rows(b, old1 < r1 ? old1 : r1, old2 > r2 ? old2 : r2);
    put_cursor(b, row, col);
}

void cut_text() {
    TextBody *b = text_state.current;
    if (!b || !owns_selection(b)) return;
    int r1, c1, r2, c2;
    selection_cells(&r1, &c1, &r2, &c2);
    TextSelection &s = text_state.selection;
    // Unset only after its cells were read, and before drawing, so nothing shows inverse
    // afterwards. The selection's text stays for paste_text.
    s.start_row = s.start_col = s.end_row = s.end_col = 0;
    int old_rows = b->last_row + 1, old_cols = b->border_col + 1;
    EditOutcome o;
    if (!edit_remove_range(b, r1, c1, r2, c2, &o)) {
        // Nothing was removed, but the rows still show the old highlight.
        text_draw_rows(b, r1, r2);
        return;
    }
    mark_modified();
    settle(b, old_rows, old_cols, o);
}

void paste_text(int row, int col) {
    TextBody *b = text_state.current;
    const TextSelection &s = text_state.selection;
    if (!b || !s.text || !s.text[0]) return;
    // The text is copied first: clearing does not touch it, but an edit of the
    // owner must not read a buffer it is changing.
    std::string t = s.text;
    clear_selection(b);
    int old_rows = b->last_row + 1, old_cols = b->border_col + 1;
    EditOutcome o;
    if (!edit_insert(b, row, col, t.data(), static_cast<int>(t.size()), &o)) {
        if (o.full) refuse_full();
        return;
    }
    mark_modified();
    settle(b, old_rows, old_cols, o);
}

void set_width() {
    TextBody *b = text_state.current;
    if (!b) return;
    int width = b->border_col - 1;
    char prompt[48];
    if (width > 0)
        snprintf(prompt, sizeof prompt, "Current width: %d  New width: ", width);
    else
        snprintf(prompt, sizeof prompt, "Current width:   New width: ");
    char answer[81] = "";
    if (ask_line_n(-1, prompt, answer, sizeof answer) != 0) return;
    int w = parse_width(answer);
    if (w == 0 || w == width) return;
    clear_selection(b);
    TextBody *nb = text_rewrapped(b, w);
    if (!nb) return;
    if (nb->last_row == 1 && all_spaces(nb->first_line->next->text))
        text_remove_line(nb, nb->first_line->next);
    text_blank_cells(0, 0, b->last_row, b->border_col);
    Region *region = text_state.region;
    set_region_body(region, nb, nb->last_row + 1, nb->border_col + 1);
    txt_free_body(b);
    text_state.current = nb;
    text_state.region = region;
    mark_modified();
    text_draw_rows(nb, 0, nb->last_row);
    put_cursor(nb, 0, 0);
}

// The kind ---------------------------------------------------------------------------------

void txt_handle_key(void *body, int key, int rel_row, int rel_col, char *text) {
    TextState &t = text_state;
    TextBody *b = static_cast<TextBody *>(body);
    // The quote that follows the creation of a region is swallowed rather than inserted. The flag
    // lasts for one call only: whatever key comes next clears it.
    if (t.just_created && key == '"') {
        t.just_created = false;
        return;
    }
    t.just_created = false;
    if (!b) {
        // Only a region just made by typing arrives without a body; commands
        // given outside a text region have nothing to work on.
        Region *r = current_region_of(doc());
        if (key != PROTO_ENTERED || !r || r->body || r->kind != KIND_TXT) return;
        b = text_new_body();
        if (!b) return;
        t.region = r;
        // One row and two columns match a new body: last_row 0 plus 1, and border_col 1 plus 1.
        set_region_body(r, b, 1, 2);
        t.just_created = true;
    } else {
        t.region = region_of(b);
        if (!t.region) return;
    }
    // Leaving and removal must not make the body current again, since both end with no current
    // body. For the others it is set before the dispatch, because the editing functions take their
    // body from text_state.
    if (key != PROTO_LEFT && key != PROTO_REMOVED) t.current = b;
    switch (key) {
    case PROTO_ENTERED: enter(b, rel_row, rel_col); return;
    case PROTO_LEFT: leave(b); return;
    case PROTO_COMMAND: command(b, text, rel_row, rel_col); return;
    case PROTO_REMOVED: removed(b); return;
    case CMD_ENTER:
        // In a one-line region the cursor column plays no part: the new line goes after the text
        // and does not split it.
        if (text_one_line(b))
            add_line(b);
        else
            insert_char(PARAGRAPH_MARK, rel_row, rel_col);
        return;
    case CMD_RUBOUT: delete_char(rel_row, rel_col); return;
    case CMD_MARK_TEXT: mark_text(rel_row, rel_col); return;
    case CMD_CUT_TEXT:
        if (owns_selection(b)) cut_text();
        return;
    case CMD_PASTE_TEXT: paste_text(rel_row, rel_col); return;
    default: break;
    }
    // Only 32 to 126 and 128 to 255 are inserted; other control codes and unhandled commands are
    // ignored.
    if (key < 32 || key == 127 || key > 255) return;
    insert_char(key, rel_row, rel_col);
}

void txt_register_kind() {
    // The braces zero the row, so entries not filled in below stay null.
    RegionKind row{};
    memcpy(row.name, "TXT", 4);
    row.read_body = txt_read_body;
    row.write_body = txt_write_body;
    row.handle_key = txt_handle_key;
    row.free_body = txt_free_body;
    row.draw_body = txt_draw_body;
    row.copy_body = txt_copy_body;
    register_kind(KIND_TXT, row);
}
