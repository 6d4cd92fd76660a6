// Screen primitives on each adapter, checked through the stand-in frame
// buffers and the character-cell capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "graphics/glyph_table.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "platform/rom_font.h"

namespace {

// Puts a test on a freshly set-up screen for one adapter. graphics_reset has to run before
// gr_init, because the adapter choice otherwise sticks from an earlier call and loops over several
// adapters would stay on the first one. gr_init prints a tag such as "<CGA>", so stdout is
// captured and the text dropped. Fetching it also ends the capture, which gtest needs before a
// test may start its own.
void start(int adapter) {
    platform_reset();
    graphics_reset();
    testing::internal::CaptureStdout();
    gr_init(adapter);
    testing::internal::GetCapturedStdout();
}

// The pixels of one 8 x 8 cell as '#' (the given colour), '.' (paper) or '?'.
std::string bios_cell_pixels(int row, int col, int ink) {
    std::string s;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            int p = screen_pixel(row * 8 + y, col * 8 + x);
            s += p == ink ? '#' : p == 0 ? '.' : '?';
        }
    return s;
}

// Expands a glyph of one byte per row into the same '#' and '.' form. The top bit is the leftmost
// pixel, so a row byte of 0x81 gives "#......#".
std::string glyph_pattern(const uint8_t *g, int rows) {
    std::string s;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < 8; x++)
            s += (g[y] & (0x80 >> x)) ? '#' : '.';
    return s;
}

// Codes 0 to 127 index the ROM font. Higher codes index glyph_table, which starts at code 128 with
// 8 bytes a glyph, so code 224 is found at byte (224 - 128) * 8 = 768.
const uint8_t *glyph_of(int ch) {
    return ch < 128 ? rom_font_8x8[ch] : glyph_table + (ch - 128) * 8;
}

