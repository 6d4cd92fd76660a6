// Drawing a window's regions: the frame drawn around a region when the
// window shows frames.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "app/view.h"
#include "graphics/graphics.h"
#include "worksheet/draw_regions.h"
#include "worksheet_fixture.h"

namespace {
std::vector<std::pair<int, int>> plotted;
void rec_plot(int y, int x, int) {
    plotted.push_back({y, x});
}
void rec_move(int, int) {}
void rec_put(int) {}
} // namespace

TEST_F(WorksheetTest, FrameOfAOneCellRegion) {
    DrawDevice saved = draw_device;
    draw_device = DrawDevice{rec_plot, rec_move, rec_put};
    plotted.clear();
    view_state.views[0].show_frames = 1;
    add(0, box_of(0, 0, 1, 1), 1);
    draw_regions_in(0, nullptr, DRAW_ALL);
    draw_device = saved;
    std::set<std::pair<int, int>> got(plotted.begin(), plotted.end());
    // Window 0's drawing area starts at screen row 1 (y 8).
    for (int i = 0; i < 8; i++) {
        EXPECT_TRUE(got.count({8, i}));
        EXPECT_TRUE(got.count({15, i}));
        EXPECT_TRUE(got.count({8 + i, 0}));
        EXPECT_TRUE(got.count({8 + i, 7}));
    }
    EXPECT_EQ(got.size(), 28u);
}
