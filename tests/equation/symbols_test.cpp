// The symbols drawn with lines: summation sign, radical, brackets and bars,
// and the error frame with its connectors, at the 8 x 8 cells of EGA and CGA
// and the 9 x 14 cells of Hercules.
#include "draw_fixture.h"

#include <algorithm>
#include <set>

namespace {

using Line = std::tuple<int, int, int, int>;

std::vector<Line> sorted_lines(const EquationControlBlock *b) {
    std::vector<Line> out;
    for (const ItemView &v : lines_of(b))
        out.push_back({v.y0, v.x0, v.y1, v.x1});
    std::sort(out.begin(), out.end());
    return out;
}
std::vector<Line> sorted(std::vector<Line> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

class SymbolsTest : public DrawTest {
  protected:
    EquationControlBlock *listed(ExprNode *expr) {
        EquationControlBlock *b = eq(expr);
        lay(b);
        build_display(b, b->root, EDIT_FORM);
        return b;
    }
};

// The sigma: bars with end strokes a third of a cell long and two diagonals
// meeting half-way down. 8 x 8 cells give slope 1/2 (16 across, 8 down),
// 9 x 14 cells slope 1 (14 and 14).
TEST_F(SymbolsTest, SummationSignAtBothCellSizes) {
    struct Case {
        int adapter;
        std::vector<Line> lines;
    } cases[] = {
        {ADAPTER_EGA,
         {{4, 0, 4, 32},
          {4, 32, 6, 32},
          {20, 0, 20, 32},
          {20, 32, 18, 32},
          {4, 0, 12, 16},
          {20, 0, 12, 16}}},
        {ADAPTER_HERCULES,
         {{7, 0, 7, 28},
          {7, 28, 11, 28},
          {35, 0, 35, 28},
          {35, 28, 31, 28},
          {7, 0, 21, 14},
          {35, 0, 21, 14}}},
    };
    for (const Case &c : cases) {
        use_adapter(c.adapter);
        EquationControlBlock *b = listed(op(NK_SUM, leaf("i"), leaf("x")));
        EXPECT_EQ(sorted_lines(b), sorted(c.lines)) << c.adapter;
    }
}

// A sigma moved right by a long range variable is drawn where it moved, and
// its diagonals reach the screen pixel by pixel through the viewport.
TEST_F(SymbolsTest, SummationSignFollowsItsCellAndReachesTheScreen) {
    EquationControlBlock *b = eq(op(NK_SUM, leaf("abcdefgh"), leaf("x")));
    show(b);
    ExprNode *s = b->root->right_kid;
    ASSERT_EQ(s->anchor[ANCHOR_CURSOR_COL], 1);
    std::set<std::pair<int, int>> pixels;
    for (const DeviceLog::Dot &d : device_log.dots)
        pixels.insert({d.y, d.x});
    for (auto p : {std::make_pair(4, 8), std::make_pair(4, 40), std::make_pair(12, 24),
                   std::make_pair(20, 8), std::make_pair(8, 16), std::make_pair(16, 16)})
        EXPECT_TRUE(pixels.count(p)) << p.first << "," << p.second;
    EXPECT_FALSE(pixels.count({12, 8})); // the left side is open
}

// Cells higher than twice their width: the diagonals still meet half-way
// down and the sign stays within its five columns.
TEST_F(SymbolsTest, SummationSignInTallCells) {
    gr_set_cell_size(20, 6);
    EquationControlBlock *b = listed(op(NK_SUM, leaf("i"), leaf("x")));
    // y0 = 10, y1 = 50, x0 = 0, five columns end at x 24: slope 40/24 rounds
    // to 2, so the diagonals go 20 down and 10 across.
    std::vector<Line> expected{{10, 0, 10, 20},  {10, 20, 16, 20}, {50, 0, 50, 20},
                               {50, 20, 44, 20}, {10, 0, 30, 10},  {50, 0, 30, 10}};
    EXPECT_EQ(sorted_lines(b), sorted(expected));
}

TEST_F(SymbolsTest, RadicalAtBothCellSizes) {
    struct Case {
        int adapter;
        std::vector<Line> lines;
    } cases[] = {
        // sqrt(x): box rows 0..1, columns 0..1.
        {ADAPTER_EGA, {{4, 4, 15, 4}, {4, 4, 4, 15}, {15, 4, 11, 0}}},
        {ADAPTER_HERCULES, {{7, 4, 27, 4}, {7, 4, 7, 17}, {27, 4, 20, 0}}},
    };
    for (const Case &c : cases) {
        use_adapter(c.adapter);
        EquationControlBlock *b = listed(pre(NK_SQRT, leaf("x")));
        EXPECT_EQ(sorted_lines(b), sorted(c.lines)) << c.adapter;
    }
}

// One-row parentheses are characters; over a fraction they are brackets of
// lines; an open group shows only its left side; absolute-value bars are
// always lines.
TEST_F(SymbolsTest, BracketsAndBars) {
    struct Case {
        int adapter;
        uint16_t word;
        bool tall; // around a fraction a/b rather than the name ab
        std::vector<std::string> texts;
        std::vector<Line> lines;
    } cases[] = {
        {ADAPTER_EGA, PAREN_CLOSED_WORD, false, {"(", ")"}, {}},
        {ADAPTER_EGA, PAREN_OPEN_WORD, false, {"("}, {}},
        {ADAPTER_EGA, NK_OPEN_PAREN, false, {"("}, {}},
        // (a/b): box rows 0..2, columns 0..2; the fraction bar is a line too.
        {ADAPTER_EGA,
         PAREN_CLOSED_WORD,
         true,
         {},
         {{0, 4, 0, 8},
          {0, 4, 23, 4},
          {23, 4, 23, 8},
          {0, 20, 0, 16},
          {0, 20, 23, 20},
          {23, 20, 23, 16},
          {11, 9, 11, 15}}},
        {ADAPTER_EGA,
         PAREN_OPEN_WORD,
         true,
         {},
         {{0, 4, 0, 8}, {0, 4, 23, 4}, {23, 4, 23, 8}, {11, 9, 11, 15}}},
        {ADAPTER_HERCULES,
         PAREN_CLOSED_WORD,
         true,
         {},
         {{0, 4, 0, 8},
          {0, 4, 41, 4},
          {41, 4, 41, 8},
          {0, 22, 0, 18},
          {0, 22, 41, 22},
          {41, 22, 41, 18},
          {20, 10, 20, 17}}},
        // |ab|: columns 0..3.
        {ADAPTER_EGA, NK_ABS, false, {}, {{0, 4, 7, 4}, {0, 28, 7, 28}}},
        {ADAPTER_HERCULES, NK_ABS, false, {}, {{0, 4, 13, 4}, {0, 31, 13, 31}}},
    };
    for (const Case &c : cases) {
        use_adapter(c.adapter);
        ExprNode *inside = c.tall ? op(NK_DIVIDE, leaf("a"), leaf("b")) : leaf("ab");
        EquationControlBlock *b = listed(pre(c.word, inside));
        std::vector<std::string> texts;
        for (const ItemView &v : texts_of(b))
            if (v.text == "(" || v.text == ")") texts.push_back(v.text);
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, c.texts) << std::hex << c.word << " " << c.tall;
        EXPECT_EQ(sorted_lines(b), sorted(c.lines)) << std::hex << c.word << " " << c.tall;
    }
    // The characters stand in the group's outer columns.
    EquationControlBlock *b = listed(pre(PAREN_CLOSED_WORD, leaf("abc")));
    std::vector<ItemView> texts = texts_of(b);
    EXPECT_NE(std::find(texts.begin(), texts.end(), ItemView{SHAPE_TEXT, 0, 4, 0, 0, 15, ")"}),
              texts.end());
}

// An error message framed in colour 4 with its text in colour 12, and a
// connector from the frame up to just under the node in error.
TEST_F(SymbolsTest, ErrorFrameAndConnector) {
    ExprNode *x = leaf("x");
    EquationControlBlock *b = listed(annotation(NK_ERROR, " undefined ", x, x));
    // Message row 2, 11 characters: frame x 0..88, y 16-2 .. 24+2.
    std::vector<Line> expected{
        {14, 0, 14, 88}, {14, 88, 26, 88}, {26, 88, 26, 0}, {26, 0, 14, 0}, {14, 4, 8, 4}};
    EXPECT_EQ(sorted_lines(b), sorted(expected));
    for (const ItemView &v : lines_of(b))
        EXPECT_EQ(v.colour, 4);
    std::vector<ItemView> texts = texts_of(b);
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), ItemView{SHAPE_TEXT, 2, 0, 0, 0, 12, " undefined "}),
        texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), ItemView{SHAPE_TEXT, 0, 0, 0, 0, 15, "x"}),
              texts.end());
    EXPECT_EQ(display_state.colour, 15);

    // Drawn, the frame's pixels arrive in colour 1 (the ink is the item's).
    device_log.clear();
    erase_stale(b, 1);
    draw_new(b);
    EXPECT_EQ(graphics_state.ink, 15);
    ASSERT_FALSE(device_log.dots.empty());
}

