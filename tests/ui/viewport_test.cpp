// The viewport: lines, strings and characters drawn against its clip, and the
// clip following a region that grows and shrinks past the window's edge.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/graphics.h"
#include "tests/support/program_fixture.h"
#include "ui/viewport.h"

namespace {
std::vector<std::pair<int, int>> plotted;
std::vector<std::pair<int, int>> moves;
std::string written;
void rec_plot(int y, int x, int) {
    plotted.push_back({y, x});
}
void rec_move(int r, int c) {
    moves.push_back({r, c});
}
void rec_put(int ch) {
    written += static_cast<char>(ch);
}
} // namespace

// A clean program with its first window; the drawing device records.
class ViewportTest : public ::testing::Test {
  protected:
    DrawDevice saved;
    void SetUp() override {
        qtest::start_program(0);
        saved = draw_device;
        draw_device = DrawDevice{rec_plot, rec_move, rec_put};
        plotted.clear();
        moves.clear();
        written.clear();
        // Offsets 0, region origin at cell (2, 4), clip cells (2..3, 4..7):
        // pixels y 16..31, x 32..63.
        Box clip{2, 4, 3, 7};
        set_viewport(0, 0, 2, 4, &clip);
    }
    void TearDown() override { draw_device = saved; }
};

TEST_F(ViewportTest, PixelClipFollowsTheCellClip) {
    EXPECT_EQ(viewport.vp_y_min, 16);
    EXPECT_EQ(viewport.vp_y_max, 31);
    EXPECT_EQ(viewport.vp_x_min, 32);
    EXPECT_EQ(viewport.vp_x_max, 63);
    vp_plot(0, 0, 1);
    vp_plot(-1, 0, 1);
    vp_plot(15, 31, 1);
    vp_plot(15, 32, 1);
    std::vector<std::pair<int, int>> expected{{16, 32}, {31, 63}};
    EXPECT_EQ(plotted, expected);
}

TEST_F(ViewportTest, StraightLinesClippedToOnePixelAreNotDrawn) {
    vp_line(3, -10, 3, 0, 1); // clipped to x 32..32
    vp_line(3, 5, 3, 5, 1);   // both ends the same pixel
    vp_line(-10, 0, 0, 0, 1); // vertical, clipped to one pixel
    EXPECT_TRUE(plotted.empty());
    vp_line(3, -10, 3, 100, 1); // clipped to the whole width
    EXPECT_EQ(plotted.size(), 32u);
    EXPECT_EQ(plotted.front(), std::make_pair(19, 32));
    EXPECT_EQ(plotted.back(), std::make_pair(19, 63));
}

TEST_F(ViewportTest, SlopedLines) {
    vp_line(-20, 0, -10, 30, 1); // entirely above the clip
    EXPECT_TRUE(plotted.empty());
    // Crosses the clip: only its points inside arrive, each exactly once.
    vp_line(-4, -4, 20, 20, 1);
    std::set<std::pair<int, int>> got(plotted.begin(), plotted.end());
    EXPECT_EQ(got.size(), plotted.size());
    for (int i = 0; i <= 15; i++)
        EXPECT_TRUE(got.count({16 + i, 32 + i})) << i;
    EXPECT_EQ(plotted.size(), 16u);
}

TEST_F(ViewportTest, SlopedLineRounding) {
    vp_line(0, 0, 2, 5, 1);
    std::vector<std::pair<int, int>> expected{{16, 32}, {16, 33}, {17, 34},
                                              {17, 35}, {18, 36}, {18, 37}};
    EXPECT_EQ(plotted, expected);
}

TEST_F(ViewportTest, StringStartingLeftOfTheClip) {
    vp_move_to(0, -2);
    vp_put_string("abcdefgh");
    EXPECT_EQ(written, "cdef"); // third character on, up to the clip's right column
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), std::make_pair(2, 4));
    EXPECT_EQ(viewport.vp_text_col, 4 - 2 + 8);
}

TEST_F(ViewportTest, StringsOutsideTheClip) {
    vp_move_to(0, 4);
    vp_put_string("xyz"); // starts right of the clip
    vp_move_to(5, 0);
    vp_put_string("xyz"); // row outside
    vp_move_to(0, -5);
    vp_put_string("xyz"); // ends left of the clip
    EXPECT_EQ(written, "");
}

TEST_F(ViewportTest, CharacterLeftOfTheClipAdvancesTheLogicalColumn) {
    vp_move_to(1, -1);
    vp_put_char('a');
    vp_put_char('b');
    EXPECT_EQ(written, "b");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), std::make_pair(3, 4));
}

// A region that reaches past the window's bottom edge is clipped there; when
// it grows or shrinks the clip follows its true extent, cut at the edge again.
TEST_F(ViewportTest, ViewportFollowsARegionGrowingAndShrinkingPastTheWindowEdge) {
    // The window shows page rows 0..23 on screen rows 1..24.
    Box region{22, 0, 22, 4};
    set_viewport_for(&region);
    EXPECT_EQ(viewport.vp_clip.bottom, 23);
    struct Step {
        int drow, bottom;
    } steps[] = {{+3, 24}, {-1, 24}, {-1, 24}, {-1, 23}, {+1, 24}};
    for (const Step &s : steps) {
        grow_viewport(s.drow, 0);
        EXPECT_EQ(viewport.vp_clip.bottom, s.bottom) << s.drow;
        EXPECT_EQ(viewport.vp_y_max, cell_to_y(s.bottom + 1) - 1);
    }
    // A region already cut by the edge when the viewport is set.
    Box tall{20, 0, 27, 4};
    set_viewport_for(&tall);
    EXPECT_EQ(viewport.vp_clip.bottom, 24);
    grow_viewport(-4, 0);
    EXPECT_EQ(viewport.vp_clip.bottom, 24) << "rows 21..24 are still the region's";
    grow_viewport(-1, 0);
    EXPECT_EQ(viewport.vp_clip.bottom, 23);
}
