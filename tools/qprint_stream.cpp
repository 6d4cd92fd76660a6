// Reading printer streams into pages. Each printer is a small state machine
// over the bytes: the head (or cursor) position, the line spacing and the
// sheet being printed. Positions are kept in 1/3600 inch, in which the
// dot-matrix printer's 1/60 inch columns and 1/72 inch lines and the page
// printer's decipoints and 1/75 inch raster dots are all whole numbers.
//
// The sheet geometry is the printers' own:
// - Dot-matrix: continuous paper; the head starts at the top of form, 1/3
//   inch below the sheet's top edge, with column 0 a quarter inch from its
//   left edge. Line feeds move the paper by the current spacing (n/72 inch);
//   a form feed moves it to the next top of form. A character is printed in
//   a 6 x 12 dot cell whose top is 4/72 inch above the head, the place the
//   print head stands when it prints a row's text over that row's dots.
// - Page printer: the logical page begins a quarter inch from the sheet's
//   left edge; the top margin is half an inch, lines are 1/6 inch apart with
//   the first baseline 3/4 of a line below the margin, and the text area
//   holds as many lines as fit above the last inch of the sheet; a line feed
//   below it ejects the page. The cursor is a character's baseline and a
//   raster row's top; a character fills a cell 13 dots of 1/75 inch high
//   whose top is 93 decipoints above the baseline, as wide as one column.
#include "tools/qprint_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace qprint {
namespace {

constexpr int LETTER_WIDTH = 30600, LETTER_HEIGHT = 39600; // 8.5 x 11 inch
constexpr int A4_WIDTH = 29764, A4_HEIGHT = 42094;         // 210 x 297 mm
constexpr int WIDE_FANFOLD_WIDTH = 53550;                  // 14 7/8 inch

int sheet_width(Paper p) {
    return p == Paper::a4 ? A4_WIDTH : LETTER_WIDTH;
}
int sheet_height(Paper p) {
    return p == Paper::a4 ? A4_HEIGHT : LETTER_HEIGHT;
}

// What a byte is called in a message.
std::string byte_name(uint8_t b) {
    char s[8];
    if (b == 0x1B)
        snprintf(s, sizeof s, "ESC");
    else if (b > 0x20 && b < 0x7F)
        snprintf(s, sizeof s, "%c", b);
    else
        snprintf(s, sizeof s, "0x%02X", b);
    return s;
}

// The bytes of a command, for a message: "ESC & a 5 M".
std::string command_text(const uint8_t *data, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; i++) {
        if (!s.empty()) s += ' ';
        s += byte_name(data[i]);
    }
    return s;
}

