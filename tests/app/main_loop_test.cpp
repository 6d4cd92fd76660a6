// The main loop: key translation, dispatch in free space and inside regions,
// the enter/leave protocol and its order, cut with its queued key.
#include "app_fixture.h"

// Several raw codes may share one command: 8 and -83 both give -61. Codes such as -99 and -118
// give -49, which a later test sees reported as an illegal command, while 13, 255 and -1000 come
// back unchanged.
TEST(KeyTranslation, Table) {
    struct Case {
        int raw, command;
    } cases[] = {
        {2, -60},    {8, -61},    {-83, -61},  {9, -78},    {-15, -79},  {18, -64},
        {24, -80},   {27, -65},   {127, -71},  {-59, -53},  {-60, -5},   {-61, -62},
        {-62, -63},  {-63, -68},  {-64, -56},  {-65, -50},  {-66, -51},  {-67, -77},
        {-68, -83},  {-71, -72},  {-72, -1},   {-73, -45},  {-75, -3},   {-77, -4},
        {-79, -73},  {-80, -2},   {-81, -46},  {-82, -66},  {-96, -81},  {-97, -82},
        {-100, -54}, {-103, -84}, {-115, -47}, {-116, -48}, {-117, -75}, {-119, -74},
        {-84, -49},  {-95, -49},  {-98, -49},  {-102, -49}, {-104, -49}, {-113, -49},
        {-118, -49}, {-132, -49}, {-30, 224},  {-48, 225},  {-34, 226},  {-25, 227},
        {-31, 229},  {-22, 230},  {-20, 231},  {-35, 232},  {-16, 233},  {-24, 234},
        {-32, 235},  {-23, 236},  {-33, 237},  {-18, 238},  {-49, 252},  {'a', 'a'},
        {-14, -85},  {-200, -86}, {13, 13},    {1, 1},      {255, 255},  {-1000, -1000},
        {-99, -49},  {-101, -49},
    };
    for (const Case &c : cases)
        EXPECT_EQ(translate_key(c.raw), c.command) << "raw " << c.raw;
}

TEST_F(AppTest, PendingKeysAreLastInFirstOutAndCappedAtEleven) {
    for (int i = 1; i <= 12; i++)
        push_command_key(100 + i);
    // The keys pushed are 101 to 112. The stack is full after 111, so 112 is dropped and 111 is
    // the first to come out.
    EXPECT_EQ(command_keys.pending_count, 11);
    EXPECT_EQ(get_command_key(), 111);
    EXPECT_EQ(get_command_key(), 110);
}

TEST_F(AppTest, BackspaceInFreeSpaceMovesLeft) {
    move_cursor(-1, 3, 7, MOVE_ABSOLUTE);
    key(-61);
    EXPECT_EQ(cursor_col(), 6);
    // Had -61 started an equation here, the recorder would hold at least its key 0.
    EXPECT_TRUE(RecordingKind::calls.empty());
}

TEST_F(AppTest, TypingInFreeSpaceCreatesAnEquationRegion) {
    move_cursor(-1, 2, 4, MOVE_ABSOLUTE);
    key('x');
    ASSERT_FALSE(document_empty(view_document(0)));
    const RegionCursor first = first_region(view_document(0));
    EXPECT_EQ(first.region->kind, KIND_EQN);
    EXPECT_EQ(first.box.top, 2);
    EXPECT_EQ(first.box.left, 4);
    ASSERT_GE(RecordingKind::calls.size(), 2u);
    EXPECT_EQ(RecordingKind::calls[0].key, 0);
    // The recorder notes its arguments before it makes the body, so the creating call shows NULL.
    // The body set during that call is what the typed key then arrives with.
    EXPECT_EQ(RecordingKind::calls[0].body, nullptr);
    EXPECT_EQ(RecordingKind::calls[1].key, 'x');
    EXPECT_NE(RecordingKind::calls[1].body, nullptr);
    // Inside the region a further key is passed, and Backspace arrives as -61.
    key(-61);
    EXPECT_EQ(RecordingKind::calls.back().key, -61);
}

TEST_F(AppTest, QuoteStartsATextRegionAndF9AnEquation) {
    key('"');
    EXPECT_EQ(view_document(0).first->kind, KIND_TXT);
    // The recorder sits in the EQN row only, so a text region leaves no trace in it. Down then
    // takes the cursor out of the text, so that -77 starts an equation instead of going to the
    // text region.
    EXPECT_TRUE(RecordingKind::calls.empty());
    key(-2);
    key(-77);
    EXPECT_EQ(RecordingKind::calls.back().key, -77);
}

