// Typing, wrapping, paragraph marks and deletion in text regions, driven key by
// key through the main loop.
#include "text_fixture.h"
#include <ostream>

using namespace txtest;
using Lines = std::vector<std::string>;

TEST_F(TextTest, QuoteStartsARegionThatWidensAndLosesItsQuotesOnLeaving) {
    go(2, 5);
    type("\"hello");
    ASSERT_EQ(view_document(0).first, view_document(0).last);
    EXPECT_EQ(view_document(0).first->kind, KIND_TXT);
    Box b = first_box();
    EXPECT_EQ(b.bottom - b.top + 1, 1);
    EXPECT_EQ(b.right - b.left + 1, 7); // quote, five letters, quote
    EXPECT_EQ(screen(2), "     \"hello\"");
    // The cursor rests on the last character typed, not after it: the quote is at column 5 and h
    // to o fill 6 to 10. The next character would go in behind the o.
    EXPECT_EQ(cursor_col(), 10); // on the o
    EXPECT_EQ(graphics_state.cursor_shape, 1);
    EXPECT_FALSE(view_of(0)->saved);
    // The region is one row high, so a single step down leaves it.
    key(-2);
    // The opening quote's cell is blanked and the text stays where it was, from column 6, so
    // entering and leaving do not shift it.
    EXPECT_EQ(screen(2), "      hello");
    EXPECT_EQ(graphics_state.cursor_shape, 0);
    key(-1); // back in: the quotes come back
    EXPECT_EQ(screen(2), "     \"hello\"");
}

TEST_F(TextTest, OneLineRegionOfSpacesIsRemovedOnLeaving) {
    go(1, 1);
    type("\"  ");
    // The region has to exist while the cursor is inside, or the check after leaving would prove
    // nothing about its removal.
    ASSERT_FALSE(document_empty(view_document(0)));
    key(-2);
    EXPECT_TRUE(document_empty(view_document(0)));
    EXPECT_EQ(screen(1), "");
    // Taking the region off the page is not enough; its body and lines must be given back too.
    EXPECT_EQ(memory_in_use(), baseline);
}

TEST_F(TextTest, DeletingInAOneLineRegionNarrowsIt) {
    go(0, 0);
    type("\"abc");
    key(-61); // the c
    EXPECT_EQ(lines(), Lines({"ab"}));
    // Quote at 0, a at 1, b at 2 and the closing quote at 3: the right edge of a one-line region
    // is its text length plus one.
    EXPECT_EQ(first_box().right, 3);
    EXPECT_EQ(screen(0), "\"ab\"");
    EXPECT_EQ(cursor_col(), 2);
}

TEST_F(TextTest, EnterInAOneLineRegionAddsALineAndTextThenWraps) {
    go(0, 0);
    type("\"abcde\nxy zz");
    // Width 5 from the first line; "xy zz" fits, "xy zzq" does not.
    EXPECT_EQ(lines(), Lines({"abcde", "xy zz"}));
    type("q");
    // "xy zzq" has six characters against a width of five, so the word being typed moves down
    // whole and the space at the break is dropped. The cursor goes with it and stays on the q,
    // column 3.
    EXPECT_EQ(lines(), Lines({"abcde", "xy", "zzq"}));
    EXPECT_EQ(first_box().bottom, 2);
    EXPECT_EQ(cursor_row(), 2);
    EXPECT_EQ(cursor_col(), 3);
    // The closing quote is drawn in the border column of the last row, here 6, and not right
    // behind the text as in a one-line region.
    EXPECT_EQ(screen(2), " zzq  \"");
}

// Typing into a wrapped region of width 10: where the text goes and where the
// cursor ends up.
struct TypeCase {
    const char *name;
    Lines before;
    // Column 0 is the cell of the opening quote, in front of the text, so column n stands on the
    // nth character and typed text goes in after it.
    int row, col; // cursor cell relative to the region
    const char *keys;
    Lines after;
    int cursor_row, cursor_col;
};
// Tests are named by their case in the test list.
void PrintTo(const TypeCase &c, std::ostream *os) {
    *os << c.name;
}

