// The stored form of a text body: a line "lines,border+1" and then every line's
// text as one line of the file, paragraph marks included as character 17. The
// break flags are not stored, so a word broken at the border reads back as two
// words.
//
// The body's lines are counted. Lines that begin with ".ERROR: " are not
// data anywhere in a worksheet file and are skipped, so the counted lines are
// the ones after them. A text line the user typed that begins that way is
// written behind a paragraph mark (which no edited line can begin with, since
// nothing follows a mark), and the reader takes the mark off again; one that
// already has marks in front gets one more, the same way. Every
// other line is read raw: a text line that looks like a header is still text,
// and a count line that does not parse is left in the file for the container
// (it is most likely the next header). Lines longer than the widest region
// are cut there, and lines past the most a body holds are read and dropped;
// either way the load counts the region as kept only in part.
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/text_edit.h"
#include "ui/message_line.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"

namespace {

constexpr int STORED_LINE_MAX = TEXT_MAX_BORDER;
constexpr char ERROR_LINE[] = ".ERROR: ";
constexpr size_t ERROR_LINE_LENGTH = sizeof ERROR_LINE - 1;
constexpr char MARK = static_cast<char>(PARAGRAPH_MARK);

bool is_error_line(const char *s) {
    return strncmp(s, ERROR_LINE, ERROR_LINE_LENGTH) == 0;
}

// Whether s is an error line behind zero or more marks: such lines get one
// mark more when written and lose one when read, so none is ever ambiguous.
bool is_marked_error_line(const char *s) {
    while (*s == MARK)
        s++;
    return is_error_line(s);
}

// One physical line without its line end (LF or CR LF). 0 read, 1 end of
// file, 2 read error. A last line without a line end still counts. *cut is
// set when the line lost characters (past the widest region, or after a NUL).
int read_physical_line(FILE *file, std::string &out, bool *cut) {
    out.clear();
    int c;
    bool any = false;
    while ((c = getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (static_cast<int>(out.size()) < STORED_LINE_MAX + 1) out += static_cast<char>(c);
    }
    if (c == EOF && ferror(file)) {
        show_message(-1, "Error reading file.");
        return 2;
    }
    if (c == EOF && !any) return 1;
    if (!out.empty() && out.back() == '\r') out.pop_back();
    // A NUL would end the text early; the rest of such a line is dropped.
    size_t kept = strlen(out.c_str());
    if (kept > static_cast<size_t>(STORED_LINE_MAX)) kept = STORED_LINE_MAX;
    if (kept < out.size()) *cut = true;
    out.resize(kept);
    return 0;
}

// The next line that is data: error lines are passed over, and a stored
// line that begins with an error line behind a mark loses the mark.
int read_raw_line(FILE *file, std::string &out, bool *cut) {
    for (;;) {
        int r = read_physical_line(file, out, cut);
        if (r != 0) return r;
        if (is_error_line(out.c_str())) continue;
        if (out[0] == MARK && is_marked_error_line(out.c_str())) out.erase(0, 1);
        return 0;
    }
}

// The count line "lines,border+1". *more gets the lines the file holds
// beyond the most a body keeps.
bool parse_count(const std::string &s, int *n, int *w, long *more) {
    char *end;
    const char *p = s.c_str();
    long a = strtol(p, &end, 10);
    if (end == p || *end != ',') return false;
    p = end + 1;
    long b = strtol(p, &end, 10);
    if (end == p) return false;
    *more = a > TEXT_MAX_LINES ? a - TEXT_MAX_LINES : 0;
    *n = a < 0 ? 0 : a > TEXT_MAX_LINES ? TEXT_MAX_LINES : static_cast<int>(a);
    *w = b < 2 ? 2 : b > TEXT_MAX_BORDER + 1 ? TEXT_MAX_BORDER + 1 : static_cast<int>(b);
    return true;
}

} // namespace

int txt_write_body(FILE *file, void *body) {
    const TextBody *b = static_cast<const TextBody *>(body);
    if (!b) return 0;
    char head[32];
    snprintf(head, sizeof head, "%d,%d", b->last_row + 1, b->border_col + 1);
    if (write_line(file, head)) return 1;
    std::string escaped;
    for (const TextLine *l = b->first_line; l; l = l->next) {
        const char *text = l->text;
        if (is_marked_error_line(text)) {
            escaped = std::string(1, MARK) + text;
            text = escaped.c_str();
        }
        if (write_line(file, text)) return 1;
    }
    return 0;
}

void txt_read_body(FILE *file, void **out) {
    *out = nullptr;
    long at = ftell(file);
    std::string line;
    int n, w;
    long more;
    bool cut = false;
    if (read_raw_line(file, line, &cut) != 0) return;
    if (!parse_count(line, &n, &w, &more)) {
        if (at >= 0) fseek(file, at, SEEK_SET);
        return;
    }
    TextBody *b = buy_record<TextBody>(TEXT_BODY_CHARGE);
    if (!b) return;
    b->border_col = static_cast<int16_t>(w - 1);
    TextLine *last = nullptr;
    for (int i = 0; i < n; i++) {
        if (read_raw_line(file, line, &cut) != 0) break;
        int len = static_cast<int>(line.size());
        int cap = w + 5 > len + 1 ? w + 5 : len + 1;
        TextLine *l = last ? text_insert_line(b, last, cap) : (b->first_line = text_new_line(cap));
        if (!l) break;
        memcpy(l->text, line.data(), static_cast<size_t>(len));
        l->text[len] = 0;
        last = l;
    }
    // Lines past the most a body keeps are read and dropped, so that none is
    // taken for a record; the region then holds only part of its text.
    for (; more > 0 && read_raw_line(file, line, &cut) == 0; more--)
        cut = true;
    if (cut) note_read_text_cut();
    // A body always has a line, also when the count said none.
    if (!b->first_line) b->first_line = text_new_line(w + 5);
    if (!b->first_line) {
        sell_record(b, TEXT_BODY_CHARGE);
        return;
    }
    // Wrapped regions need room for one character a line.
    if (b->last_row > 0 && b->border_col < 2) b->border_col = 2;
    *out = b;
}
