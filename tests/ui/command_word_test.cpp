// Matching command words against a table of names.
#include <gtest/gtest.h>

#include "ui/command_word.h"

namespace {

const char *const NAMES[] = {"save", "split", "", "textcut", "cut", "textpaste"};
const char *name_at(int i) {
    return NAMES[i];
}

TEST(CommandWord, MatchesTheNamesTheWordBegins) {
    struct Case {
        const char *text;
        int first, count;
    } cases[] = {
        {"s", 0, 2},     {"sa", 0, 1},  {"save", 0, 1}, {"save as", 0, 1}, {"saved", -1, 0},
        {"Save", -1, 0}, {"cut", 4, 1}, {"text", 3, 2}, {"textp", 5, 1},   {"textcut", 3, 1},
        {"xyz", -1, 0},  {"", 0, 6}, // an empty word begins every name, the empty one too
        {" save", 0, 6},             // the first word is the empty one before the space
    };
    for (const Case &c : cases) {
        WordMatches m = match_command_word(c.text, command_word_length(c.text), name_at, 6);
        EXPECT_EQ(m.first, c.first) << '"' << c.text << '"';
        EXPECT_EQ(m.count, c.count) << '"' << c.text << '"';
    }
}

TEST(CommandWord, TheWholeTextCanBeTheWord) {
    // A word with its arguments begins no name.
    EXPECT_EQ(match_command_word("cut 3", 5, name_at, 6).count, 0);
    EXPECT_EQ(match_command_word("textc", 5, name_at, 6).first, 3);
}

} // namespace