class TypingTable : public TextTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypingTable, Wraps) {
    const TypeCase &c = GetParam();
    region(3, 2, c.before, 10);
    go(3 + c.row, 2 + c.col);
    type(c.keys);
    EXPECT_EQ(lines(), c.after);
    EXPECT_EQ(cursor_row() - 3, c.cursor_row);
    EXPECT_EQ(cursor_col() - 2, c.cursor_col);
    Box b = first_box();
    EXPECT_EQ(b.bottom - b.top, static_cast<int>(c.after.size()) - 1);
    // The border column is the width plus one, 11 here. Typing into a wrapped region may add rows
    // but must leave this unchanged.
    EXPECT_EQ(b.right - b.left, 11);
}

// Some cases traced: "aaaa bbbb cc" is 12 characters, so cc goes down. XXXX makes "aaaXXXX bbb"
// 11, so bbb moves down and pushes words on as far as the mark, while "next" behind it is
// untouched. A space after five of twelve a's leaves a seven-letter word, which cannot join the
// first line (13). Enter after "aa" leaves "aa bbbb cc", exactly 10, which fits. The mark does not
// count towards the width: "aaaa bbbbb" is already full and still takes one without losing its
// last word.
INSTANTIATE_TEST_SUITE_P(
    Width10, TypingTable,
    ::testing::Values(
        TypeCase{"SpaceAndWordAtTheEndMoveToTheNextLine",
                 {"aaaa bbbb", ""},
                 0,
                 9,
                 " cc",
                 {"aaaa bbbb", "cc"},
                 1,
                 2},
        TypeCase{"TwelveLettersBreakAfterTenAndContinue",
                 {"", ""},
                 0,
                 0,
                 "aaaaaaaaaaaa",
                 {"aaaaaaaaaa-", "aa"},
                 1,
                 2},
        TypeCase{"OverflowPushesTheRestOfTheParagraphDown",
                 {"aaa bbb cc", "dd ee ff", "gg^", "next"},
                 0,
                 3,
                 "XXXX",
                 {"aaaXXXX", "bbb cc dd", "ee ff gg^", "next"},
                 0,
                 7},
        TypeCase{"SpaceInsideAContinuedWordBreaksItThere",
                 {"aaaaaaaaaa-", "aa"},
                 0,
                 5,
                 " ",
                 {"aaaaa", "aaaaaaa"},
                 0,
                 6},
        TypeCase{
            "TypingPastTheEndPadsWithSpaces", {"ab^", "cd"}, 1, 5, "x", {"ab^", "cd   x"}, 1, 6},
        TypeCase{"NothingFollowsAParagraphMark", {"ab^", "cd"}, 0, 3, "x", {"ab^", "cd"}, 0, 3},
        TypeCase{"EnterInTheMiddleEndsTheParagraph",
                 {"aaaa bbbb", "cc dd"},
                 0,
                 2,
                 "\n",
                 {"aa^", "aa bbbb cc", "dd"},
                 1,
                 0},
        TypeCase{
            "EnterOnASpaceDropsIt", {"aaaa bbbb", "cc"}, 0, 4, "\n", {"aaaa^", "bbbb cc"}, 1, 0},
        TypeCase{"EnterAtTheEndOfTheLastLineAddsALine",
                 {"ab^", "cd"},
                 1,
                 2,
                 "\n",
                 {"ab^", "cd^", ""},
                 2,
                 0},
        TypeCase{"EnterAtTheEndOfAFullLineKeepsItsLastWord",
                 {"aaaa bbbbb", "cc"},
                 0,
                 10,
                 "\n",
                 {"aaaa bbbbb^", "cc"},
                 1,
                 0},
        TypeCase{"EnterInsideAParagraphThatEndsWithAMark",
                 {"ab cd^", "ef"},
                 0,
                 2,
                 "\n",
                 {"ab^", "cd^", "ef"},
                 1,
                 0},
        TypeCase{"GreekLettersAreText", {"", ""}, 0, 0, "\xE0\xE1", {"\xE0\xE1", ""}, 0, 2}),
    [](const auto &info) { return std::string(info.param.name); });

