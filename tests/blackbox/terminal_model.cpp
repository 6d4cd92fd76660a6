// The terminal model: a byte-at-a-time parser (ground, escape, control
// sequence, UTF-8) over two grids of cells.
#include "tests/blackbox/terminal_model.h"

#include <algorithm>
#include <cstdlib>

namespace blackbox {

// Replays the bytes a program sent to a terminal into grids of cells that tests can read back.
// feed() drives the parser and keeps its state in members, so a sequence or character may be split
// between two calls. Finished characters go to put() and finished control sequences to csi(),
// which hands colours to sgr(); they share the cursor, the pen and the pending wrap. Leaving the
// alternate screen copies it to last_alt, which still holds the picture after the program has
// ended. Input the parser does not handle is noted in unknown.
TerminalModel::TerminalModel(int r, int c)
    : rows(r), cols(c), main(r, std::vector<TermCell>(c)), alt(main), last_alt(main) {}

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += (char)c;
    } else if (c < 0x800) {
        s += (char)(0xC0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += (char)(0xE0 | (c >> 12));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    } else {
        s += (char)(0xF0 | (c >> 18));
        s += (char)(0x80 | ((c >> 12) & 0x3F));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
    return s;
}

std::u32string decode_utf8(const std::string &s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        // Counts the continuation bytes from the lead byte's top bits; -1 marks a byte that cannot
        // start a character.
        int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A character cut off by the end of the string gives one replacement mark for its lead
        // byte, and decoding resumes at the next byte.
        if (n < 0 || i + n >= s.size()) {
            out += U'\uFFFD';
            i++;
            continue;
        }
        // The mask keeps the lead byte's payload: E2 has n = 2, mask 0x0F, leaving 2, so E2 94 80
        // becomes U+2500.
        char32_t c = n == 0 ? b : b & (0x3F >> n);
        for (int k = 1; k <= n; k++)
            c = (c << 6) | ((unsigned char)s[i + k] & 0x3F);
        out += c;
        i += n + 1;
    }
    return out;
}

// Trailing blanks are dropped whatever their colours, so a blank row gives an empty string.
std::string TerminalModel::text(const Grid &g, int r) {
    std::string s;
    size_t end = g[r].size();
    while (end > 0 && g[r][end - 1].ch == U' ')
        end--;
    for (size_t c = 0; c < end; c++)
        s += utf8(g[r][c].ch);
    return s;
}

// The column stays as it is. On the bottom row the grid scrolls instead: the top row is lost and a
// row of default cells comes in.
void TerminalModel::line_feed() {
    if (row + 1 < rows) {
        row++;
        return;
    }
    Grid &g = grid();
    g.erase(g.begin());
    g.push_back(std::vector<TermCell>(cols));
}

// The wrap is delayed: in 80 columns the 80th character leaves the cursor on column 79, and only
// the 81st moves to the next row. Filling the bottom right cell therefore does not scroll.
void TerminalModel::put(char32_t c) {
    if (wrap_pending_) {
        wrap_pending_ = false;
        col = 0;
        line_feed();
    }
    TermCell cell = pen_;
    cell.ch = c;
    grid()[row][col] = cell;
    printed++;
    if (col + 1 < cols)
        col++;
    else if (autowrap)
        wrap_pending_ = true;
}

// Erased cells take the pen's background but not its ink or underline; the column "to" is excluded
// and the cursor does not move.
void TerminalModel::erase(int r, int from, int to) {
    TermCell blank;
    blank.bg = pen_.bg;
    for (int c = from; c < to && c < cols; c++)
        grid()[r][c] = blank;
}

void TerminalModel::feed(const std::string &bytes) {
    for (unsigned char b : bytes) {
        if (b == 0x18 || b == 0x1A) { // CAN, SUB: a sequence is abandoned
            state_ = GROUND;
            continue;
        }
        // An escape restarts the parser from any state, so parameters of an unfinished sequence
        // must not leak into the new one.
        if (b == 0x1B) {
            state_ = ESC;
            seq_.clear();
            continue;
        }
        switch (state_) {
        case ESC:
            if (b == '[') {
                state_ = CSI;
            } else {
                unknown.push_back(std::string("ESC ") + (char)b);
                state_ = GROUND;
            }
            continue;
        case CSI:
            // A byte in this range ends the sequence; the others collect in seq_. ESC [ 31 m thus
            // calls csi('m') with "31" in seq_.
            if (b >= 0x40 && b <= 0x7E) {
                state_ = GROUND;
                csi((char)b);
            } else {
                seq_ += (char)b;
            }
            continue;
        case UTF8:
            if ((b & 0xC0) == 0x80) {
                utf8_ = (utf8_ << 6) | (b & 0x3F);
                if (--utf8_left_ == 0) {
                    state_ = GROUND;
                    put(utf8_);
                }
                continue;
            }
            // An interrupted character shows as one replacement mark, and the byte that broke it
            // is then handled below as in the ground state.
            state_ = GROUND;
            put(U'\uFFFD');
            break; // the byte starts afresh
        case GROUND: break;
        }
        if (b >= 0xC0 && b < 0xF8) {
            utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
            utf8_ = b & (0x3F >> utf8_left_);
            state_ = UTF8;
        } else if (b >= 0x80) {
            put(U'\uFFFD');
        } else if (b >= 0x20 && b != 0x7F) {
            put(b);
        } else if (b == '\r') {
            col = 0;
            wrap_pending_ = false;
        } else if (b == '\n') {
            wrap_pending_ = false;
            line_feed();
        } else if (b == '\b') {
            if (col > 0) col--;
            wrap_pending_ = false;
        } else if (b == '\t') {
            // Tab stops are every 8 columns: from column 10 the cursor goes to 16, at most to the
            // last column.
            col = std::min(cols - 1, (col / 8 + 1) * 8);
        } else if (b == '\a') {
            bells++;
        } else {
            unknown.push_back("control " + std::to_string(b));
        }
    }
}