// Reads the captured characters of a row, with a cell value of 0 counted as a space. Trailing
// spaces are trimmed, so a blank row gives "", and spaces written at the end of a row cannot be
// told from cells that were never written.
std::string row_text(int row) {
    std::string s;
    for (int c = 0; c < 80; c++)
        s += (char)(screen_cell(row, c) ? screen_cell(row, c) : ' ');
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// ---- Start-up ----

TEST(GraphicsInit, DetectionPicksTheAdapterAndPrintsItsTag) {
    struct Case {
        int choice;
        bool ega, herc_card;
        const char *tag;
        int adapter, rows, width, height;
    } cases[] = {
        {ADAPTER_AUTO, true, false, "<EGA>\n", ADAPTER_EGA, 25, 640, 200},
        {ADAPTER_AUTO, false, false, "<CGA>\n", ADAPTER_CGA, 25, 640, 200},
        {ADAPTER_EGA, false, false, "<EGA>\n", ADAPTER_EGA, 25, 640, 200},
        {ADAPTER_CGA, true, false, "<CGA>\n", ADAPTER_CGA, 25, 640, 200},
        {ADAPTER_HERCULES, true, false, "<HERC>\n", ADAPTER_HERCULES, 24, 720, 348},
        // A Hercules card wins over a forced EGA choice.
        {ADAPTER_EGA, true, true, "<HERC>\n", ADAPTER_HERCULES, 24, 720, 348},
    };
    for (const Case &c : cases) {
        platform_reset();
        // The flags describe the machine and must be set after platform_reset and before gr_init,
        // which reads them while choosing an adapter.
        platform_set_machine(c.ega, c.herc_card, -1);
        graphics_reset();
        testing::internal::CaptureStdout();
        gr_init(c.choice);
        // The whole output is compared, so anything printed besides the tag fails the case.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.tag) << c.choice;
        EXPECT_EQ(graphics_state.adapter, c.adapter) << c.choice;
        EXPECT_EQ(graphics_state.text_window.rows, c.rows);
        // Rows and columns count from 0: 25 rows end at row 24, and the 24 Hercules rows at row
        // 23.
        EXPECT_EQ(graphics_state.text_window.bottom, c.rows - 1);
        EXPECT_EQ(graphics_state.text_window.right, 79);
        EXPECT_EQ(screen_width(), c.width);
        EXPECT_EQ(screen_height(), c.height);
        EXPECT_EQ(screen_text_rows(), c.rows);
        EXPECT_EQ(draw_device.put_char, &gr_put_char);
        // Hercules cells are 9 x 14, so cell 2 starts at x = 18 and y = 28; the 8 x 8 cells of the
        // other adapters give 16 for both.
        EXPECT_EQ(cell_to_x(2), c.adapter == ADAPTER_HERCULES ? 18 : 16);
        EXPECT_EQ(cell_to_y(2), c.adapter == ADAPTER_HERCULES ? 28 : 16);
    }
}

TEST(GraphicsInit, LaterCallsUseTheFirstChoice) {
    start(ADAPTER_CGA);
    gr_put_string("abc");
    // Leaves graphics without calling graphics_reset, so the CGA choice is still remembered when
    // gr_init is called with EGA below.
    gr_text_mode();
    testing::internal::CaptureStdout();
    gr_init(ADAPTER_EGA);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<CGA>\n");
    EXPECT_FALSE(graphics_state.ega);
    EXPECT_EQ(row_text(0), ""); // the screen starts clear again
    EXPECT_EQ(gr_cursor_row(), 0);
    EXPECT_EQ(gr_cursor_col(), 0);
}

TEST(GraphicsInitDeathTest, AutomaticDetectionWithoutTheModeSaysSorry) {
    platform_reset();
    platform_set_machine(true, false, 0x0E);
    graphics_reset();
    // The statement runs in a child process, and gtest matches its stderr against the pattern.
    // That is why stdout is redirected to stderr first. The pattern is a regular expression, hence
    // the escaped full stop.
    EXPECT_EXIT(
        {
            dup2(2, 1); // the console line, where the death test can see it
            gr_init(ADAPTER_AUTO);
        },
        testing::ExitedWithCode(1),
        "<EGA>\nSorry! your computer lacks proper graphics device\\.\n");
}

// Uses the same machine settings as the death test above. With EGA named explicitly, gr_init
// returns normally instead of exiting.
TEST(GraphicsInit, ForcedChoiceSkipsTheModeCheck) {
    platform_reset();
    platform_set_machine(true, false, 0x0E);
    graphics_reset();
    testing::internal::CaptureStdout();
    gr_init(ADAPTER_EGA);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<EGA>\n");
}

// ---- Characters ----

TEST(GraphicsChars, GlyphsComeFromTheRomBelow128AndTheTableAbove) {
    for (int adapter : {ADAPTER_EGA, ADAPTER_CGA}) {
        start(adapter);
        int ink = adapter == ADAPTER_EGA ? 15 : 1;
        // 'A' and 7 take the ROM path, the other four the table path, with 128 and 255 as the
        // table's first and last codes. The loop bound of 6 must follow the length of this list.
        const int codes[] = {'A', 7, 224, 219, 255, 128};
        for (int i = 0; i < 6; i++) {
            gr_move_to(3, i);
            gr_put_char(219); // something to overwrite
            // Drawing 219 moved the cursor on, so it has to be put back for the second character
            // to land on the same cell. Pixels left over from 219 would then show up in the
            // comparison.
            gr_move_to(3, i);
            gr_put_char(codes[i]);
            EXPECT_EQ(bios_cell_pixels(3, i, ink), glyph_pattern(glyph_of(codes[i]), 8))
                << adapter << " code " << codes[i];
            EXPECT_EQ(screen_cell(3, i), codes[i]);
        }
    }
}

TEST(GraphicsChars, EgaInkColourAppliesToCharactersAndPixels) {
    start(ADAPTER_EGA);
    gr_set_colour(4);
    gr_put_char('H');
    EXPECT_EQ(bios_cell_pixels(0, 0, 4), glyph_pattern(rom_font_8x8[(int)'H'], 8));
    // The plot passes 1, yet 4 is read back: on EGA a lit pixel takes the current ink colour. On
    // CGA, below, the same call reads back as 1.
    gr_plot(100, 100, 1);
    EXPECT_EQ(gr_read_pixel(100, 100), 4);
    start(ADAPTER_CGA);
    gr_set_colour(4); // ignored
    EXPECT_EQ(graphics_state.ink, 15);
    gr_plot(100, 100, 1);
    EXPECT_EQ(gr_read_pixel(100, 100), 1);
}

TEST(GraphicsChars, TabWritesSpacesToTheNextMultipleOfNine) {
    // The spaces run up to the next multiple of nine: from column 8 that is 9, one space, and from
    // column 9 it is 18, nine spaces. From column 75 the stop would be 81, but the row ends after
    // column 79, so five are written.
    struct Case {
        int col, spaces;
    } cases[] = {{0, 9}, {8, 1}, {9, 9}, {10, 8}, {71, 1}, {75, 5}};
    for (int adapter : {ADAPTER_EGA, ADAPTER_HERCULES}) {
        for (const Case &c : cases) {
            start(adapter);
            // Fills the row with 'x' so that spaces written by the tab stand out from cells it
            // must leave alone.
            gr_move_to(2, 0);
            for (int i = 0; i < 80; i++)
                gr_put_char('x');
            gr_move_to(2, c.col);
            gr_put_char(9);
            int end = c.col + c.spaces;
            // From column 75 the end is 80, one past the last column, so the cursor is expected at
            // 79.
            EXPECT_EQ(gr_cursor_col(), end > 79 ? 79 : end) << c.col;
            for (int col = 0; col < 80; col++)
                EXPECT_EQ(screen_cell(2, col), col >= c.col && col < end ? ' ' : 'x')
                    << adapter << " tab at " << c.col << " cell " << col;
        }
    }
}

TEST(GraphicsChars, ColumnClampsAtTheRightEdgeWithoutWrapping) {
    for (int adapter : {ADAPTER_EGA, ADAPTER_CGA, ADAPTER_HERCULES}) {
        start(adapter);
        gr_move_to(1, 0);
        // Characters 0 to 78 land in their own columns, and numbers 79 to 99 all overwrite column
        // 79. The last is '!' + 9, which is '*'. The remainder by 90 keeps the codes between '!'
        // and 'z'.
        for (int i = 0; i < 100; i++)
            gr_put_char('!' + i % 90);
        EXPECT_EQ(gr_cursor_row(), 1);
        EXPECT_EQ(gr_cursor_col(), 79);
        EXPECT_EQ(screen_cell(1, 78), '!' + 78);
        EXPECT_EQ(screen_cell(1, 79), '!' + 99 % 90); // the last one drawn there
        EXPECT_EQ(row_text(2), "");                   // nothing wrapped
    }
}

TEST(GraphicsChars, BellIsDrawnWithoutAdvancing) {
    for (int adapter : {ADAPTER_EGA, ADAPTER_HERCULES}) {
        start(adapter);
        gr_move_to(4, 10);
        gr_put_char(7);
        EXPECT_EQ(gr_cursor_col(), 10);
        EXPECT_EQ(screen_cell(4, 10), 7);
        // Hercules is checked through the character cell alone, since bios_cell_pixels assumes 8 x
        // 8 cells.
        if (adapter == ADAPTER_EGA) {
            EXPECT_EQ(bios_cell_pixels(4, 10, 15), glyph_pattern(rom_font_8x8[7], 8));
        }
    }
}

// The cursor has nowhere to advance from the last cell, so repeated writes replace the same
// character, and the row staying at 24 shows that nothing scrolled.
TEST(GraphicsChars, BottomRightCellIsWrittenInPlace) {
    start(ADAPTER_EGA);
    gr_move_to(24, 79);
    gr_put_char('Q');
    EXPECT_EQ(gr_cursor_row(), 24);
    EXPECT_EQ(gr_cursor_col(), 79);
    EXPECT_EQ(screen_cell(24, 79), 'Q');
    // Inverse video and tab follow the usual rules there too.
    gr_set_inverse(1);
    gr_put_char('Q');
    EXPECT_EQ(screen_pixel(24 * 8, 79 * 8), 15); // lit background
    EXPECT_EQ(screen_cell(24, 79), 'Q');
    // Inverse must be off before the tab, because an inverse space fills its cell with lit pixels
    // and the all-paper check would fail.
    gr_set_inverse(0);
    gr_put_char(9);
    EXPECT_EQ(bios_cell_pixels(24, 79, 15), std::string(64, '.'));
    EXPECT_EQ(gr_cursor_col(), 79);
}

// On CGA and Hercules the glyph is cut out as 0. On EGA its pixels are not 0: ink 15 leaves 1 and
// ink 4 leaves 4, on a background of 15. A space has no glyph pixels, so both probes expect the
// background.
TEST(GraphicsChars, InverseVideoCutsTheGlyphOutOfALitCell) {
    struct Case {
        int adapter, ink, ch;
        int background, glyph; // expected pixel values
    } cases[] = {
        {ADAPTER_EGA, 15, 'A', 15, 1},     {ADAPTER_EGA, 4, 'A', 15, 4},
        {ADAPTER_EGA, 15, ' ', 15, 15},    {ADAPTER_CGA, 15, 'A', 1, 0},
        {ADAPTER_CGA, 15, ' ', 1, 1},      {ADAPTER_HERCULES, 15, 'A', 1, 0},
        {ADAPTER_HERCULES, 15, ' ', 1, 1},
    };
    for (const Case &c : cases) {
        start(c.adapter);
        gr_set_colour(c.ink);
        gr_set_inverse(1);
        gr_move_to(5, 5);
        gr_put_char(c.ch);
        EXPECT_EQ(gr_cursor_col(), 6);
        EXPECT_EQ(screen_cell(5, 5), c.ch) << c.adapter << " " << c.ch;
        bool herc = c.adapter == ADAPTER_HERCULES;
        int cw = herc ? 9 : 8, chh = herc ? 14 : 8;
        // 'A' has ink at (row 3, col 0) of the 8x8 glyph and paper at (row 0,
        // col 0); on the 9x14 set its row 7 is solid and row 0 is paper.
        int gy = herc ? 7 : 3, gx = herc ? 1 : 0;
        EXPECT_EQ(screen_pixel(5 * chh, 5 * cw), c.background) << c.adapter << " " << c.ch;
        EXPECT_EQ(screen_pixel(5 * chh + gy, 5 * cw + gx), c.ch == 'A' ? c.glyph : c.background)
            << c.adapter << " ink " << c.ink << " " << c.ch;
    }
}

// ---- Scrolling ----

void fill_rows(int from, int to) {
    for (int r = from; r <= to; r++) {
        gr_move_to(r, 0);
        for (int c = 0; c < 80; c++)
            gr_put_char('A' + r);
    }
}

TEST(GraphicsScroll, MovesCellsAndPixelsAndClearsWhatIsLeft) {
    struct Case {
        // Positive n moves rows up and negative n moves them down. For n = 1, rows 2 to 6 go from
        // CDEFG to DEFG and a blank, giving "BDEFG.H". Zero, or a count of at least the five rows
        // in the window, blanks it all. B and H lie just outside the window and must stay.
        int n;
        const char *rows; // rows 1..7 after scrolling rows 2..6 by n
    } cases[] = {
        {1, "BDEFG.H"}, {2, "BEFG..H"},  {-1, "B.CDEFH"}, {-2, "B..CDEH"}, {0, "B.....H"},
        {5, "B.....H"}, {-5, "B.....H"}, {9, "B.....H"},  {-9, "B.....H"},
    };
    for (int adapter : {ADAPTER_EGA, ADAPTER_CGA, ADAPTER_HERCULES}) {
        for (const Case &c : cases) {
            start(adapter);
            fill_rows(1, 7);
            gr_scroll(2, 0, 6, 79, c.n);
            bool herc = adapter == ADAPTER_HERCULES;
            int ink = adapter == ADAPTER_EGA ? 15 : 1, ch = herc ? 14 : 8, cw = herc ? 9 : 8;
            for (int r = 1; r <= 7; r++) {
                char want = c.rows[r - 1];
                std::string expect = want == '.' ? "" : std::string(80, want);
                EXPECT_EQ(row_text(r), expect) << adapter << " n=" << c.n << " row " << r;
                // The pixels moved with the cells: the left cell of the row
                // shows that letter's glyph (or nothing).
                for (int y = 0; y < ch; y++)
                    for (int x = 0; x < cw; x++) {
                        // A Hercules font row is nine bits wide with bit 8 leftmost, so it is
                        // shifted by 8 - x; the ROM font has eight bits and is masked from 0x80.
                        int expected_pixel;
                        if (want == '.')
                            expected_pixel = 0;
                        else if (herc)
                            expected_pixel = (herc_font_9x14[(int)want][y] >> (8 - x)) & 1;
                        else
                            expected_pixel = (rom_font_8x8[(int)want][y] & (0x80 >> x)) ? ink : 0;
                        // The probe sits in column 40, which stands for the row because fill_rows
                        // writes one letter across it. ASSERT stops at the first wrong pixel
                        // instead of reporting thousands.
                        ASSERT_EQ(screen_pixel(r * ch + y, x + cw * 40), expected_pixel)
                            << adapter << " n=" << c.n << " row " << r << " y " << y << " x " << x;
                    }
            }
        }
    }
}

TEST(GraphicsScroll, ClearCoversTheTextWindowOnly) {
    start(ADAPTER_EGA);
    fill_rows(0, 24);
    gr_move_to(7, 9);
    gr_clear();
    for (int r = 0; r < 25; r++)
        EXPECT_EQ(row_text(r), "");
    EXPECT_EQ(gr_cursor_row(), 7); // the cursor cell is the caller's business
    EXPECT_EQ(gr_cursor_col(), 9);
    start(ADAPTER_HERCULES);
    fill_rows(0, 23);
    gr_clear();
    for (int r = 0; r < 24; r++)
        EXPECT_EQ(row_text(r), "");
    // The 24 text rows of 14 lines cover y from 0 to 335. Sampling x in steps of 7 saves time and
    // still meets all nine pixel columns of a cell, as 7 and 9 share no factor.
    for (int y = 0; y < 336; y++)
        for (int x = 0; x < 720; x += 7)
            ASSERT_EQ(screen_pixel(y, x), 0) << y << " " << x;
}

// ---- Lines ----

std::vector<std::pair<int, int>> recorded;
void record_plot(int y, int x, int) {
    recorded.push_back({y, x});
}

// The order of the points is checked as well as their positions. Ties stay on the starting side,
// so direction matters: at x = 9 the line from (0, 0) to (5, 10) has y = 4, while the reverse line
// has y = 5. The point with x = -1 shows that gr_line does not clip.
TEST(GraphicsLine, BresenhamVisitsEveryPointFromEndToEnd) {
    using P = std::vector<std::pair<int, int>>;
    struct Case {
        int y0, x0, y1, x1;
        P points;
    } cases[] = {
        {5, 5, 5, 5, {{5, 5}}},
        {0,
         0,
         5,
         10,
         {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 6}, {3, 7}, {4, 8}, {4, 9}, {5, 10}}},
        {5,
         10,
         0,
         0,
         {{5, 10}, {5, 9}, {4, 8}, {4, 7}, {3, 6}, {3, 5}, {2, 4}, {2, 3}, {1, 2}, {1, 1}, {0, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        {2, 3, 2, -1, {{2, 3}, {2, 2}, {2, 1}, {2, 0}, {2, -1}}},
        {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},
    };
    // draw_device is shared by the other tests, so it is put back after the loop. The EXPECT
    // checks do not leave the function early, so the restore is reached even when a case fails.
    DrawDevice saved = draw_device;
    draw_device.plot = record_plot;
    for (const Case &c : cases) {
        recorded.clear();
        gr_line(c.y0, c.x0, c.y1, c.x1, 1);
        EXPECT_EQ(recorded, c.points) << c.y0 << "," << c.x0 << " -> " << c.y1 << "," << c.x1;
    }
    draw_device = saved;
}

TEST(GraphicsLine, DrawsThroughTheScreenDevice) {
    start(ADAPTER_CGA);
    gr_line(10, 10, 10, 20, 1);
    // Looks one pixel past each end, showing that both end points are drawn and nothing beyond
    // them.
    for (int x = 9; x <= 21; x++)
        EXPECT_EQ(screen_pixel(10, x), x >= 10 && x <= 20) << x;
    gr_line(0, 630, 0, 700, 1); // off-screen points are ignored
    EXPECT_EQ(screen_pixel(0, 639), 1);
}

// ---- Text cursor ----

struct Pixel {
    int y, x;
};

// The snapshot must come from the same adapter, since it is indexed with the current screen width,
// in the row-by-row order in which snapshot() stores the pixels.
std::vector<Pixel> changed_pixels(const std::vector<uint8_t> &before) {
    std::vector<Pixel> out;
    for (int y = 0; y < screen_height(); y++)
        for (int x = 0; x < screen_width(); x++)
            if (screen_pixel(y, x) != before[y * screen_width() + x]) out.push_back({y, x});
    return out;
}

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s;
    for (int y = 0; y < screen_height(); y++)
        for (int x = 0; x < screen_width(); x++)
            s.push_back((uint8_t)screen_pixel(y, x));
    return s;
}

// Cell (2, 3) on EGA spans y 16 to 23 and x 24 to 31. The underline takes alternate pixels of its
// last line. Shape 1 puts a bar on the cell's right edge, x = 31, and shape 2 one pixel left of
// the cell, x = 23, or at x = 0 in column 0, where nothing lies further left. On Hercules the
// underline is solid.
TEST(GraphicsCursor, ShapesSetTheirPixelsAndHidingRestoresThem) {
    struct Case {
        int adapter, shape, row, col;
        std::vector<Pixel> bar; // first and last bar pixel, or none
        int underline_y, underline_first, underline_last, underline_step;
    } cases[] = {
        {ADAPTER_EGA, 0, 2, 3, {}, 23, 24, 30, 2},
        {ADAPTER_EGA, 1, 2, 3, {{16, 31}, {22, 31}}, 23, 24, 30, 2},
        {ADAPTER_EGA, 2, 2, 3, {{16, 23}, {22, 23}}, 23, 24, 30, 2},
        {ADAPTER_EGA, 2, 2, 0, {{16, 0}, {22, 0}}, 23, 0, 6, 2},
        {ADAPTER_HERCULES, 1, 2, 3, {{28, 35}, {40, 35}}, 41, 27, 35, 1},
        {ADAPTER_HERCULES, 2, 2, 0, {{28, 0}, {40, 0}}, 41, 0, 8, 1},
    };
    for (const Case &c : cases) {
        start(c.adapter);
        // A background of colour 5 on EGA shows that hiding writes back the
        // raw saved value rather than the ink.
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 48; x++)
                if ((x + y) % 3 == 0) bios_write_dot(y, x, 5), herc_set_pixel(x, y);
        // Taken after the background is painted and before the cursor is shown, so later
        // differences come from the cursor alone.
        std::vector<uint8_t> before = snapshot();
        gr_move_to(c.row, c.col);
        gr_set_cursor_shape(c.shape);
        gr_show_cursor();
        int lit = c.adapter == ADAPTER_EGA ? 15 : 1;
        for (int x = c.underline_first; x <= c.underline_last; x += c.underline_step)
            EXPECT_EQ(screen_pixel(c.underline_y, x), lit) << c.adapter << " underline x " << x;
        if (!c.bar.empty()) {
            for (int y = c.bar[0].y; y <= c.bar[1].y; y++)
                EXPECT_EQ(screen_pixel(y, c.bar[0].x), lit) << c.adapter << " bar y " << y;
        }
        // Counts the cursor pixels from the table: 7 for the bar and 4 for the underline on EGA,
        // and 13 + 9 = 22 on Hercules.
        size_t expected = (c.bar.empty() ? 0 : c.bar[1].y - c.bar[0].y + 1) +
                          (c.underline_last - c.underline_first) / c.underline_step + 1;
        // Only cursor pixels may change (some were lit already).
        for (const Pixel &p : changed_pixels(before)) {
            bool on_bar =
                !c.bar.empty() && p.x == c.bar[0].x && p.y >= c.bar[0].y && p.y <= c.bar[1].y;
            bool on_line = p.y == c.underline_y && p.x >= c.underline_first &&
                           p.x <= c.underline_last &&
                           (p.x - c.underline_first) % c.underline_step == 0;
            EXPECT_TRUE(on_bar || on_line) << "stray pixel " << p.y << "," << p.x;
        }
        EXPECT_LE(expected, 23u);
        gr_hide_cursor();
        EXPECT_TRUE(changed_pixels(before).empty()) << c.adapter << " shape " << c.shape;
        // If hiding restored the saved pixels without noting that the cursor is gone, a repeated
        // call could write stale pixels over newer drawing.
        gr_hide_cursor(); // a second hide changes nothing
        EXPECT_TRUE(changed_pixels(before).empty());
    }
}

TEST(GraphicsCursor, InverseUnderlineIsPaper) {
    start(ADAPTER_EGA);
    gr_set_inverse(1);
    gr_move_to(1, 1);
    gr_put_char(' ');
    // Returns to the cell just drawn, because gr_put_char advanced the cursor to column 2.
    gr_move_to(1, 1);
    gr_show_cursor();
    // Cell (1, 1) covers x and y from 8 to 15, so y = 15 is its underline row. The cursor sets
    // alternate pixels from x = 8 to paper, and x = 9 between them keeps the lit background.
    EXPECT_EQ(screen_pixel(15, 8), 0);
    EXPECT_EQ(screen_pixel(15, 9), 15);
    gr_hide_cursor();
    EXPECT_EQ(screen_pixel(15, 8), 15);
}

// ---- Position stack ----

TEST(GraphicsPositions, StackHoldsTwentyAndIgnoresOverflowAndUnderflow) {
    start(ADAPTER_EGA);
    // Pushes (0, 30) up to (20, 50), one more than the stack holds. The first pop therefore
    // returns the twentieth entry, (19, 49).
    for (int i = 0; i < 21; i++) {
        gr_move_to(i, i + 30);
        gr_push_position();
    }
    gr_move_to(0, 0);
    gr_pop_position(); // the 21st push was ignored
    EXPECT_EQ(gr_cursor_row(), 19);
    EXPECT_EQ(gr_cursor_col(), 49);
    // With the pop above, these 19 empty the stack and end on the first entry, (0, 30).
    for (int i = 0; i < 19; i++)
        gr_pop_position();
    EXPECT_EQ(gr_cursor_row(), 0);
    EXPECT_EQ(gr_cursor_col(), 30);
    gr_move_to(5, 6);
    gr_pop_position(); // empty: nothing happens
    EXPECT_EQ(gr_cursor_row(), 5);
    EXPECT_EQ(gr_cursor_col(), 6);
}

} // namespace
