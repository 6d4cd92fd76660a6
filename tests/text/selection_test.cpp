// The selection with cut and paste, the width command, and the command words
// of text regions.
#include "text_fixture.h"
#include <ostream>

using namespace txtest;
using Lines = std::vector<std::string>;

TEST_F(TextTest, MarkingTheSameCellTwiceCancelsTheSelection) {
    region(3, 2, {"abc def", "ghi"}, 10);
    go(3, 4);
    key(-80); // Ctrl-X on the b
    EXPECT_TRUE(inverse(3, 4));
    EXPECT_STREQ(text_state.selection.text, "b");
    key(-80);
    EXPECT_FALSE(inverse(3, 4));
    key(-81); // nothing selected: cut does nothing
    EXPECT_EQ(lines(), Lines({"abc def", "ghi"}));
    EXPECT_TRUE(view_of(0)->saved);
}

TEST_F(TextTest, SelectionOverLinesHasASpaceForEachLineEnd) {
    region(3, 2, {"aaaa bbbb", "cccccccccc-", "dd ee"}, 10);
    go(3, 8); // the second b
    key(-80);
    go(5, 4); // the second d
    key(-80);
    // The b's, a space for the break, ten c's, a space for the line end
    // inside the word too, d d.
    EXPECT_STREQ(text_state.selection.text, "bbbb cccccccccc dd");
    EXPECT_TRUE(inverse(4, 5));
    EXPECT_FALSE(inverse(3, 7));
    go(10, 0); // leaving shows it normally
    EXPECT_FALSE(inverse(4, 5));
}

TEST_F(TextTest, CutRemovesExactlyTheSelectionAndPasteBringsItBack) {
    region(3, 2, {"aaaa bbbb", "cc dd ee", "ff"}, 10);
    go(3, 9); // the second b
    key(-80);
    go(4, 6); // the first d
    key(-80);
    key(-81); // Ctrl-F3
    // "bb cc d" is gone; what is left of both lines joins and wraps again.
    EXPECT_EQ(lines(), Lines({"aaaa bd ee", "ff"}));
    EXPECT_EQ(cursor_row(), 3);
    EXPECT_EQ(cursor_col(), 8); // on the b before the cut
    EXPECT_STREQ(text_state.selection.text, "bbb cc d");
    EXPECT_FALSE(view_of(0)->saved);
    key(-82); // Ctrl-F4: paste after the b under the cursor
    EXPECT_EQ(lines(), Lines({"aaaa bbbb", "cc dd ee", "ff"}));
    key(-81); // the selection went with the cut: nothing more to cut
    EXPECT_EQ(lines(), Lines({"aaaa bbbb", "cc dd ee", "ff"}));
}

