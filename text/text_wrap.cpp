// The wrapping engine. An edit takes the logical text of the paragraph from
// the edited line to the paragraph's end (its lines joined with one space at
// every break between words, none where a word was broken), changes it as a
// string, and wraps it again from the edited line down; the lines above keep
// their text. Wrapping breaks a line at its last space that fits (the space is
// dropped) or, in a word longer than the line, at the width itself, marking
// the line continued. A paragraph mark ends a piece: wrapping never moves text
// across it, and it takes no column of its own.
#include <cassert>
#include <cstring>
#include <vector>

#include "text/text_edit.h"

namespace {

constexpr char MARK = static_cast<char>(PARAGRAPH_MARK);

bool starts_word(const TextLine *l) {
    char c = l->text[0];
    return c != 0 && c != ' ' && c != MARK;
}

// Appends line `next` to the logical text s, which ends with line `prev`.
void join(std::string &s, const TextLine *prev, const TextLine *next) {
    if (!prev->continued && !s.empty() && s.back() != ' ' && starts_word(next)) s += ' ';
    s += next->text;
}

// Extends s (the text up to line *p) to the end of its paragraph; when the
// edit removed a mark this runs on into the following paragraph.
void extend_to_paragraph_end(std::string &s, const TextLine *&p, int &p_row) {
    while ((s.empty() || s.back() != MARK) && p->next) {
        join(s, p, p->next);
        p = p->next;
        p_row++;
    }
}

struct Piece {
    int start, end; // [start, end) of the logical text
    int dropped;    // a dropped space right after it, or -1
    bool continued;
};

// Wraps s into pieces of at most `width` characters (a closing mark is free).
// A space right after a mark inside s is dropped. `trailing`: a mark at the end
// of s is followed by an empty line.
std::vector<Piece> wrap(const std::string &s, int width, bool trailing) {
    std::vector<Piece> out;
    int n = static_cast<int>(s.size()), pos = 0;
    for (;;) {
        size_t m = s.find(MARK, static_cast<size_t>(pos));
        int vend = m == std::string::npos ? n : static_cast<int>(m);
        int pend = m == std::string::npos ? n : vend + 1;
        while (vend - pos > width) {
            int lim = pos + width < vend - 1 ? pos + width : vend - 1;
            int sp = -1;
            for (int i = lim; i > pos; i--)
                if (s[i] == ' ') {
                    sp = i;
                    break;
                }
            if (sp > pos) {
                out.push_back({pos, sp, sp, false});
                pos = sp + 1;
            } else if (s[pos] == ' ') {
                out.push_back({pos, pos + 1, -1, false}); // keeps a leading space
                pos++;
            } else {
                out.push_back({pos, pos + width, -1, true});
                pos += width;
            }
        }
        out.push_back({pos, pend, -1, false});
        if (m == std::string::npos) break;
        pos = pend;
        if (pos == n) {
            if (trailing) out.push_back({n, n, -1, false});
            break;
        }
        if (s[pos] == ' ') {
            out.back().dropped = pos;
            pos++;
        }
    }
    return out;
}

// Cursor cell of logical offset t in the wrapped pieces starting at `row`;
// after_mark: t is a mark and the cursor goes to the start of the next line.
void cursor_of(const std::vector<Piece> &pieces, int row, int t, bool after_mark, int *cr,
               int *cc) {
    *cr = row;
    *cc = 0;
    if (t < 0) return;
    for (size_t k = 0; k < pieces.size(); k++) {
        const Piece &p = pieces[k];
        int r = row + static_cast<int>(k);
        if (t >= p.start && t < p.end) {
            if (after_mark) {
                *cr = r + 1;
                *cc = 0;
            } else {
                *cr = r;
                *cc = t - p.start + 1;
            }
            return;
        }
        if (t == p.dropped) {
            *cr = r;
            *cc = p.end - p.start + 1;
            return;
        }
    }
    // Past the end: on the last character.
    const Piece &p = pieces.back();
    *cr = row + static_cast<int>(pieces.size()) - 1;
    *cc = p.end - p.start;
}

// Replaces lines first_row .. last (inclusive) by the pieces of s. False when
// memory ran out or the body would grow too long (nothing is changed then,
// unless memory ran out half way).
bool replace_lines(TextBody *b, int first_row, TextLine *last, int last_row_of_range,
                   const std::string &s, const std::vector<Piece> &pieces) {
    int old_count = last_row_of_range - first_row + 1;
    int new_count = static_cast<int>(pieces.size());
    if (b->last_row + 1 - old_count + new_count > TEXT_MAX_LINES) return false;
    TextLine *l = text_line_at(b, first_row);
    TextLine *after_range = last->next;
    TextLine *prev = l->prev;
    for (int k = 0; k < new_count; k++) {
        if (!l || l == after_range) {
            int cap = after_range ? 16 : b->border_col + 2;
            l = text_insert_line(b, prev, cap);
            if (!l) return false;
        }
        const Piece &p = pieces[k];
        if (!text_set_line(b, l, s.data() + p.start, p.end - p.start)) return false;
        l->continued = p.continued ? 1 : 0;
        prev = l;
        l = l->next;
    }
    // Surplus old lines of the range.
    while (l && l != after_range) {
        TextLine *next = l->next;
        text_remove_line(b, l);
        l = next;
    }
    return true;
}

// A line broken inside a word stops being continued when the line after it
// no longer starts with the rest of that word.
void settle_flag_above(TextBody *b, int row, EditOutcome *out) {
    if (row <= 0) return;
    TextLine *above = text_line_at(b, row - 1);
    TextLine *l = above ? above->next : nullptr;
    if (above && above->continued && (!l || !starts_word(l))) {
        above->continued = 0;
        if (out->first_row > row - 1) out->first_row = row - 1;
    }
}

// Wraps the edited logical text s of lines row .. p and stores it.
// t: the offset the cursor goes to (-1: column 0 of row).
bool rewrap(TextBody *b, int row, const TextLine *p, int p_row, bool p_ended_paragraph,
            const std::string &s, int t, bool after_mark, EditOutcome *out) {
    bool trailing = !p->next && !p_ended_paragraph && !s.empty() && s.back() == MARK;
    std::vector<Piece> pieces = wrap(s, text_width(b), trailing);
    int cr, cc;
    cursor_of(pieces, row, t, after_mark, &cr, &cc);
    if (!replace_lines(b, row, const_cast<TextLine *>(p), p_row, s, pieces)) return false;
    out->changed = true;
    out->first_row = row;
    out->cursor_row = cr;
    out->cursor_col = cc;
    settle_flag_above(b, row, out);
    return true;
}

// A line left empty by a deletion goes, unless it starts a paragraph.
void drop_empty_line(TextBody *b, int row, EditOutcome *out) {
    TextLine *l = text_line_at(b, row);
    if (row == 0 || !l || l->text[0] || b->last_row == 0) return;
    TextLine *above = l->prev;
    if (text_ends_paragraph(above)) return;
    text_remove_line(b, l);
    above->continued = 0;
    out->cursor_row = row - 1;
    out->cursor_col = text_line_length(above);
    if (out->first_row > row - 1) out->first_row = row - 1;
}

int clamp_border(int c) {
    return c > TEXT_MAX_BORDER ? TEXT_MAX_BORDER : c < 1 ? 1 : c;
}

} // namespace

