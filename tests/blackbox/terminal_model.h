// A small model of a terminal, fed with what a program wrote to it: the main
// and the alternate screen, the cursor, colours, underline, wrap and cursor
// visibility, and the control sequences of the ANSI/VT100 family that a
// full-screen program uses. What it does not know it records instead of
// guessing, so a test can insist that nothing unknown was sent.
#pragma once
#include <string>
#include <vector>

namespace blackbox {

struct TermCell {
    char32_t ch = U' ';
    int fg = -1, bg = -1; // the terminal's colour numbers 0..15, -1 its default
    bool underline = false;
    bool operator==(const TermCell &o) const {
        return ch == o.ch && fg == o.fg && bg == o.bg && underline == o.underline;
    }
};

class TerminalModel {
  public:
    using Grid = std::vector<std::vector<TermCell>>;

    TerminalModel(int rows, int cols);
    void feed(const std::string &bytes);

    int rows, cols;
    Grid main, alt;
    Grid last_alt; // the alternate screen as it was when last left
    bool alt_active = false;
    int alt_entries = 0; // times the alternate screen was entered
    bool cursor_visible = true;
    bool autowrap = true;
    int row = 0, col = 0;
    int bells = 0;
    long printed = 0;                 // characters put on a screen
    std::vector<std::string> unknown; // sequences it does not know

    // A row of a grid as UTF-8, trailing spaces removed.
    static std::string text(const Grid &g, int r);

  private:
    Grid &grid() { return alt_active ? alt : main; }
    void put(char32_t c);
    void line_feed();
    void erase(int r, int from, int to);
    void csi(char final);
    void sgr();

    TermCell pen_;
    int saved_row_ = 0, saved_col_ = 0;
    bool wrap_pending_ = false;
    enum { GROUND, ESC, CSI, UTF8 } state_ = GROUND;
    std::string seq_;
    char32_t utf8_ = 0;
    int utf8_left_ = 0;
};

// A code point as UTF-8.
std::string utf8(char32_t c);
// UTF-8 text as code points (an invalid byte becomes U+FFFD).
std::u32string decode_utf8(const std::string &s);

} // namespace blackbox