// The shared part of both printers: the bytes, the sheet being printed and
// the pages finished so far.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    Rendering *out;
    Page page;  // the sheet in the printer
    Page carry; // what has already been printed on the sheet after it
    bool marked = false;
    bool continuous = false;
    size_t command_at = 0; // where the command being carried out began // fanfold paper: dots below
                           // a sheet go on the next

    bool failed() const { return out->failed; }
    bool at_end() const { return pos >= size || failed(); }
    size_t left() const { return size - pos; }

    // Stops the reading at a byte offset; always false, to be returned.
    bool fail(size_t at, const char *format, ...) __attribute__((format(printf, 3, 4))) {
        if (out->failed) return false;
        char text[256];
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        out->failed = true;
        out->error_offset = at;
        out->error = text;
        return false;
    }
    // The command that began at start needs n more bytes.
    bool need(size_t n, size_t start) {
        if (left() >= n) return true;
        return fail(start, "truncated command %s: %zu more byte%s needed, %zu left",
                    command_text(data, start, pos).c_str(), n, n == 1 ? "" : "s", left());
    }

    void blank_sheet(int width, int height, int dot_width, int dot_height) {
        page = Page{width, height, dot_width, dot_height, {}, {}};
        carry = page;
        marked = false;
    }
    void add_dot(int top, int left) {
        if (top < 0 || left < 0 || left >= page.width) return;
        if (top >= page.height) {
            // Below the perforation of fanfold paper: on the next sheet.
            if (continuous && top - page.height < page.height)
                carry.dots.push_back({top - page.height, left});
            return;
        }
        page.dots.push_back({top, left});
        marked = true;
    }
    void add_char(int top, int left, int width, int height, uint8_t glyph) {
        if (glyph == 0 || glyph == ' ' || glyph == 0xFF) return; // nothing to see
        page.chars.push_back({top, left, width, height, glyph});
        marked = true;
    }
    // Ends the sheet in the printer; kept when keep is true. The next one
    // starts with whatever was already printed on it. A sheet without ink is
    // only counted: it is kept, as a blank page, once a sheet with ink comes
    // after it, so blank paper fed past the last print costs nothing.
    bool next_sheet(bool keep) {
        bool too_many = false;
        if (keep && page.dots.empty() && page.chars.empty()) {
            out->blank_pages_at_end++;
        } else if (keep) {
            Page done = std::move(page);
            std::sort(done.dots.begin(), done.dots.end());
            done.dots.erase(std::unique(done.dots.begin(), done.dots.end()), done.dots.end());
            Page blank{done.width, done.height, done.dot_width, done.dot_height, {}, {}};
            for (; out->blank_pages_at_end > 0 && !too_many; out->blank_pages_at_end--) {
                out->pages.push_back(blank);
                too_many = static_cast<int>(out->pages.size()) > MAX_PAGES;
            }
            out->blank_pages_at_end = 0;
            if (!too_many) out->pages.push_back(std::move(done));
            too_many = static_cast<int>(out->pages.size()) > MAX_PAGES;
        }
        page = std::move(carry);
        carry = Page{page.width, page.height, page.dot_width, page.dot_height, {}, {}};
        marked = !page.dots.empty();
        if (too_many) {
            out->pages.resize(MAX_PAGES, Page{});
            return fail(command_at, "more than %d pages", MAX_PAGES);
        }
        return true;
    }
    // At the end of the stream (or where it failed): the sheet in the
    // printer comes out if anything is on it, and so does the one after it.
    void finish() {
        command_at = pos;
        bool more = marked || !carry.dots.empty();
        if (more && next_sheet(true) && marked) next_sheet(true);
    }
};

// Dot-matrix printer ---------------------------------------------------------------------------

constexpr int IBM_DOT_WIDTH = UNITS_PER_INCH / 60;  // single-density bit image
constexpr int IBM_DOT_HEIGHT = UNITS_PER_INCH / 72; // needle pitch
constexpr int IBM_LEFT = UNITS_PER_INCH / 4;        // column 0
constexpr int IBM_TOP_OF_FORM = UNITS_PER_INCH / 3;
constexpr int IBM_CELL_WIDTH = 6 * IBM_DOT_WIDTH;
constexpr int IBM_CELL_HEIGHT = 12 * IBM_DOT_HEIGHT;
constexpr int IBM_TEXT_RISE = 4 * IBM_DOT_HEIGHT; // cell top above the head

struct IbmPrinter {
    Reader &r;
    int columns;
    int head_x = IBM_LEFT, head_y = IBM_TOP_OF_FORM;
    int spacing = UNITS_PER_INCH / 6, pending_spacing = -1;
    int widest = IBM_LEFT; // furthest right the head printed

    int line_end() const { return IBM_LEFT + columns * IBM_CELL_WIDTH; }