// Two annotations with the same message: one frame, one message, and a
// connector from each node in error.
TEST_F(SymbolsTest, RepeatedMessageSharesOneFrame) {
    ExprNode *a = leaf("a"), *c = leaf("c");
    ExprNode *sum = op(NK_ADD, a, c);
    ExprNode *first = annotation(NK_ERROR, " undefined ", sum, a);
    EquationControlBlock *b = listed(annotation(NK_ERROR_DUP, " undefined ", first, c));
    std::vector<Line> expected{{14, 0, 14, 88}, {14, 88, 26, 88}, {26, 88, 26, 0},
                               {26, 0, 14, 0},  {14, 4, 8, 4},    {14, 36, 8, 36}};
    EXPECT_EQ(sorted_lines(b), sorted(expected));
    int messages = 0;
    for (const ItemView &v : texts_of(b))
        messages += v.text == " undefined ";
    EXPECT_EQ(messages, 1);
}

// A connector whose column falls outside the frame meets the frame's side at
// mid height; a message of its own under another gets its own frame.
TEST_F(SymbolsTest, ConnectorOutsideTheFrameMeetsItsSide) {
    ExprNode *name = leaf("bcd");
    ExprNode *sum = op(NK_ADD, leaf("a"), name); // bcd starts at column 4
    EquationControlBlock *b = listed(annotation(NK_ERROR, " x ", sum, name));
    // Message " x " on row 2: frame x 0..24, y 14..26, mid height 20; the
    // connector runs at x 36 from y 20 up to 8, then left to the frame.
    std::vector<Line> expected{{14, 0, 14, 24}, {14, 24, 26, 24}, {26, 24, 26, 0},
                               {26, 0, 14, 0},  {20, 36, 8, 36},  {20, 36, 20, 24}};
    EXPECT_EQ(sorted_lines(b), sorted(expected));

    // The same at Hercules cells: W 9, H 14, quarter cell 3.
    use_adapter(ADAPTER_HERCULES);
    name = leaf("bcd");
    sum = op(NK_ADD, leaf("a"), name);
    b = listed(annotation(NK_ERROR, " x ", sum, name));
    // frame x 0..27, y 28-3 .. 42+3; connector x 36+4 from mid height 35.
    std::vector<Line> herc{{25, 0, 25, 27}, {25, 27, 45, 27}, {45, 27, 45, 0},
                           {45, 0, 25, 0},  {35, 40, 14, 40}, {35, 40, 35, 27}};
    EXPECT_EQ(sorted_lines(b), sorted(herc));
}

