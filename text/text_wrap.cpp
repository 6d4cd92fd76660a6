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

// The logical text of an edited paragraph: the edited line, then the lines
// after it up to the paragraph's end. For line i of it (0: the edited line)
// it records where the line's text ends, where line i + 1 begins and whether
// line i was broken inside a word.
struct Logical {
    std::string s;
    std::vector<int> starts; // of lines 1, 2, ...
    std::vector<int> ends;   // of lines 0, 1, ... (complete once extended)
    std::vector<bool> conts;
    const TextLine *p; // the last line taken
    int p_row;
    int lines() const { return static_cast<int>(ends.size()); }
    int start(int i) const { return i == 0 ? 0 : starts[static_cast<size_t>(i - 1)]; }
};

// Appends line `next` to the logical text, which ends with line `prev`.
void join(Logical &L, const TextLine *prev, const TextLine *next) {
    std::string &s = L.s;
    L.ends.push_back(static_cast<int>(s.size()));
    L.conts.push_back(prev->continued != 0);
    if (!prev->continued && !s.empty() && s.back() != ' ' && starts_word(next)) s += ' ';
    L.starts.push_back(static_cast<int>(s.size()));
    s += next->text;
}

// Extends the text to the end of its paragraph; when the edit removed a mark
// this runs on into the following paragraph.
void extend_to_paragraph_end(Logical &L) {
    while ((L.s.empty() || L.s.back() != MARK) && L.p->next) {
        join(L, L.p, L.p->next);
        L.p = L.p->next;
        L.p_row++;
    }
    L.ends.push_back(static_cast<int>(L.s.size()));
}

struct Piece {
    int start, end; // [start, end) of the logical text
    int dropped;    // a dropped space right after it, or -1
    bool continued;
};

struct Wrapped {
    std::vector<Piece> pieces;
    int kept = -1; // the first old line (index of L.starts) that stays as it is
};