TEST_F(AppTest, MovingBetweenAdjacentRegionsLeavesThenEnters) {
    Box a{1, 1, 1, 1}, b{1, 2, 1, 2};
    create_region(view_document(0), &a, KIND_EQN, nullptr);
    create_region(view_document(0), &b, KIND_EQN, nullptr);
    move_cursor(-1, 1, 1, MOVE_ABSOLUTE);
    // SetUp cleared this flag and move_cursor runs no loop cycle. Setting it makes the next cycle
    // refresh with the cursor in the first region, and the calls that causes are cleared before
    // the move under test.
    main_state.refresh_pending = 1;
    key(-64); // redraw: a refresh with the cursor in the first region
    RecordingKind::calls.clear();
    key(-4); // Right, into the second region
    ASSERT_EQ(RecordingKind::calls.size(), 2u);
    // Key 1 tells a region that the cursor has left it and key 0 that the cursor has come in. The
    // old region must hear its 1 before the new one hears its 0.
    EXPECT_EQ(RecordingKind::calls[0].key, 1);
    EXPECT_EQ(RecordingKind::calls[1].key, 0);
    key(-4); // Right, into free space
    EXPECT_EQ(RecordingKind::calls.back().key, 1);
}

TEST_F(AppTest, TabStops) {
    // Stops lie ten columns apart. A cursor already on a stop goes on to the next, so 10 gives 20
    // just as 19 does, and going back from column 0 stays there.
    struct Case {
        int from, key, to;
    } cases[] = {{5, -47, 0},   {0, -47, 0},   {10, -48, 20},
                 {19, -48, 20}, {25, -79, 20}, {25, -78, 30}};
    for (const Case &c : cases) {
        move_cursor(-1, 0, c.from, MOVE_ABSOLUTE);
        key(c.key);
        EXPECT_EQ(cursor_col(), c.to) << "from " << c.from << " key " << c.key;
    }
}

TEST_F(AppTest, ArrowsAtTheEdges) {
    key(-1);
    key(-3);
    EXPECT_EQ(cursor_row(), 0);
    EXPECT_EQ(cursor_col(), 0);
    // The window shows page rows 0..23; Down on the last one scrolls the page.
    move_cursor(-1, 23, 0, MOVE_ABSOLUTE);
    key(-2);
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(view_top(), 1);
    // Screen row 0 is the status line, so page row 24 with the view's top at 1 lands on screen row
    // 24 - 1 + 1 = 24.
    EXPECT_EQ(gr_cursor_row(), 24); // still on the last screen row
}

TEST_F(AppTest, EnterInFreeSpaceGoesToTheNextLine) {
    move_cursor(-1, 4, 33, MOVE_ABSOLUTE);
    key(13);
    EXPECT_EQ(cursor_row(), 5);
    EXPECT_EQ(cursor_col(), 0);
}

TEST_F(AppTest, EnterInAnEquationGoesTwoRowsBelowIt) {
    Box a{2, 6, 3, 12};
    create_region(view_document(0), &a, KIND_EQN, nullptr);
    move_cursor(-1, 3, 9, MOVE_ABSOLUTE);
    main_state.refresh_pending = 1;
    key(-64);
    key(13);
    // The box ends at row 3, so the cursor lands on 3 + 2 = 5. The column is the box's left edge,
    // 6, not the cursor's old column 9 or the 0 of free space.
    EXPECT_EQ(cursor_row(), 5);
    EXPECT_EQ(cursor_col(), 6);
}

TEST_F(AppTest, CutSendsRemovedQueuesSeventeenAndNoLeave) {
    move_cursor(-1, 3, 3, MOVE_ABSOLUTE);
    key('a');
    // Call 0 was recorded with a NULL body, so the region's real body is first seen in call 1.
    void *first_body = RecordingKind::calls[1].body;
    RecordingKind::calls.clear();
    key(-62);
    // Key 3 to the old region; then the queued 17 in free space makes a new
    // equation that receives 0 and 17; the cut region never hears key 1.
    ASSERT_GE(RecordingKind::calls.size(), 1u);
    EXPECT_EQ(RecordingKind::calls[0].key, 3);
    EXPECT_EQ(RecordingKind::calls[0].body, first_body);
    EXPECT_NE(region_state.cut_buffer, nullptr);
    // The cycle that cuts only queues the 17. This one pushes no key of its own and takes the 17
    // from the pending keys.
    main_loop_cycle();
    std::vector<int> expected{3, 0, 17};
    EXPECT_EQ(keys_seen(), expected);
}

TEST_F(AppTest, IllegalCommandShowsOnTheStatusLine) {
    key(-49);
    EXPECT_EQ(screen_row(0).substr(20, 15), "Illegal command");
}

TEST_F(AppTest, InsertAndDeleteLineMoveRegionsBelow) {
    Box a{1, 0, 1, 0}, b{5, 3, 5, 3};
    create_region(view_document(0), &a, KIND_EQN, nullptr);
    create_region(view_document(0), &b, KIND_EQN, nullptr);
    move_cursor(-1, 3, 0, MOVE_ABSOLUTE);
    key(-83);
    // The line goes in at cursor row 3, so the region at row 5 moves to 6 and the one at row 1,
    // above the cursor, stays.
    EXPECT_EQ(view_document(0).last_box.top, 6);
    EXPECT_EQ(view_document(0).first_box.top, 1);
    key(-84);
    EXPECT_EQ(view_document(0).last_box.top, 5);
}