TEST_F(TextTest, CutOverALineEndInsideAWordTakesOnlyTheSelectedCharacters) {
    struct Case {
        const char *name;
        Lines before;
        int end_row, end_col; // page cell of the selection's end
        const char *selected;
        Lines after;
    } cases[] = {
        // i to k across the break of abcdefghij-kl: l stays where it was.
        {"one break", {"abcdefghij-", "kl"}, 4, 3, "ij k", {"abcdefgh-", "l"}},
        {"two breaks",
         {"abcdefghij-", "klmnopqrst-", "uv"},
         5,
         3,
         "ij klmnopqrst u",
         {"abcdefgh-", "v"}},
        // The rest of the last row still pulls up what follows, as deleting does.
        {"rest pulls", {"abcdefghij-", "klm no", "pq"}, 4, 3, "ij k", {"abcdefgh-", "lm no pq"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        regions_reset();
        text_reset();
        region(3, 2, c.before, 10);
        go(3, 11); // the i
        key(-80);
        go(c.end_row, c.end_col);
        key(-80);
        EXPECT_STREQ(text_state.selection.text, c.selected);
        key(-81);
        EXPECT_EQ(lines(), c.after);
        EXPECT_EQ(cursor_row(), 3);
        EXPECT_EQ(cursor_col(), 10); // on the h before the cut
        EXPECT_EQ(screen(3), "  \"abcdefgh  -");
        // What was cut pastes with a space for every line end it crossed.
        go(12, 0);
        type("\"x");
        key(-82);
        Region *r = view_document(0).last;
        EXPECT_EQ(lines_of(static_cast<TextBody *>(r->body)),
                  Lines({std::string("x") + c.selected}));
    }
}

TEST_F(TextTest, CommandWordsReachTheRegionUnderTheCursor) {
    region(3, 2, {"one two^", "three"}, 10);
    go(3, 3);
    command("mar"); // mark the o
    go(3, 5);
    command("mark");
    EXPECT_STREQ(text_state.selection.text, "one");
    command("textc");
    EXPECT_EQ(lines(), Lines({" two^", "three"}));
    go(4, 7);
    command("textp");
    EXPECT_EQ(lines(), Lines({" two^", "threeone"}));
}

TEST_F(TextTest, PasteGoesIntoAnotherRegionAndAcrossParagraphs) {
    region(3, 2, {"ab^", "cd"}, 10);
    go(3, 3);
    key(-80);
    go(4, 3);
    key(-80); // a b mark, a space for the line end, c d
    go(10, 0);
    type("\"xy");
    key(-82);
    // A one-line region has no paragraphs: the mark is left out.
    Region *r = view_document(0).last;
    EXPECT_EQ(lines_of(static_cast<TextBody *>(r->body)), Lines({"xyab c"}));
    EXPECT_EQ(view_document(0).last_box.right - view_document(0).last_box.left + 1, 8);
    // Into a wrapped region the mark ends a paragraph there.
    region(12, 0, {"12345", "6"}, 10);
    go(12, 3);
    key(-82);
    EXPECT_EQ(lines_of(static_cast<TextBody *>(view_document(0).last->body)),
              Lines({"123ab^", "c45 6"}));
}

TEST_F(TextTest, FreedBodyNoLongerOwnsTheSelection) {
    go(0, 0);
    type("\"abc");
    key(-3);
    key(-80);
    ASSERT_EQ(text_state.selection.owner, first_body());
    key(-62); // F3: into the cut buffer
    key(-62); // F3 in free space: gone
    EXPECT_EQ(text_state.selection.owner, nullptr);
    go(2, 0);
    type("\"q");
    key(-82); // the text is still there to paste
    EXPECT_EQ(lines(), Lines({"qb"}));
    EXPECT_FALSE(inverse(2, 1));
}

TEST_F(TextTest, TextCommandsOutsideATextRegionDoNothing) {
    go(5, 5);
    command("width", "20");
    command("textpaste");
    EXPECT_TRUE(document_empty(view_document(0)));
    EXPECT_EQ(memory_in_use(), baseline);
}

TEST_F(TextTest, PastedRegionCopiesAreIndependent) {
    region(3, 2, {"ab", "cd"}, 10);
    go(3, 2);
    key(-62); // F3 on the region
    go(6, 0);
    key(-63); // F4
    go(9, 0);
    key(-63);
    Region *a = view_document(0).first, *b = a->next;
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->body, b->body);
    go(9, 2);
    type("x");
    EXPECT_EQ(lines_of(static_cast<TextBody *>(a->body)), Lines({"ab", "cd"}));
    EXPECT_EQ(lines_of(static_cast<TextBody *>(b->body)), Lines({"abx", "cd"}));
}

struct WidthCase {
    const char *name;
    Lines before;
    int width;
    const char *answer;
    Lines after;
    int new_width;
};
// Tests are named by their case in the test list.
void PrintTo(const WidthCase &c, std::ostream *os) {
    *os << c.name;
}

class WidthTable : public TextTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(WidthTable, Rewraps) {
    const WidthCase &c = GetParam();
    region(3, 2, c.before, c.width);
    go(3, 3);
    answers().clear();
    command("width", c.answer);
    EXPECT_EQ(lines(), c.after);
    EXPECT_EQ(first_body()->border_col, c.new_width + 1);
    Box b = first_box();
    EXPECT_EQ(b.bottom - b.top + 1, static_cast<int>(c.after.size()));
    EXPECT_EQ(b.right - b.left, c.new_width + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WidthTable,
    ::testing::Values(
        WidthCase{"ZeroChangesNothing", {"aa bb", "cc"}, 10, "0", {"aa bb", "cc"}, 10},
        WidthCase{"ThePresentWidthChangesNothing", {"aa bb", "cc"}, 10, "10", {"aa bb", "cc"}, 10},
        WidthCase{"DigitThenLetterCountsAsTens",
                  {"aa bb", "cc^", "dd"},
                  10,
                  "4x",
                  {"aa bb cc^", "dd"},
                  40},
        WidthCase{"OnlyThreeDigitsAreRead", {"aa bb", "cc"}, 10, "0123", {"aa bb cc"}, 12},
        WidthCase{"NarrowerBreaksWordsAndKeepsParagraphs",
                  {"alpha beta", "gamma^", "delta"},
                  10,
                  "4",
                  {"alph-", "a", "beta", "gamm-", "a^", "delt-", "a"},
                  4},
        WidthCase{"ABrokenWordComesBackWhole",
                  {"aaaaaaaaaa-", "aa b"},
                  10,
                  "20",
                  {"aaaaaaaaaaaa b"},
                  20}),
    [](const auto &info) { return std::string(info.param.name); });

std::vector<std::string> status_seen;
int watching_key() {
    std::string row;
    for (int c = 0; c < 80; c++)
        row +=
            static_cast<char>(screen_cell(status_row(0), c) ? screen_cell(status_row(0), c) : ' ');
    status_seen.push_back(row);
    return answer_key();
}

TEST_F(TextTest, WidthPromptShowsTheCurrentWidth) {
    region(3, 2, {"ab", "cd"}, 10);
    go(3, 3);
    status_seen.clear();
    key_source_machine.source_key = watching_key;
    command("width"); // the width prompt is then cancelled
    bool shown = false;
    for (const std::string &r : status_seen)
        shown |= r.find("Current width: 10  New width: ") != std::string::npos;
    EXPECT_TRUE(shown);
    EXPECT_EQ(lines(), Lines({"ab", "cd"}));
    EXPECT_EQ(first_body()->border_col, 11);
}