// Wraps s into pieces of at most `width` characters (a closing mark takes no
// column). A space right after a mark inside s is dropped. `trailing`: a mark
// at the end of s is followed by an empty line.
//
// With the old lines L, wrapping keeps what did not move. Typing (pull false)
// only pushes text down: the text from a break on goes to the front of the
// next old line, and once a line that way fits, the old lines after it stay.
// Deleting (pull true) also pulls text up from the lines below, and stops
// where nothing could be pulled across an old break; an empty last line stays.
Wrapped wrap(const std::string &s, int width, bool trailing, const Logical *L, bool pull) {
    Wrapped w;
    std::vector<Piece> &out = w.pieces;
    int n = static_cast<int>(s.size()), pos = 0;
    auto line_of = [&](int at) {
        int i = 0;
        while (i + 1 < L->lines() && L->start(i + 1) <= at)
            i++;
        return i;
    };
    for (;;) {
        size_t m = s.find(MARK, static_cast<size_t>(pos));
        int vend = m == std::string::npos ? n : static_cast<int>(m);
        int pend = m == std::string::npos ? n : vend + 1;
        for (;;) {
            if (L && !pull) {
                int i = line_of(pos);
                int target = pos == L->start(i) ? i : i + 1;
                if (target + 1 < L->lines()) {
                    int e = L->ends[static_cast<size_t>(target)];
                    int next = L->start(target + 1);
                    if (e <= vend && e - pos <= width) {
                        out.push_back(
                            {pos, e, next > e ? e : -1, L->conts[static_cast<size_t>(target)]});
                        w.kept = target;
                        return w;
                    }
                }
            }
            if (vend - pos <= width) break;
            int sp = -1;
            for (int i = pos + width; i > pos; i--)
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
            if (L && pull)
                for (int k = 1; k < L->lines(); k++)
                    if (L->start(k) == pos && pos <= vend) {
                        w.kept = k - 1;
                        return w;
                    }
        }
        out.push_back({pos, pend, -1, false});
        if (m == std::string::npos) {
            if (L && pull && L->lines() > 1 && L->start(L->lines() - 1) == n && n > pos &&
                L->ends[static_cast<size_t>(L->lines() - 2)] == n)
                w.kept = L->lines() - 2; // an empty last line stays
            break;
        }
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
    return w;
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

// Replaces `old_count` lines from first_row by the pieces of s. False when
// memory ran out or the body would grow too long (nothing is changed then,
// unless memory ran out half way).
bool replace_lines(TextBody *b, int first_row, int old_count, const std::string &s,
                   const std::vector<Piece> &pieces) {
    int new_count = static_cast<int>(pieces.size());
    if (b->last_row + 1 - old_count + new_count > TEXT_MAX_LINES) return false;
    TextLine *l = text_line_at(b, first_row);
    TextLine *after_range = l;
    for (int i = 0; i < old_count && after_range; i++)
        after_range = after_range->next;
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

// Wraps the edited logical text of lines row .. L.p and stores it.
// t: the offset the cursor goes to (-1: column 0 of row).
bool rewrap(TextBody *b, int row, const Logical &L, bool p_ended_paragraph, int t, bool after_mark,
            bool pull, EditOutcome *out) {
    const std::string &s = L.s;
    bool trailing = !L.p->next && !p_ended_paragraph && !s.empty() && s.back() == MARK;
    Wrapped w = wrap(s, text_width(b), trailing, &L, pull);
    int old_count = L.p_row - row + 1;
    if (w.kept >= 0) old_count -= static_cast<int>(L.starts.size()) - w.kept;
    if (b->last_row + 1 - old_count + static_cast<int>(w.pieces.size()) > TEXT_MAX_LINES) {
        out->full = true;
        return false;
    }
    int cr, cc;
    cursor_of(w.pieces, row, t, after_mark, &cr, &cc);
    if (!replace_lines(b, row, old_count, s, w.pieces)) return false;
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
    std::string add(s, static_cast<size_t>(n));
    if (text_one_line(b)) {
        // A one-line region has no paragraphs: it only widens.
        std::string kept;
        for (char c : add)
            if (c != MARK) kept += c;
        add = kept;
        if (add.empty()) return false;
    }
    Logical L{l->text, {}, {}, {}, l, row};
    if (col > len) L.s.append(static_cast<size_t>(col - len), ' ');
    L.s.insert(static_cast<size_t>(col), add);
    int last = col + static_cast<int>(add.size()) - 1;
    if (text_one_line(b)) {
        int border = b->border_col + static_cast<int>(add.size());
        int need = static_cast<int>(L.s.size()) + 1;
        if (border < need) border = need;
        if (border > TEXT_MAX_BORDER) {
            out->full = true;
            return false;
        }
        if (!text_set_line(b, l, L.s.data(), need - 1)) return false;
        b->border_col = static_cast<int16_t>(border);
        *out = {true, 0, 0, last + 1};
        return true;
    }
    extend_to_paragraph_end(L);
    bool ended = text_ends_paragraph(L.p); // not changed yet
    return rewrap(b, row, L, ended, last, add.back() == MARK, false, out);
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
    Logical L{l->text, {}, {}, {}, l, row};
    L.s.erase(static_cast<size_t>(col - 1), 1);
    if (text_one_line(b)) {
        if (!text_set_line(b, l, L.s.data(), static_cast<int>(L.s.size()))) return false;
        int border = b->border_col - 1;
        if (border < static_cast<int>(L.s.size()) + 1) border = static_cast<int>(L.s.size()) + 1;
        b->border_col = static_cast<int16_t>(clamp_border(border));
        *out = {true, 0, 0, col - 1};
        return true;
    }
    extend_to_paragraph_end(L);
    bool ended = text_ends_paragraph(L.p); // not changed yet
    if (!rewrap(b, row, L, ended, col - 2, false, true, out)) return false;
    drop_empty_line(b, row, out);
    return true;
}

// A range that ends just after a line end inside a word (the line above its
// last row is continued) keeps that line end: the rest of the word stays at
// the start of its line instead of being joined to what is left before the
// range, so exactly the selected characters go. The last row loses its part
// of the range first (pulling from below as a deletion does), then the rows
// above lose theirs from c1 on, and the rows wholly inside go.
static bool remove_before_broken_word(TextBody *b, int r1, int c1, int r2, int c2,
                                      EditOutcome *out) {
    if (!edit_remove_range(b, r2, 1, r2, c2, out)) return false;
    TextLine *l1 = text_line_at(b, r1);
    TextLine *rest = l1->next;
    for (int r = r1 + 1; r < r2 && rest; r++) {
        TextLine *next = rest->next;
        text_remove_line(b, rest);
        rest = next;
    }
    if (!text_set_line(b, l1, l1->text, c1 - 1)) return false;
    // The row above the rest still breaks the word unless the rest went.
    l1->continued = (rest && l1->next == rest && starts_word(rest)) ? 1 : 0;
    *out = {true, r1, r1, c1 - 1};
    return true;
}

bool edit_remove_range(TextBody *b, int r1, int c1, int r2, int c2, EditOutcome *out) {
    *out = {};
    TextLine *l1 = text_line_at(b, r1), *l2 = text_line_at(b, r2);
    if (!l1 || !l2 || c1 < 1 || c2 < 1) return false;
    int len1 = text_line_length(l1), len2 = text_line_length(l2);
    if (c1 > len1 + 1) c1 = len1 + 1;
    if (c2 > len2) c2 = len2;
    if (r1 == r2 && c2 < c1) return false;
    if (r2 > r1 && c1 > 1 && c1 <= len1 && c2 < len2 && l2->prev->continued)
        return remove_before_broken_word(b, r1, c1, r2, c2, out);
    Logical L{std::string(l1->text, static_cast<size_t>(c1 - 1)), {}, {}, {}, l2, r2};
    L.s += l2->text + c2;
    if (text_one_line(b)) {
        if (!text_set_line(b, l1, L.s.data(), static_cast<int>(L.s.size()))) return false;
        int border = b->border_col - (c2 - c1 + 1);
        if (border < static_cast<int>(L.s.size()) + 1) border = static_cast<int>(L.s.size()) + 1;
        b->border_col = static_cast<int16_t>(clamp_border(border));
        *out = {true, 0, 0, c1 - 1};
        return true;
    }
    extend_to_paragraph_end(L);
    bool ended = text_ends_paragraph(L.p); // not changed yet
    if (!rewrap(b, r1, L, ended, c1 - 2, false, true, out)) return false;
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
        // Every line end inside the range reads as a space, also one that
        // breaks a word: the pasted text shows where the lines ended.
        if (r < r2) s += ' ';
    }
    return s;
}

TextBody *text_rewrapped(const TextBody *b, int width) {
    if (width < 1) width = 1;
    TextBody *nb = text_new_body();
    if (!nb) return nullptr;
    nb->border_col = static_cast<int16_t>(clamp_border(width + 1));
    // Every paragraph as one logical text, wrapped from its start.
    std::string all;
    std::vector<Piece> pieces;
    const TextLine *l = b->first_line;
    while (l) {
        Logical L{l->text, {}, {}, {}, l, 0};
        extend_to_paragraph_end(L);
        int base = static_cast<int>(all.size());
        Wrapped w = wrap(L.s, width, false, nullptr, true);
        for (Piece p : w.pieces) {
            p.start += base;
            p.end += base;
            if (p.dropped >= 0) p.dropped += base;
            pieces.push_back(p);
        }
        all += L.s;
        l = L.p->next;
    }
    if (!replace_lines(nb, 0, 1, all, pieces)) {
        txt_free_body(nb);
        return nullptr;
    }
    return nb;
}