bool edit_insert(TextBody *b, int row, int col, const char *s, int n, EditOutcome *out) {
    *out = {};
    TextLine *l = text_line_at(b, row);
    if (!l || n <= 0 || col < 0) return false;
    int len = text_line_length(l);
    if (text_ends_paragraph(l) && col >= len) return false; // nothing follows a mark
    if (text_one_line(b)) {
        // A one-line region has no paragraphs: it only widens.
        std::string add;
        for (int i = 0; i < n; i++)
            if (static_cast<unsigned char>(s[i]) != PARAGRAPH_MARK) add += s[i];
        if (add.empty()) return false;
        std::string t = l->text;
        if (col > len) t.append(static_cast<size_t>(col - len), ' ');
        t.insert(static_cast<size_t>(col), add);
        int border = b->border_col + static_cast<int>(add.size());
        if (border < static_cast<int>(t.size()) + 1) border = static_cast<int>(t.size()) + 1;
        if (border > TEXT_MAX_BORDER) return false;
        if (!text_set_line(b, l, t.data(), static_cast<int>(t.size()))) return false;
        b->border_col = static_cast<int16_t>(border);
        *out = {true, 0, 0, col + static_cast<int>(add.size())};
        return true;
    }
    bool ended = text_ends_paragraph(l);
    std::string t = l->text;
    if (col > len) t.append(static_cast<size_t>(col - len), ' ');
    const TextLine *p = l;
    int p_row = row;
    extend_to_paragraph_end(t, p, p_row);
    ended = text_ends_paragraph(p);
    t.insert(static_cast<size_t>(col), s, static_cast<size_t>(n));
    int last = col + n - 1;
    bool after_mark = static_cast<unsigned char>(s[n - 1]) == PARAGRAPH_MARK;
    return rewrap(b, row, p, p_row, ended, t, last, after_mark, out);
}

