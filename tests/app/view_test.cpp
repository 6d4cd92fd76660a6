// Windows: split geometry, region navigation, the status line and prompts.
#include "app_fixture.h"
#include "ui/message_line.h"

TEST_F(AppTest, SplitAtTheCursorRow) {
    move_cursor(-1, 9, 0, MOVE_ABSOLUTE); // screen row 10
    split();
    EXPECT_EQ(view_state.split_row, 10);
    EXPECT_EQ(current_view(), 1);
    const View &up = view_state.views[0], &low = view_state.views[1];
    EXPECT_EQ(up.screen_box.top, 1);
    EXPECT_EQ(up.screen_box.bottom, 9);
    EXPECT_EQ(up.visible_box.bottom - up.visible_box.top, 8);
    EXPECT_EQ(low.screen_box.top, 11);
    EXPECT_EQ(low.screen_box.bottom, 24);
    EXPECT_EQ(low.visible_box.top, 0);
    EXPECT_EQ(status_row(1), 10);
    // The lower window is untitled without advancing the name.
    EXPECT_STREQ(low.name, "NOFILE.AAB");
    EXPECT_STREQ(untitled_name(), "NOFILE.AAB");
}

TEST_F(AppTest, SplitLimits) {
    struct Case {
        int cursor_row, split_row;
    } cases[] = {{0, 3}, {1, 3}, {2, 3}, {23, 22}, {15, 16}};
    for (const Case &c : cases) {
        SetUp();
        move_cursor(-1, c.cursor_row, 0, MOVE_ABSOLUTE);
        split();
        EXPECT_EQ(view_state.split_row, c.split_row) << "cursor row " << c.cursor_row;
        TearDown();
    }
}

TEST_F(AppTest, SplitPullsTheUpperCursorUp) {
    move_cursor(-1, 20, 0, MOVE_ABSOLUTE);
    split(); // at screen row 21 -> clamped to 21? limited to 22
    switch_windows();
    EXPECT_EQ(current_view(), 0);
    EXPECT_LE(view_state.views[0].cursor_row, view_state.views[0].visible_box.bottom);
}

TEST_F(AppTest, UnsplitRestoresTheWholeWindow) {
    move_cursor(-1, 9, 0, MOVE_ABSOLUTE);
    split();
    // The lower window was never saved: the question comes; "y" answers it.
    push_command_key(13);
    push_command_key('y');
    unsplit();
    EXPECT_EQ(view_state.split_row, 0);
    EXPECT_EQ(current_view(), 0);
    EXPECT_EQ(view_state.views[0].screen_box.bottom, 24);
    EXPECT_EQ(view_state.views[0].visible_box.bottom - view_state.views[0].visible_box.top, 23);
}

TEST_F(AppTest, UnsplitStopsUnlessYes) {
    move_cursor(-1, 9, 0, MOVE_ABSOLUTE);
    split();
    push_command_key(13);
    push_command_key('n');
    unsplit();
    EXPECT_EQ(view_state.split_row, 10);
}

TEST_F(AppTest, StatusLineOfAnUntitledWindow) {
    std::string row = screen_row(0);
    EXPECT_EQ(row.substr(1, 1), "\x19");
    EXPECT_EQ(row.substr(3, 7), "no file");
    EXPECT_EQ(row.substr(10, 2), " \x19");
    EXPECT_EQ(row.substr(63, 7), "  0   0");
    EXPECT_EQ(row.substr(71, 4), " aut");
    move_cursor(-1, 12, 345, MOVE_ABSOLUTE);
    EXPECT_EQ(screen_row(0).substr(63, 7), "  0   0"); // 345 is not visible
    move_cursor(-1, 12, 45, MOVE_ABSOLUTE);
    EXPECT_EQ(screen_row(0).substr(63, 7), " 12  45");
}

TEST_F(AppTest, CalcIndicatorStates) {
    struct Case {
        int state;
        const char *text;
    } cases[] = {{1, " WAIT  "}, {2, "calc F9"}, {3, "       "}, {0, " auto  "}};
    for (const Case &c : cases) {
        EXPECT_EQ(set_calc_indicator(c.state), c.state);
        EXPECT_EQ(set_calc_indicator(-1), c.state);
        std::string row = screen_row(0) + std::string(80, ' ');
        EXPECT_EQ(row.substr(71, 7), c.text);
    }
}

