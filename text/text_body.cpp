// The store of text bodies: body and line records and the line buffers, all
// bought from the memory manager with their sizes. A line buffer grows to the
// next multiple of 16 above what its text needs; the last line's buffer also
// shrinks again when its text falls well below it, so a region whose end is
// typed and deleted does not keep the memory.
#include <cassert>
#include <cstring>

#include "text/text_edit.h"
#include "worksheet/memory.h"

namespace {

int rounded_cap(int len) {
    return (len + 1) / 16 * 16 + 16;
}

} // namespace

TextLine *text_new_line(int cap) {
    if (cap < 1) cap = 1;
    TextLine *l = buy_record<TextLine>(TEXT_LINE_CHARGE);
    if (!l) return nullptr;
    l->text = static_cast<char *>(buy(static_cast<uint32_t>(cap)));
    if (!l->text) {
        sell_record(l, TEXT_LINE_CHARGE);
        return nullptr;
    }
    l->text_cap = static_cast<int16_t>(cap);
    return l;
}

void text_sell_line(TextLine *l) {
    sell(l->text, static_cast<uint32_t>(l->text_cap));
    sell_record(l, TEXT_LINE_CHARGE);
}

TextBody *text_new_body() {
    TextBody *b = buy_record<TextBody>(TEXT_BODY_CHARGE);
    if (!b) return nullptr;
    b->first_line = text_new_line(16);
    if (!b->first_line) {
        sell_record(b, TEXT_BODY_CHARGE);
        return nullptr;
    }
    b->last_row = 0;
    b->border_col = 1;
    return b;
}

TextLine *text_line_at(TextBody *b, int row) {
    TextLine *l = b->first_line;
    for (int i = 0; l && i < row; i++)
        l = l->next;
    return l;
}

int text_line_length(const TextLine *l) {
    return static_cast<int>(strlen(l->text));
}

bool text_ends_paragraph(const TextLine *l) {
    int n = text_line_length(l);
    return n > 0 && static_cast<unsigned char>(l->text[n - 1]) == PARAGRAPH_MARK;
}

bool text_set_line(TextBody *b, TextLine *l, const char *s, int len) {
    (void)b;
    int cap = l->text_cap;
    bool grow = len + 1 > cap;
    bool shrink = !l->next && cap - (len + 1) > 16;
    if (grow || shrink) {
        int want = rounded_cap(len);
        if (want > INT16_MAX) return false;
        char *t = static_cast<char *>(buy(static_cast<uint32_t>(want)));
        if (!t) return false;
        // s may be the line's own text: copied before the old buffer goes.
        memcpy(t, s, static_cast<size_t>(len));
        sell(l->text, static_cast<uint32_t>(cap));
        l->text = t;
        l->text_cap = static_cast<int16_t>(want);
    } else {
        memmove(l->text, s, static_cast<size_t>(len));
    }
    l->text[len] = 0;
    return true;
}

TextLine *text_insert_line(TextBody *b, TextLine *after, int cap) {
    TextLine *l = text_new_line(cap);
    if (!l) return nullptr;
    if (!after) {
        l->next = b->first_line;
        if (b->first_line) b->first_line->prev = l;
        b->first_line = l;
    } else {
        l->prev = after;
        l->next = after->next;
        if (after->next) after->next->prev = l;
        after->next = l;
    }
    b->last_row++;
    return l;
}

void text_remove_line(TextBody *b, TextLine *l) {
    assert(b->last_row > 0);
    if (l->prev)
        l->prev->next = l->next;
    else
        b->first_line = l->next;
    if (l->next) l->next->prev = l->prev;
    text_sell_line(l);
    b->last_row--;
}

void txt_free_body(void *body) {
    TextBody *b = static_cast<TextBody *>(body);
    if (!b) return;
    for (TextLine *l = b->first_line; l;) {
        TextLine *next = l->next;
        text_sell_line(l);
        l = next;
    }
    sell_record(b, TEXT_BODY_CHARGE);
    // Nothing may keep pointing at the freed body: a later body bought at the
    // same address would inherit its selection cells.
    TextState &t = text_state;
    if (t.selection.owner == b) {
        t.selection.owner = nullptr;
        t.selection.start_row = t.selection.start_col = 0;
        t.selection.end_row = t.selection.end_col = 0;
    }
    if (t.current == b) {
        t.current = nullptr;
        t.region = nullptr;
    }
}

void *txt_copy_body(void *body) {
    const TextBody *src = static_cast<const TextBody *>(body);
    if (!src) return nullptr;
    TextBody *b = buy_record<TextBody>(TEXT_BODY_CHARGE);
    if (!b) return nullptr;
    b->last_row = src->last_row;
    b->border_col = src->border_col;
    TextLine *prev = nullptr;
    for (const TextLine *l = src->first_line; l; l = l->next) {
        TextLine *c = text_new_line(l->text_cap);
        if (!c) {
            txt_free_body(b);
            return nullptr;
        }
        memcpy(c->text, l->text, static_cast<size_t>(l->text_cap));
        c->continued = l->continued;
        c->prev = prev;
        if (prev)
            prev->next = c;
        else
            b->first_line = c;
        prev = c;
    }
    return b;
}