bool edit_delete(TextBody *b, int row, int col, EditOutcome *out) {
    *out = {false, row, -1, -1};
    TextLine *l = text_line_at(b, row);
    if (!l) return false;
    int len = text_line_length(l);
    if (col <= 0) {
        // Nothing to delete: the cursor goes to the end of the line above.
        if (row > 0)
            *out = {false, row, row - 1, text_line_length(l->prev)};
        else
            *out = {false, row, row, 0};
        return false;
    }
    if (col > len) {
        *out = {false, row, row, col - 1};
        return false;
    }
    if (text_one_line(b)) {
        std::string t = l->text;
        t.erase(static_cast<size_t>(col - 1), 1);
        if (!text_set_line(b, l, t.data(), static_cast<int>(t.size()))) return false;
        int border = b->border_col - 1;
        if (border < static_cast<int>(t.size()) + 1) border = static_cast<int>(t.size()) + 1;
        b->border_col = static_cast<int16_t>(clamp_border(border));
        *out = {true, 0, 0, col - 1};
        return true;
    }
    std::string t = l->text;
    t.erase(static_cast<size_t>(col - 1), 1);
    const TextLine *p = l;
    int p_row = row;
    bool ended = text_ends_paragraph(p);
    if (t.empty() || t.back() != MARK) {
        extend_to_paragraph_end(t, p, p_row);
        ended = text_ends_paragraph(p);
    }
    if (!rewrap(b, row, p, p_row, ended, t, col - 2, false, out)) return false;
    drop_empty_line(b, row, out);
    return true;
}

bool edit_remove_range(TextBody *b, int r1, int c1, int r2, int c2, EditOutcome *out) {
    *out = {};
    TextLine *l1 = text_line_at(b, r1), *l2 = text_line_at(b, r2);
    if (!l1 || !l2 || c1 < 1 || c2 < 1) return false;
    int len1 = text_line_length(l1), len2 = text_line_length(l2);
    if (c1 > len1) c1 = len1;
    if (c2 > len2) c2 = len2;
    if (c1 < 1 || c2 < 1 || (r1 == r2 && c2 < c1)) return false;
    std::string t(l1->text, static_cast<size_t>(c1 - 1));
    t += l2->text + c2;
    if (text_one_line(b)) {
        if (!text_set_line(b, l1, t.data(), static_cast<int>(t.size()))) return false;
        int border = b->border_col - (c2 - c1 + 1);
        if (border < static_cast<int>(t.size()) + 1) border = static_cast<int>(t.size()) + 1;
        b->border_col = static_cast<int16_t>(clamp_border(border));
        *out = {true, 0, 0, c1 - 1};
        return true;
    }
    const TextLine *p = l2;
    int p_row = r2;
    if (t.empty() || t.back() != MARK) extend_to_paragraph_end(t, p, p_row);
    bool ended = text_ends_paragraph(p);
    if (!rewrap(b, r1, p, p_row, ended, t, c1 - 2, false, out)) return false;
    drop_empty_line(b, r1, out);
    return true;
}

std::string text_range(const TextBody *b, int r1, int c1, int r2, int c2) {
    std::string s;
    const TextLine *l = text_line_at(const_cast<TextBody *>(b), r1);
    for (int r = r1; l && r <= r2; r++, l = l->next) {
        int len = text_line_length(l);
        int from = r == r1 ? c1 - 1 : 0;
        int to = r == r2 ? c2 : len; // exclusive
        if (to > len) to = len;
        if (from < to) s.append(l->text + from, static_cast<size_t>(to - from));
        if (r < r2 && !l->continued) s += ' ';
    }
    return s;
}

TextBody *text_rewrapped(const TextBody *b, int width) {
    if (width < 1) width = 1;
    TextBody *nb = text_new_body();
    if (!nb) return nullptr;
    nb->border_col = static_cast<int16_t>(clamp_border(width + 1));
    // All paragraphs as one logical text; wrapping splits it at the marks.
    std::string s = b->first_line->text;
    for (const TextLine *l = b->first_line; l->next; l = l->next) {
        if (text_ends_paragraph(l))
            s += l->next->text;
        else
            join(s, l, l->next);
    }
    // A wrap of the whole text, keeping a space that follows a mark.
    std::vector<Piece> pieces;
    size_t pos = 0;
    for (;;) {
        size_t m = s.find(MARK, pos);
        size_t pend = m == std::string::npos ? s.size() : m + 1;
        std::string part = s.substr(pos, pend - pos);
        std::vector<Piece> w = wrap(part, width, false);
        for (Piece p : w) {
            p.start += static_cast<int>(pos);
            p.end += static_cast<int>(pos);
            if (p.dropped >= 0) p.dropped += static_cast<int>(pos);
            pieces.push_back(p);
        }
        if (m == std::string::npos || pend == s.size()) break;
        pos = pend;
    }
    if (!replace_lines(nb, 0, nb->first_line, 0, s, pieces)) {
        txt_free_body(nb);
        return nullptr;
    }
    return nb;
}