    bool line_feed() {
        head_y += spacing;
        while (head_y >= r.page.height) {
            head_y -= r.page.height;
            if (!r.next_sheet(true)) return false;
        }
        return true;
    }
    bool form_feed() {
        head_y = IBM_TOP_OF_FORM;
        return r.next_sheet(true);
    }
    bool bit_image(size_t start) {
        if (!r.need(2, start)) return false;
        int n = r.data[r.pos] | r.data[r.pos + 1] << 8;
        r.pos += 2;
        if (!r.need(static_cast<size_t>(n), start)) return false;
        if (head_x + n * IBM_DOT_WIDTH > line_end())
            return r.fail(start, "bit image of %d dots runs past column %d", n, columns);
        for (int j = 0; j < n; j++) {
            uint8_t b = r.data[r.pos + j];
            for (int needle = 0; needle < 8; needle++)
                if (b & (0x80 >> needle))
                    r.add_dot(head_y + needle * IBM_DOT_HEIGHT, head_x + j * IBM_DOT_WIDTH);
        }
        r.pos += static_cast<size_t>(n);
        head_x += n * IBM_DOT_WIDTH;
        widest = std::max(widest, head_x);
        return true;
    }
    bool escape(size_t start) {
        if (!r.need(1, start)) return false;
        uint8_t c = r.data[r.pos++];
        switch (c) {
        case 'A': // line spacing n/72 inch, taken up by ESC 2
            if (!r.need(1, start)) return false;
            pending_spacing = r.data[r.pos++] * IBM_DOT_HEIGHT;
            return true;
        case '2':
            spacing = pending_spacing >= 0 ? pending_spacing : UNITS_PER_INCH / 6;
            return true;
        case 'K': return bit_image(start);
        default: return r.fail(start, "unknown escape sequence ESC %s", byte_name(c).c_str());
        }
    }
    bool character(size_t at, uint8_t c) {
        if (head_x + IBM_CELL_WIDTH > line_end())
            return r.fail(at, "text runs past column %d", columns);
        r.add_char(head_y - IBM_TEXT_RISE, head_x, IBM_CELL_WIDTH, IBM_CELL_HEIGHT, c);
        head_x += IBM_CELL_WIDTH;
        widest = std::max(widest, head_x);
        return true;
    }
    bool step() {
        size_t at = r.command_at = r.pos;
        uint8_t c = r.data[r.pos++];
        switch (c) {
        case 0x1B: return escape(at);
        case 0x0D:
        case 0x8D: // carriage return without the line feed some printers add
            head_x = IBM_LEFT;
            return true;
        case 0x0A: return line_feed();
        case 0x0C: return form_feed();
        default:
            if (c < 0x20) return r.fail(at, "unknown control code 0x%02X", c);
            return character(at, c);
        }
    }
    void run() {
        while (!r.at_end())
            if (!step()) break;
        // The paper after the last form feed, blank, stays in the printer.
        r.finish();
    }
};

// The pages of a dot-matrix stream and the widest column it printed to.
Rendering render_ibm(const uint8_t *data, size_t size, int columns, int width, int height,
                     int *columns_used) {
    Rendering out;
    out.kind = columns == 132 ? Kind::ibm132 : Kind::ibm80;
    Reader r{data, size, 0, &out, {}, {}, false, true};
    r.blank_sheet(width, height, IBM_DOT_WIDTH, IBM_DOT_HEIGHT);
    IbmPrinter p{r, columns};
    p.run();
    if (columns_used) *columns_used = (p.widest - IBM_LEFT + IBM_CELL_WIDTH - 1) / IBM_CELL_WIDTH;
    return out;
}

// Page printer ------------------------------------------------------------------------------

constexpr int DECIPOINT = UNITS_PER_INCH / 720;
constexpr int LJ_LOGICAL_LEFT = UNITS_PER_INCH / 4;
constexpr int LJ_TOP_MARGIN = UNITS_PER_INCH / 2;
constexpr int LJ_CELL_HEIGHT = 13 * UNITS_PER_INCH / 75;
constexpr int LJ_CELL_RISE = 93 * DECIPOINT; // cell top above the baseline

enum class SymbolSet { ascii, roman8, pc8 };

// The screen glyph that stands for a printable code of the printer's
// Roman-8 set: the same character where the screen's set has it, else the
// nearest letter without its accent. 0 for codes that print nothing.
uint8_t roman8_glyph(uint8_t c) {
    static const uint8_t upper[94] = {
        // A1..AF: À Â È Ê Ë Î Ï ´ ` ˆ ¨ ˜ Ù Û ₤
        'A', 'A', 'E', 'E', 'E', 'I', 'I', '\'', '`', '^', '"', '~', 'U', 'U', 156,
        // B0..BF: ¯ Ý ý ° Ç ç Ñ ñ ¡ ¿ ¤ £ ¥ § ƒ ¢
        '-', 'Y', 'y', 248, 128, 135, 165, 164, 173, 168, 15, 156, 157, 21, 159, 155,
        // C0..CF: â ê ô û á é ó ú à è ò ù ä ë ö ü
        131, 136, 147, 150, 160, 130, 162, 163, 133, 138, 149, 151, 132, 137, 148, 129,
        // D0..DF: Å î Ø Æ å í ø æ Ä ì Ö Ü É ï ß Ô
        143, 140, 'O', 146, 134, 161, 237, 145, 142, 141, 153, 154, 144, 139, 225, 'O',
        // E0..EF: Á Ã ã Ð ð Í Ì Ó Ò Õ õ Š š Ú Ÿ ÿ
        'A', 'A', 'a', 'D', 235, 'I', 'I', 'O', 'O', 'O', 'o', 'S', 's', 'U', 'Y', 152,
        // F0..FE: Þ þ · µ ¶ ¾ — ¼ ½ ª º « ■ » ±
        'P', 'p', 250, 230, 20, '3', 196, 172, 171, 166, 167, 174, 254, 175, 241};
    if (c >= 0x20 && c < 0x7F) return c;
    if (c == 0x7F) return 177; // the set's shaded block
    if (c >= 0xA1 && c <= 0xFE) return upper[c - 0xA1];
    return 0;
}