TEST_F(SymbolsTest, TwoDifferentMessagesGetTwoFrames) {
    ExprNode *a = leaf("a"), *c = leaf("c");
    ExprNode *first = annotation(NK_ERROR, " one ", op(NK_ADD, a, c), a);
    EquationControlBlock *b = listed(annotation(NK_ERROR, " two ", first, c));
    // Message rows 2 and 4: frame tops at y 14 and 30.
    std::set<int> frame_tops;
    for (const ItemView &v : lines_of(b))
        if (v.y0 == v.y1 && v.x0 == 0) frame_tops.insert(v.y0);
    EXPECT_EQ(frame_tops, (std::set<int>{14, 30}));
    int messages = 0;
    for (const ItemView &v : texts_of(b))
        messages += v.colour == 12 && (v.text == " one " || v.text == " two ");
    EXPECT_EQ(messages, 2);
}

// Messages in turn, " one " " two " " one " " two " from the lowest up: each
// message is framed once, under the lowest annotation that carries it, and
// every node in error gets its connector to that frame (frames at y 14..26
// and 30..42; leaves a b c d at x 4, 36, 68, 100, the last two outside the
// 40-pixel frames, so they meet the side at mid height).
TEST_F(SymbolsTest, InterleavedMessagesEachJoinTheirLowestFrame) {
    ExprNode *a = leaf("a"), *bb = leaf("b"), *c = leaf("c"), *d = leaf("d");
    ExprNode *sum = op(NK_ADD, op(NK_ADD, op(NK_ADD, a, bb), c), d);
    ExprNode *one = annotation(NK_ERROR, " one ", sum, a);
    ExprNode *two = annotation(NK_ERROR, " two ", one, bb);
    ExprNode *one_again = annotation(NK_ERROR_DUP, " one ", two, c);
    EquationControlBlock *b = listed(annotation(NK_ERROR_DUP, " two ", one_again, d));
    std::vector<Line> lines = sorted_lines(b);
    std::set<int> frame_tops;
    for (const Line &l : lines)
        if (std::get<0>(l) == std::get<2>(l) && std::get<1>(l) == 0)
            frame_tops.insert(std::get<0>(l));
    EXPECT_EQ(frame_tops, (std::set<int>{14, 30}));
    for (Line connector : {Line{14, 4, 8, 4}, Line{30, 36, 8, 36}, Line{20, 68, 8, 68},
                           Line{20, 68, 20, 40}, Line{36, 100, 8, 100}, Line{36, 100, 36, 40}})
        EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), connector))
            << std::get<0>(connector) << "," << std::get<1>(connector);
    int messages = 0;
    for (const ItemView &v : texts_of(b))
        messages += v.colour == 12 && (v.text == " one " || v.text == " two ");
    EXPECT_EQ(messages, 2);
}
