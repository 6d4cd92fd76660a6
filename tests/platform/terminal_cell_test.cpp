// What the terminal screen shows in a cell, read back from the frame buffer:
// a character in the colours of its ink and paper, a blank, or the line,
// dot or braille character for marks drawn only as pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Draws a picture given as rows of '#' (ink in colour 15 on EGA) into the
// 8 x 8 cell at row 3, column 5 of a cleared EGA screen.
void draw_cell(const std::vector<std::string> &rows, int colour = 15) {
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < rows[y].size(); x++)
            if (rows[y][x] == '#') bios_write_dot(3 * 8 + (int)y, 5 * 8 + (int)x, colour);
}

class TerminalCellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_reset();
        bios_set_mode(0x0E);
    }
    void TearDown() override { platform_reset(); }
};

TEST_F(TerminalCellTest, MarksOfABlankCell) {
    struct Case {
        const char *what;
        std::vector<std::string> pixels;
        unsigned shown;
    } cases[] = {
        {"nothing", {}, U' '},
        {"a bar through the middle", {"", "", "", "########"}, U'─'},
        {"a bar two pixels thick", {"", "", "", "########", "########"}, U'─'},
        {"a bar starting one pixel in", {"", "", "", ".#######"}, U'─'},
        {"the end of a bar", {"", "", "", "####"}, U'╴'},
        {"a line down the middle", std::vector<std::string>(8, "....#"), U'│'},
        {"a corner at the top",
         {"....####", "....#", "....#", "....#", "....#", "....#", "....#", "....#"},
         U'┌'},
        {"a corner low down", {"", "", "", "", "", "", "########", "#"}, U'┌'},
        {"a pointer meeting a line",
         {"....#", "....#", "....#", "....#", "....#", "....#", "########"},
         U'┴'},
        {"a cross", {"...#", "...#", "...#", "########", "...#", "...#", "...#", "...#"}, U'┼'},
        {"a bar along the bottom", {"", "", "", "", "", "", "", "########"}, U'▁'},
        {"a bar along the top", {"########"}, U'▔'},
        {"a dot in the middle", {"", "", "", "...#"}, U'·'},
        // Dots 1 (top left), 5 (second row right), 7 and 8 (bottom row).
        {"a diagonal",
         {"#", "", "", "......#", "", "", "##", "......#"},
         0x2800 + 0x01 + 0x10 + 0x40 + 0x80},
        {"a short dash off the middle",
         {"", "", "", "", "", "", "", "...##"},
         0x2800 + 0x40 + 0x80},
        {"a dot at the edge", {"#"}, 0x2801},
    };
    for (const Case &c : cases) {
        SetUp();
        draw_cell(c.pixels);
        TerminalCell cell = terminal_cell(3, 5);
        EXPECT_EQ(cell.ch, c.shown) << c.what;
        EXPECT_EQ(cell.bg, 0) << c.what;
        EXPECT_EQ(cell.fg, c.shown == U' ' ? 0 : 15) << c.what;
        EXPECT_FALSE(cell.underline) << c.what;
    }
}

// A bar along an edge that goes on into a neighbour is a line like theirs.
TEST_F(TerminalCellTest, EdgeBarsThatGoOnAreLines) {
    for (int x = 4 * 8; x < 7 * 8; x++)
        bios_write_dot(3 * 8 + 7, x, 15);
    EXPECT_EQ(terminal_cell(3, 4).ch, U'─');
    EXPECT_EQ(terminal_cell(3, 5).ch, U'─');
    EXPECT_EQ(terminal_cell(3, 6).ch, U'─');
}

// A frame whose right side lies on the first pixel column of a cell and
// whose bottom crosses a cell low down, as an error message's frame does:
// its corners close, though a corner cell holds only a pixel or two of it.
TEST_F(TerminalCellTest, FrameCornersOnACellsEdgeClose) {
    const int top = 3 * 8 + 6, bottom = 5 * 8 + 2, left = 4 * 8, right = 6 * 8;
    for (int x = left; x <= right; x++) {
        bios_write_dot(top, x, 12);
        bios_write_dot(bottom, x, 12);
    }
    for (int y = top; y <= bottom; y++) {
        bios_write_dot(y, left, 12);
        bios_write_dot(y, right, 12);
    }
    const char32_t *want[] = {U"┌─┐", U"│ │", U"└─┘"};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            TerminalCell cell = terminal_cell(3 + r, 4 + c);
            EXPECT_EQ(cell.ch, (unsigned)want[r][c]) << "row " << 3 + r << ", column " << 4 + c;
            EXPECT_EQ(cell.fg, want[r][c] == U' ' ? 0 : 12);
        }
}

TEST_F(TerminalCellTest, CharacterCellsKeepTheirCharacterInTheirColours) {
    bios_set_cursor(3, 5);
    bios_write_char('x', 0x04); // red on black
    TerminalCell cell = terminal_cell(3, 5);
    EXPECT_EQ(cell.ch, (unsigned)'x');
    EXPECT_EQ(cell.fg, 4);
    EXPECT_EQ(cell.bg, 0);
    EXPECT_FALSE(cell.underline);

    // Inverse video: a white cell with the glyph cut out in blue.
    draw_cell(std::vector<std::string>(8, "########"), 15);
    bios_set_cursor(3, 5);
    bios_write_char('A', 0x80 | 0x0E); // exclusive-ored: white ^ yellow = blue
    cell = terminal_cell(3, 5);
    EXPECT_EQ(cell.ch, (unsigned)'A');
    EXPECT_EQ(cell.fg, 1);
    EXPECT_EQ(cell.bg, 15);

    // The cursor's dotted underline below a character underlines it.
    bios_set_cursor(3, 5);
    bios_write_char('x', 0x0F);
    draw_cell({"", "", "", "", "", "", "", "#.#.#.#"});
    cell = terminal_cell(3, 5);
    EXPECT_EQ(cell.ch, (unsigned)'x');
    EXPECT_TRUE(cell.underline);
}

TEST_F(TerminalCellTest, BlackAndWhiteScreensAndHerculesCells) {
    platform_reset();
    bios_set_mode(0x06); // CGA: ink is 1, shown as white
    bios_set_cursor(0, 0);
    bios_write_char('A', 0x0F);
    TerminalCell cell = terminal_cell(0, 0);
    EXPECT_EQ(cell.ch, (unsigned)'A');
    EXPECT_EQ(cell.fg, 15);
    EXPECT_EQ(cell.bg, 0);

    platform_reset();
    herc_graphics_mode();
    // A 9 x 14 cell: a bar across row 1's middle, a character in row 2.
    for (int x = 0; x < 9; x++)
        herc_set_pixel(9 * 4 + x, 14 + 7);
    herc_draw_char('B', 9 * 4, 2 * 14 + 10);
    EXPECT_EQ(terminal_cell(1, 4).ch, U'─');
    EXPECT_EQ(terminal_cell(1, 4).fg, 15);
    EXPECT_EQ(terminal_cell(2, 4).ch, (unsigned)'B');
    EXPECT_EQ(terminal_cell(0, 4).ch, U' ');
}

} // namespace