struct PagePrinter {
    Reader &r;
    int sheet_w, sheet_h;
    int logical_width, text_lines;
    int hmi, vmi, left_margin;
    int x, y; // x from the logical page's left edge, y from the sheet's top
    bool raster;
    int raster_left, raster_dot;
    SymbolSet symbols;

    PagePrinter(Reader &reader, Paper paper)
        : r(reader), sheet_w(sheet_width(paper)), sheet_h(sheet_height(paper)) {
        logical_width = sheet_w - 2 * LJ_LOGICAL_LEFT;
        text_lines = (sheet_h - UNITS_PER_INCH) / (UNITS_PER_INCH / 6);
        reset();
    }
    void reset() {
        hmi = UNITS_PER_INCH / 10;
        vmi = UNITS_PER_INCH / 6;
        left_margin = 0;
        raster = false;
        raster_left = 0;
        raster_dot = UNITS_PER_INCH / 75;
        symbols = SymbolSet::roman8;
        x = left_margin;
        set_y(baseline(0));
    }
    double baseline(double line) const { return LJ_TOP_MARGIN + vmi * 0.75 + line * vmi; }
    static int clamp(double v, int low, int high) {
        if (!(v >= low)) return low; // NaN too
        if (v > high) return high;
        return static_cast<int>(std::lround(v));
    }
    void set_x(double v) { x = clamp(v, 0, logical_width); }
    void set_y(double v) { y = clamp(v, 0, sheet_h); }