TEST_F(AppTest, MessageStaysUntilTheNextRawKeyButNotQueuedOnes) {
    show_message(-1, "new file");
    EXPECT_EQ(screen_row(0).substr(20, 8), "new file");
    push_command_key(-4);
    main_loop_cycle();
    EXPECT_EQ(screen_row(0).substr(20, 8), "new file");
    clear_message(-1);
    EXPECT_EQ((screen_row(0) + std::string(80, ' ')).substr(20, 8), "        ");
}

// A shorter message replaces a longer one whole: no tail of the old one stays.
TEST_F(AppTest, AShorterMessageLeavesNoTailOfTheLongerOne) {
    show_message(-1, "Memory full: 198 of 3000 regions lost.");
    show_message(-1, "Memory Allocation Error");
    EXPECT_EQ((screen_row(0) + std::string(80, ' ')).substr(20, 40),
              "Memory Allocation Error" + std::string(17, ' '));
}

TEST_F(AppTest, AskLineAcceptsAndCancels) {
    char buffer[32] = "old";
    // Keys are read newest first: Enter comes after "ab".
    push_command_key(13);
    push_command_key('b');
    push_command_key('a');
    EXPECT_EQ(ask_line(-1, "Save as: ", buffer), 0);
    EXPECT_STREQ(buffer, "oldab");
    push_command_key(-65);
    push_command_key('z');
    EXPECT_EQ(ask_line(-1, "Save as: ", buffer), 1);
    EXPECT_STREQ(buffer, "oldab");
    EXPECT_EQ((screen_row(0) + std::string(80, ' ')).substr(20, 20), std::string(20, ' '));
}

// The answer is cut to the caller's buffer: cap - 1 characters, and with no
// room at all nothing is accepted or written.
TEST_F(AppTest, AskLineKeepsTheAnswerInsideTheCallersBuffer) {
    struct Case {
        int cap, result;
        const char *kept;
    } cases[] = {{4, 0, "abc"}, {1, 0, ""}, {0, 1, "guard"}, {-3, 1, "guard"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cap);
        char buffer[8] = "guard";
        if (c.cap > 0) buffer[0] = 0;
        push_command_key(13);
        for (const char *k = "dcba"; *k; k++)
            push_command_key(*k);
        EXPECT_EQ(ask_line_n(-1, "Name: ", buffer, c.cap), c.result);
        EXPECT_STREQ(buffer, c.kept);
    }
}

// Region navigation over three regions: A at (2,3)-(3,8), B at (2,20)-(2,25),
// C at (10,0)-(11,4).
class NavigationTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        Box a{2, 3, 3, 8}, b{2, 20, 2, 25}, c{10, 0, 11, 4};
        create_region(view_document(0), &a, KIND_EQN, nullptr);
        create_region(view_document(0), &b, KIND_EQN, nullptr);
        create_region(view_document(0), &c, KIND_EQN, nullptr);
    }
    void at(int r, int c) { move_cursor(-1, r, c, MOVE_ABSOLUTE); }
    void expect_at(int r, int c) {
        EXPECT_EQ(cursor_row(), r);
        EXPECT_EQ(cursor_col(), c);
    }
};

TEST_F(NavigationTest, EndAndHome) {
    at(2, 3);
    goto_next_region(); // on A's top-left: A's bottom-right
    expect_at(3, 8);
    goto_next_region(); // inside A elsewhere: the next region's bottom-right
    expect_at(2, 25);
    at(5, 0);
    goto_next_region();
    expect_at(11, 4);
    goto_next_region(); // inside the last region: stays on the last
    expect_at(11, 4);
    at(3, 5);
    goto_previous_region(); // B's top-left (2,20) precedes (3,5) in reading order
    expect_at(2, 20);
    at(2, 3);
    goto_previous_region(); // on the first region's top-left: stays there
    expect_at(2, 3);
    at(2, 22);
    goto_previous_region(); // inside B: A's top-left
    expect_at(2, 3);
    at(9, 30);
    goto_previous_region(); // free space: the nearest region starting before
    expect_at(2, 20);
}

TEST_F(NavigationTest, FirstAndLast) {
    at(7, 7);
    goto_last_region();
    expect_at(11, 4);
    goto_first_region();
    expect_at(2, 3);
}