void TerminalModel::sgr() {
    std::vector<int> p;
    // The bound includes the end of seq_, so an empty list yields a single 0, the reset; an empty
    // field also counts as 0.
    for (size_t i = 0; i <= seq_.size();) {
        size_t j = seq_.find(';', i);
        if (j == std::string::npos) j = seq_.size();
        p.push_back(j > i ? atoi(seq_.substr(i, j - i).c_str()) : 0);
        i = j + 1;
    }
    for (int v : p) {
        if (v == 0)
            pen_ = TermCell();
        else if (v == 4)
            pen_.underline = true;
        else if (v == 24)
            pen_.underline = false;
        else if (v >= 30 && v <= 37)
            pen_.fg = v - 30;
        else if (v == 39)
            pen_.fg = -1;
        else if (v >= 40 && v <= 47)
            pen_.bg = v - 40;
        else if (v == 49)
            pen_.bg = -1;
        else if (v >= 90 && v <= 97)
            pen_.fg = v - 90 + 8;
        else if (v >= 100 && v <= 107)
            pen_.bg = v - 100 + 8;
        else
            unknown.push_back("SGR " + std::to_string(v));
    }
}

void TerminalModel::csi(char final) {
    bool priv = !seq_.empty() && seq_[0] == '?';
    std::string params = priv ? seq_.substr(1) : seq_;
    // Returns the i-th field counted from 0; a missing, empty or zero field gives the default.
    auto param = [&](int i, int dflt) {
        size_t at = 0;
        for (int k = 0; k < i; k++) {
            at = params.find(';', at);
            if (at == std::string::npos) return dflt;
            at++;
        }
        int v = atoi(params.c_str() + at);
        return v > 0 ? v : dflt;
    };
    // A cursor movement must not be followed by a stale wrap, so the next character lands where
    // the cursor was put.
    wrap_pending_ = false;
    if (priv && (final == 'h' || final == 'l')) {
        bool on = final == 'h';
        int mode = param(0, 0);
        if (mode == 1049) {
            // Entering twice without leaving counts once and keeps the first saved cursor.
            if (on && !alt_active) {
                saved_row_ = row, saved_col_ = col;
                alt_active = true;
                alt_entries++;
                for (int r = 0; r < rows; r++)
                    erase(r, 0, cols);
            } else if (!on && alt_active) {
                last_alt = alt;
                alt_active = false;
                row = saved_row_, col = saved_col_;
            }
        } else if (mode == 25) {
            cursor_visible = on;
        } else if (mode == 7) {
            autowrap = on;
        } else {
            unknown.push_back("mode ?" + params + final);
        }
        return;
    }
    if (priv) {
        unknown.push_back("CSI ?" + params + final);
        return;
    }
    switch (final) {
    case 'H':
    case 'f':
        // Positions are sent from 1 and kept from 0, clamped to the grid: "30;5" on 25 rows gives
        // row 24, column 4.
        row = std::min(rows, param(0, 1)) - 1;
        col = std::min(cols, param(1, 1)) - 1;
        break;
    case 'A': row = std::max(0, row - param(0, 1)); break;
    case 'B': row = std::min(rows - 1, row + param(0, 1)); break;
    case 'C': col = std::min(cols - 1, col + param(0, 1)); break;
    case 'D': col = std::max(0, col - param(0, 1)); break;
    case 'J': {
        int how = params.empty() ? 0 : atoi(params.c_str());
        if (how == 2) {
            for (int r = 0; r < rows; r++)
                erase(r, 0, cols);
        } else if (how == 0) {
            erase(row, col, cols);
            for (int r = row + 1; r < rows; r++)
                erase(r, 0, cols);
        } else {
            unknown.push_back("CSI " + params + "J");
        }
        break;
    }
    case 'K':
        if (params.empty() || params == "0")
            erase(row, col, cols);
        else
            unknown.push_back("CSI " + params + "K");
        break;
    case 'm': sgr(); break;
    default: unknown.push_back("CSI " + params + final);
    }
}

} // namespace blackbox