    bool eject() {
        x = left_margin;
        set_y(baseline(0));
        return r.next_sheet(r.marked);
    }
    bool line_feed() {
        y += vmi;
        if ((y - LJ_TOP_MARGIN) / vmi >= text_lines) return eject();
        return true;
    }
    void raster_row(const uint8_t *bytes, int n) {
        if (!raster) { // rows without a start begin where the cursor is
            raster = true;
            raster_left = x;
        }
        for (int i = 0; i < n; i++)
            for (int bit = 0; bit < 8; bit++)
                if (bytes[i] & (0x80 >> bit)) {
                    int left = LJ_LOGICAL_LEFT + raster_left + (8 * i + bit) * raster_dot;
                    if (left + raster_dot <= LJ_LOGICAL_LEFT + logical_width) r.add_dot(y, left);
                }
        set_y(static_cast<double>(y) + raster_dot);
    }
    bool unsupported(size_t start) {
        return r.fail(start, "unsupported command %s", command_text(r.data, start, r.pos).c_str());
    }
    // One parameter of a parameterised command: the command's family (the
    // byte after ESC), its group letter (0 for none), the parameter letter
    // (upper case) and its value, signed when relative.
    bool command(size_t start, uint8_t family, uint8_t group, uint8_t letter, double v,
                 bool relative) {
        switch (family << 16 | group << 8 | letter) {
        case '&' << 16 | 'l' << 8 | 'O': return v == 0 ? true : unsupported(start); // portrait only
        case '(' << 16 | 0 << 8 | 'U':
            if (v == 8)
                symbols = SymbolSet::roman8;
            else if (v == 10)
                symbols = SymbolSet::pc8;
            else if (v == 0)
                symbols = SymbolSet::ascii;
            else
                return unsupported(start);
            return true;
        case '(' << 16 | 's' << 8 | 'P': return v == 0 ? true : unsupported(start); // fixed pitch
        case '(' << 16 | 's' << 8 | 'H':
            if (!(v > 0 && v <= 1000)) return unsupported(start);
            hmi = static_cast<int>(std::lround(UNITS_PER_INCH / v));
            return true;
        case '(' << 16 | 's' << 8 | 'V': // height, style, weight, typeface:
        case '(' << 16 | 's' << 8 | 'S': // the one fixed-pitch face serves
        case '(' << 16 | 's' << 8 | 'B':
        case '(' << 16 | 's' << 8 | 'T': return true;
        case '*' << 16 | 't' << 8 | 'R':
            if (v != 75 && v != 100 && v != 150 && v != 300) return unsupported(start);
            raster_dot = static_cast<int>(UNITS_PER_INCH / v);
            return true;
        case '&' << 16 | 'k' << 8 | 'H': // horizontal motion index, 1/120 inch
            if (!(v >= 0 && v <= 1000)) return unsupported(start);
            hmi = static_cast<int>(std::lround(v * UNITS_PER_INCH / 120));
            return true;
        case '&' << 16 | 'a' << 8 | 'L': // a cursor left of the new margin moves to it
            left_margin = clamp(v * hmi, 0, logical_width);
            x = std::max(x, left_margin);
            return true;
        case '&' << 16 | 'a' << 8 | 'C': set_x(relative ? x + v * hmi : v * hmi); return true;
        case '&' << 16 | 'a' << 8 | 'H':
            set_x(relative ? x + v * DECIPOINT : v * DECIPOINT);
            return true;
        case '&' << 16 | 'a' << 8 | 'R': set_y(relative ? y + v * vmi : baseline(v)); return true;
        case '&' << 16 | 'a' << 8 | 'V':
            set_y(relative ? y + v * DECIPOINT : LJ_TOP_MARGIN + v * DECIPOINT);
            return true;
        case '*' << 16 | 'r' << 8 | 'A':
            raster = true;
            raster_left = v == 1 ? x : 0;
            return true;
        case '*' << 16 | 'r' << 8 | 'B':
            if (raster) x = raster_left;
            raster = false;
            return true;
        case '*' << 16 | 'b' << 8 | 'M': return v == 0 ? true : unsupported(start); // uncompressed
        case '*' << 16 | 'b' << 8 | 'W': {
            if (v < 0 || v != std::floor(v)) return unsupported(start);
            if (v > static_cast<double>(r.left()))
                return r.fail(start, "truncated command %s: %.0f data bytes needed, %zu left",
                              command_text(r.data, start, r.pos).c_str(), v, r.left());
            int n = static_cast<int>(v);
            raster_row(r.data + r.pos, n);
            r.pos += static_cast<size_t>(n);
            return true;
        }
        default: return unsupported(start);
        }
    }
    // ESC, a family byte, perhaps a group letter, then values each ended by
    // a parameter letter: lower case when another follows, upper case last.
    bool parameterised(size_t start, uint8_t family) {
        uint8_t group = 0;
        if (!r.need(1, start)) return false;
        if (r.data[r.pos] >= 0x60 && r.data[r.pos] <= 0x7E) group = r.data[r.pos++];
        for (;;) {
            bool relative = false, negative = false;
            double v = 0;
            int digits = 0;
            if (!r.need(1, start)) return false;
            if (r.data[r.pos] == '+' || r.data[r.pos] == '-') {
                relative = true;
                negative = r.data[r.pos++] == '-';
            }
            double scale = 0;
            while (r.pos < r.size && ((r.data[r.pos] >= '0' && r.data[r.pos] <= '9') ||
                                      (r.data[r.pos] == '.' && scale == 0))) {
                uint8_t c = r.data[r.pos++];
                if (c == '.') {
                    scale = 1;
                    continue;
                }
                if (++digits > 12) return r.fail(start, "number too long in a command");
                if (scale > 0) {
                    scale /= 10;
                    v += (c - '0') * scale;
                } else {
                    v = v * 10 + (c - '0');
                }
            }
            if (negative) v = -v;
            if (!r.need(1, start)) return false;
            uint8_t letter = r.data[r.pos++];
            bool last = letter >= 0x40 && letter <= 0x5E;
            if (!last && !(letter >= 0x60 && letter <= 0x7E))
                return r.fail(start, "malformed command %s",
                              command_text(r.data, start, r.pos).c_str());
            if (!last) letter = static_cast<uint8_t>(letter - 0x20);
            if (!command(start, family, group, letter, v, relative)) return false;
            if (last) return true;
        }
    }
    bool escape(size_t start) {
        if (!r.need(1, start)) return false;
        uint8_t c = r.data[r.pos++];
        if (c == 'E') { // reset: the page comes out, the settings go back
            bool ok = r.next_sheet(r.marked);
            reset();
            return ok;
        }
        if (c >= 0x21 && c <= 0x2F) return parameterised(start, c);
        return r.fail(start, "unknown escape sequence ESC %s", byte_name(c).c_str());
    }
    uint8_t glyph(uint8_t c) const {
        switch (symbols) {
        case SymbolSet::pc8: return c;
        case SymbolSet::ascii: return c < 0x7F ? c : 0;
        default: return roman8_glyph(c);
        }
    }
    bool step() {
        size_t at = r.command_at = r.pos;
        uint8_t c = r.data[r.pos++];
        switch (c) {
        case 0x1B: return escape(at);
        case 0x0D: x = left_margin; return true;
        case 0x0A: return line_feed();
        case 0x0C: return eject();
        case 0x08: x = std::max(left_margin, x - hmi); return true;
        default:
            if (c < 0x20) return r.fail(at, "unknown control code 0x%02X", c);
            // Characters past the right edge of the page are not printed.
            if (x + hmi <= logical_width)
                r.add_char(y - LJ_CELL_RISE, LJ_LOGICAL_LEFT + x, hmi, LJ_CELL_HEIGHT, glyph(c));
            set_x(static_cast<double>(x) + hmi);
            return true;
        }
    }
    void run() {
        while (!r.at_end())
            if (!step()) break;
        r.finish();
    }
};