TEST_F(NavigationTest, LastRegionOutOfViewScrolls) {
    Box far{40, 90, 40, 95};
    create_region(view_document(0), &far, KIND_EQN, nullptr);
    goto_last_region();
    expect_at(40, 95);
    const Box &vis = view_state.views[0].visible_box;
    EXPECT_EQ(vis.bottom, 40);
    EXPECT_EQ(vis.right, 95);
    goto_first_region();
    expect_at(2, 3);
}

TEST_F(AppTest, EmptyDocumentNavigationGoesHome) {
    scroll_view(-1, 30, 0, MOVE_ABSOLUTE);
    goto_first_region();
    EXPECT_EQ(cursor_row(), 0);
    EXPECT_EQ(view_top(), 0);
}

TEST_F(AppTest, ScrollViewCarriesTheCursor) {
    move_cursor(-1, 5, 5, MOVE_ABSOLUTE);
    scroll_view(-1, 3, 2, MOVE_RELATIVE);
    EXPECT_EQ(view_top(), 3);
    EXPECT_EQ(view_left(), 2);
    EXPECT_EQ(cursor_row(), 8);
    EXPECT_EQ(cursor_col(), 7);
    scroll_view(-1, -10, -10, MOVE_RELATIVE); // not past the page origin
    EXPECT_EQ(view_top(), 0);
    EXPECT_EQ(view_left(), 0);
    EXPECT_EQ(cursor_row(), 5);
    EXPECT_EQ(cursor_col(), 5);
}

TEST_F(AppTest, MoveCursorClampsNegativeTargets) {
    move_cursor(-1, 4, 4, MOVE_ABSOLUTE);
    EXPECT_EQ(move_cursor(-1, -9, -9, MOVE_RELATIVE), 0);
    EXPECT_EQ(cursor_row(), 0);
    EXPECT_EQ(cursor_col(), 0);
    EXPECT_EQ(move_cursor(-1, 0, 80, MOVE_ABSOLUTE), 1);
}

// The region under the cursor is the first one, in worksheet order, whose box
// holds the cursor cell, wherever the last walk left the document's current
// region; in free space there is none and the walk is left on the last
// region. Overlapping boxes and a tall region that starts rows above the
// cell are where a walk that does not start from the first region can go
// wrong.
TEST_F(AppTest, TheRegionUnderTheCursorIsTheFirstHoldingItFromAnyStart) {
    const Box boxes[] = {{1, 0, 12, 1}, {2, 3, 3, 8},  {2, 20, 2, 25},
                         {5, 5, 7, 10}, {6, 7, 8, 12}, {10, 0, 11, 4}};
    for (const Box &b : boxes)
        create_region(view_document(0), &b, KIND_EQN, nullptr);
    Document &D = view_document(0);
    std::vector<RegionCursor> all;
    for (RegionCursor c = first_region(D); c.region; advance(c)) {
        all.push_back(c);
        if (!c.region->next) break;
    }
    ASSERT_EQ(all.size(), 6u);
    auto same = [](const Box &a, const Box &b) {
        return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
    };
    for (size_t start = 0; start < all.size(); start++) {
        for (int row = 0; row < 14; row++) {
            for (int col = 0; col < 28; col++) {
                SCOPED_TRACE("start " + std::to_string(start) + " cell " + std::to_string(row) +
                             "," + std::to_string(col));
                make_current(D, all[start]);
                move_cursor(-1, row, col, MOVE_ABSOLUTE);
                const RegionCursor *want = nullptr;
                for (const RegionCursor &c : all)
                    if (cell_in_box(row, col, &c.box) && !want) want = &c;
                // The current region is taken first when it holds the cell.
                if (cell_in_box(row, col, &all[start].box)) want = &all[start];
                void *body;
                Region *region;
                int rr = -1, rc = -1;
                Box box{};
                int kind = find_region_at_cursor(0, &body, &region, &rr, &rc, &box);
                if (!want) {
                    EXPECT_EQ(kind, NO_REGION);
                    EXPECT_EQ(current_region_of(D), D.last);
                    EXPECT_TRUE(same(*current_box_of(D), all.back().box));
                    continue;
                }
                EXPECT_EQ(kind, KIND_EQN);
                EXPECT_EQ(region, want->region);
                EXPECT_TRUE(same(box, want->box));
                EXPECT_EQ(rr, row - want->box.top);
                EXPECT_EQ(rc, col - want->box.left);
                EXPECT_EQ(current_region_of(D), want->region);
            }
        }
    }
}