struct DeleteCase {
    const char *name;
    Lines before;
    int row, col;
    // How often the delete key is pressed; a press may move the cursor without removing a
    // character, so this can exceed the number of characters lost.
    int times;
    Lines after;
    int cursor_row, cursor_col;
};
// Tests are named by their case in the test list.
void PrintTo(const DeleteCase &c, std::ostream *os) {
    *os << c.name;
}

class DeleteTable : public TextTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTable, PullsTextUp) {
    const DeleteCase &c = GetParam();
    region(3, 2, c.before, 10);
    go(3 + c.row, 2 + c.col);
    for (int i = 0; i < c.times; i++)
        key(-61);
    EXPECT_EQ(lines(), c.after);
    EXPECT_EQ(cursor_row() - 3, c.cursor_row);
    EXPECT_EQ(cursor_col() - 2, c.cursor_col);
    // A line that disappears must take its row of the box with it, so the height is checked
    // against the lines left.
    EXPECT_EQ(first_box().bottom - first_box().top, static_cast<int>(c.after.size()) - 1);
}

// Some cases traced: "aaa bbbb" plus a space and c is exactly 10, so c comes up; in the next case
// "aaa bbbb" with cc would be 11, so cc stays. From column 0 the first press only steps up onto
// the mark at column 3, and the second removes it, which lets the lines flow together as "ab cd
// ef". An emptied last line goes when it continues the line above, but stays when that line ends
// in a mark, since it is then a paragraph of its own. In the last case the remaining " bb" starts
// with a space, so the word above no longer continues.
INSTANTIATE_TEST_SUITE_P(
    Width10, DeleteTable,
    ::testing::Values(
        DeleteCase{"FirstWordOfTheNextLineComesUpWhenItFits",
                   {"aaaa bbbb", "c dd"},
                   0,
                   1,
                   1,
                   {"aaa bbbb c", "dd"},
                   0,
                   0},
        DeleteCase{"WordThatStillDoesNotFitStays",
                   {"aaaa bbbb", "cc dd"},
                   0,
                   1,
                   1,
                   {"aaa bbbb", "cc dd"},
                   0,
                   0},
        DeleteCase{"EmptiedLastLineGoesAndTheCursorGoesUp",
                   {"aaaa bbbb", "c"},
                   1,
                   1,
                   1,
                   {"aaaa bbbb"},
                   0,
                   9},
        DeleteCase{"EmptyLineAfterAParagraphStays", {"ab^", "c"}, 1, 1, 1, {"ab^", ""}, 1, 0},
        DeleteCase{
            "ColumnZeroGoesToTheEndOfTheLineAbove", {"ab^", "cd"}, 1, 0, 1, {"ab^", "cd"}, 0, 3},
        DeleteCase{
            "DeletingTheMarkJoinsTheParagraphs", {"ab^", "cd", "ef"}, 1, 0, 2, {"ab cd ef"}, 0, 2},
        DeleteCase{"BeyondTheTextOnlyMovesLeft", {"ab", ""}, 0, 6, 1, {"ab", ""}, 0, 5},
        DeleteCase{
            "BrokenWordClosesUp", {"aaaaaaaaaa-", "aa bb"}, 0, 3, 1, {"aaaaaaaaaa-", "a bb"}, 0, 2},
        DeleteCase{"WordSplitAtTheBorderEndsTheBreakMark",
                   {"aaaaaaaaaa-", "a bb"},
                   1,
                   1,
                   1,
                   {"aaaaaaaaaa", " bb"},
                   1,
                   0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TextTest, MarksAndQuotesShowOnlyWhileTheCursorIsInside) {
    region(3, 2, {"ab^", "aaaaaaaaaa-", "cc"}, 10);
    EXPECT_EQ(screen(3), "   ab");
    // The break mark of a split word shows even with the cursor outside, unlike the quotes and
    // paragraph marks. It is drawn in the border column, 2 + 11 = 13.
    EXPECT_EQ(screen(4), "   aaaaaaaaaa-");
    EXPECT_EQ(screen(5), "   cc");
    // Entering by the middle row has to redraw the first and last rows too, where the quotes and
    // the paragraph mark appear.
    go(4, 4);
    EXPECT_EQ(screen(3), "  \"ab^");
    EXPECT_EQ(screen(5), "   cc        \"");
    go(10, 4);
    EXPECT_EQ(screen(3), "   ab");
    EXPECT_EQ(screen(5), "   cc");
}

TEST_F(TextTest, RowsGivenUpAreBlanked) {
    region(3, 2, {"aaaa bbbb", "c"}, 10);
    go(4, 3);
    key(-61);
    EXPECT_EQ(lines(), Lines({"aaaa bbbb"}));
    // The region no longer covers this row, so drawing the region alone would leave the old
    // contents on the screen.
    EXPECT_EQ(screen(4), "");
}

TEST_F(TextTest, ControlCharactersAndUnknownCommandKeysAreIgnored) {
    region(3, 2, {"ab"}, 10);
    go(3, 4);
    for (int k : {1, 7, 9 /* Tab reaches the region as -78 */, 27 - 65 - 27, -66, -49})
        if (k > 0) key(k);
    key(-78);
    key(-66);
    EXPECT_EQ(lines(), Lines({"ab"}));
    // An ignored key must not mark the worksheet as changed either.
    EXPECT_TRUE(view_of(0)->saved);
}

TEST_F(TextTest, EditedRegionsGiveBackAllTheirMemory) {
    go(0, 0);
    type("\"a few words of text\n");
    type("that wrap across several lines of the region^and a paragraph");
    for (int i = 0; i < 12; i++)
        key(-61);
    key(-62); // F3: cut the region into the cut buffer
    key(-62); // F3 in free space: discard it
    EXPECT_TRUE(document_empty(view_document(0)));
    // After the first press the cut buffer still holds the body, so the memory can match the
    // baseline only once the second has discarded it.
    EXPECT_EQ(memory_in_use(), baseline);
}

namespace {
int speaker_writes = 0;
// Stands in for the port hook, so that a test can tell whether a sound was made; writes to other
// ports are not counted.
void count_speaker(int port, int) {
    if (port == 0x61) speaker_writes++;
}
} // namespace

TEST_F(TextTest, KeyPastTheWidestOneLineRegionIsRefusedVisibly) {
    key_source_machine.port_out = count_speaker;
    auto message = [] {
        std::string s;
        for (int c = 20; c < 60; c++)
            s += static_cast<char>(screen_cell(0, c) ? screen_cell(0, c) : ' ');
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
        // empty string.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    // 998 characters: the next one still fits, the one after that does not.
    region(2, 0, {std::string(998, 'a')}, 998);
    go(2, 998);
    type("b");
    // The border column started at 999 for 998 characters; the b moves it one on, to the limit,
    // which is still accepted without a sound.
    EXPECT_EQ(first_body()->border_col, TEXT_MAX_BORDER);
    EXPECT_EQ(speaker_writes, 0);
    EXPECT_EQ(message(), "");
    type("c");
    // The refused key leaves the text as it was: nothing is inserted and no character is pushed
    // out at the end.
    EXPECT_EQ(lines(), Lines({std::string(998, 'a') + "b"}));
    EXPECT_EQ(first_body()->border_col, TEXT_MAX_BORDER);
    EXPECT_GT(speaker_writes, 0) << "the refusal is heard";
    EXPECT_EQ(message(), "text region full") << "and seen";
    // A paste that does not fit is refused the same way, as a whole.
    speaker_writes = 0;
    go(2, 1);
    // Marking one cell selects a single character, the smallest paste there is, and the full
    // region still has no room for it.
    key(-80); // select the first a
    key(-82);
    EXPECT_EQ(lines(), Lines({std::string(998, 'a') + "b"}));
    EXPECT_GT(speaker_writes, 0);
    // Deleting makes room again.
    go(2, 999);
    // Column 999 holds the b. Deleting it leaves 998 a's, so the d fits again as character 999;
    // the expected text writes the last a together with the d.
    key(-61);
    type("d");
    EXPECT_EQ(lines(), Lines({std::string(997, 'a') + "ad"}));
}