Rendering render_laserjet(const uint8_t *data, size_t size, Paper paper) {
    Rendering out;
    out.kind = Kind::laserjet;
    Reader r{data, size, 0, &out, {}, {}, false, false};
    r.blank_sheet(sheet_width(paper), sheet_height(paper), UNITS_PER_INCH / 75,
                  UNITS_PER_INCH / 75);
    PagePrinter p(r, paper);
    p.run();
    return out;
}

} // namespace

const char *kind_name(Kind kind) {
    switch (kind) {
    case Kind::ibm80: return "IBM Graphics, 80 columns";
    case Kind::ibm132: return "IBM Graphics, 132 columns";
    case Kind::laserjet: return "LaserJet";
    default: return "unknown";
    }
}

Kind detect_kind(const uint8_t *data, size_t size) {
    if (size < 2 || data[0] != 0x1B) return Kind::unknown;
    if (data[1] == 'A') {
        // Both widths start alike; the wide carriage shows in what it prints.
        int used = 0;
        render_ibm(data, size, 132, WIDE_FANFOLD_WIDTH, LETTER_HEIGHT, &used);
        return used > 80 ? Kind::ibm132 : Kind::ibm80;
    }
    if (data[1] == 'E' || data[1] == '&' || data[1] == '(' || data[1] == '*') return Kind::laserjet;
    return Kind::unknown;
}

Rendering render_stream(const uint8_t *data, size_t size, Kind kind, Paper paper) {
    if (kind == Kind::unknown) kind = detect_kind(data, size);
    Rendering out;
    switch (kind) {
    case Kind::ibm80:
        out = render_ibm(data, size, 80, sheet_width(paper), sheet_height(paper), nullptr);
        break;
    case Kind::ibm132:
        out = render_ibm(data, size, 132, WIDE_FANFOLD_WIDTH, sheet_height(paper), nullptr);
        break;
    case Kind::laserjet: out = render_laserjet(data, size, paper); break;
    default:
        out.failed = true;
        out.error_offset = 0;
        out.error = "not a stream of a known printer (it starts with neither the dot-matrix "
                    "nor the page printer's start sequence)";
        return out;
    }
    if (!out.failed && out.pages.empty()) {
        out.failed = true;
        out.error_offset = size;
        out.error = "the stream prints nothing";
        if (out.blank_pages_at_end > 0)
            out.error += " (it feeds " + std::to_string(out.blank_pages_at_end) + " blank page" +
                         (out.blank_pages_at_end == 1 ? "" : "s") + ")";
    }
    return out;
}

} // namespace qprint
