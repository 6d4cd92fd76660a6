// The key-script compiler: what each construct turns into, and the errors it
// reports with their line and column.
#include "tools/movie_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// These operators stand outside the unnamed namespace so that argument-dependent lookup finds them
// when std::vector compares its elements and GoogleTest prints them.
static bool operator==(const MovieKey &a, const MovieKey &b) {
    return a.delay == b.delay && a.key == b.key;
}
static std::ostream &operator<<(std::ostream &os, const MovieKey &k) {
    return os << "[" << k.delay << " " << k.key << "]";
}

namespace {

std::vector<MovieKey> keys_of(const std::string &script) {
    std::vector<MovieKey> keys;
    std::string error;
    // ASSERT_TRUE cannot be used in a function that returns a value. After a failure the vector is
    // returned as it is, and the caller's comparison runs as well.
    EXPECT_TRUE(movie_parse(script, &keys, &error)) << script << ": " << error;
    return keys;
}

// Keys at the default delay.
std::vector<MovieKey> plain(std::initializer_list<int> codes) {
    std::vector<MovieKey> out;
    for (int c : codes)
        out.push_back({movie_default_delay, c});
    return out;
}

// Positive codes are characters, control characters included. Negative ones are the PC keyboard's
// extended codes with the sign turned, so F1, code 59, is -59. The last three names check that
// case does not matter. Each name is looked up directly and also parsed in braces, since both ways
// have to agree.
TEST(MovieScript, NamedKeysGiveTheirRawCodes) {
    struct Case {
        const char *name;
        int key;
    } cases[] = {
        {"Enter", 13},       {"Esc", 27},          {"Tab", 9},
        {"Backspace", 8},    {"Space", 32},        {"Del", -83},
        {"Ins", -82},        {"Home", -71},        {"End", -79},
        {"PgUp", -73},       {"PgDn", -81},        {"Up", -72},
        {"Down", -80},       {"Left", -75},        {"Right", -77},
        {"F1", -59},         {"F9", -67},          {"F10", -68},
        {"Shift-F1", -84},   {"Shift-F10", -93},   {"Ctrl-F1", -94},
        {"Ctrl-F3", -96},    {"Ctrl-F10", -103},   {"Alt-F1", -104},
        {"Alt-F10", -113},   {"Alt-A", -30},       {"Alt-B", -48},
        {"Alt-G", -34},      {"Alt-P", -25},       {"Alt-S", -31},
        {"Alt-U", -22},      {"Alt-T", -20},       {"Alt-H", -35},
        {"Alt-Q", -16},      {"Alt-O", -24},       {"Alt-D", -32},
        {"Alt-I", -23},      {"Alt-F", -33},       {"Alt-E", -18},
        {"Alt-N", -49},      {"Alt-L", -38},       {"Alt-Z", -44},
        {"Alt-M", -50},      {"Alt-1", -120},      {"Alt-0", -129},
        {"Ctrl-A", 1},       {"Ctrl-B", 2},        {"Ctrl-R", 18},
        {"Ctrl-Z", 26},      {"Ctrl-Home", -119},  {"Ctrl-End", -117},
        {"Ctrl-Left", -115}, {"Ctrl-Right", -116}, {"Ctrl-PgUp", -132},
        {"Ctrl-PgDn", -118}, {"Shift-Tab", -15},   {"Ctrl-Backspace", 127},
        {"enter", 13},       {"ctrl-home", -119},  {"ALT-a", -30},
    };
    for (const Case &c : cases) {
        int key = 0;
        EXPECT_TRUE(movie_key_named(c.name, &key)) << c.name;
        EXPECT_EQ(key, c.key) << c.name;
        EXPECT_EQ(keys_of(std::string("{") + c.name + "}"), plain({c.key})) << c.name;
    }
    for (const char *unknown : {"F0", "F11", "Ctrl-", "Alt-Tab", "Shift-A", "Ctrl-1", "Foo", ""}) {
        int key = 0;
        EXPECT_FALSE(movie_key_named(unknown, &key)) << unknown;
    }
}

// A line end makes no key; Enter has to be written {Enter}. A # starts a comment only as the first
// character of a line. One character in braces stands for itself, which is how braces, or a # at
// the start of a line, can be typed. The letter Σ and the sum sign ∑ share code 228.
TEST(MovieScript, TextLineEndsCommentsAndBraces) {
    struct Case {
        const char *script;
        std::vector<MovieKey> keys;
    } cases[] = {
        {"x:3", plain({'x', ':', '3'})},
        {"a b\tc", plain({'a', ' ', 'b', 9, 'c'})},
        {"ab\ncd\r\n", plain({'a', 'b', 'c', 'd'})},
        {"# a comment {Foo}\nx\n#another\n", plain({'x'})},
        {"x # not a comment", plain({'x', ' ', '#', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'c', 'o',
                                     'm', 'm', 'e', 'n', 't'})},
        {"{{}{}}{#}{ }{a}", plain({'{', '}', '#', ' ', 'a'})},
        {"{Down*3}{x*2}{ *2}", plain({-80, -80, -80, 'x', 'x', ' ', ' '})},
        {"{key 65}{key -59}{key 255}{key -255}", plain({65, -59, 255, -255})},
        {"αβΣ∑σμ√÷≡", plain({224, 225, 228, 228, 229, 230, 251, 246, 240})},
        {"{α}{Σ*2}", plain({224, 228, 228})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keys_of(c.script), c.keys) << c.script;
}

// A wait replaces the default delay of the next key instead of adding to it, but waits add up
// among themselves: 36 and 10 give 46. It is used up by one key, so {wait 36}{Down*3} gives 36, 2,
// 2. A {delay N} stays in force until the next one, and a wait after it still wins for its one
// key.
TEST(MovieScript, WaitDelaysTheNextKeyDelaySetsTheDefault) {
    struct Case {
        const char *script;
        std::vector<MovieKey> keys;
    } cases[] = {
        {"{wait 36}ab", {{36, 'a'}, {2, 'b'}}},
        {"{wait 36}{wait 10}a", {{46, 'a'}}},
        {"{wait 0}a", {{0, 'a'}}},
        {"{wait -5}a", {{-5, 'a'}}},
        {"{delay 10}ab{delay 0}c", {{10, 'a'}, {10, 'b'}, {0, 'c'}}},
        {"{delay 10}{wait 1}ab", {{1, 'a'}, {10, 'b'}}},
        {"{wait 36}{Down*3}", {{36, -80}, {2, -80}, {2, -80}}},
        {"{wait 9}{key 13}", {{9, 13}}},
        {"{WAIT 7}{Delay 3}ab", {{7, 'a'}, {3, 'b'}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keys_of(c.script), c.keys) << c.script;
}

// Columns count characters, not bytes: α and β take two bytes each in UTF-8, yet {Nope} starts in
// column 3. A brace left open is reported where it opens, also when the line ends before the
// closing one. {wait 2147483647} is 17 characters long, so the wait that overflows the sum is at
// column 18. A wait without a key is reported at the end, in column 10 after a nine-character
// script.
TEST(MovieScript, BadScriptsSayWhereAndWhat) {
    struct Case {
        const char *script;
        const char *error;
    } cases[] = {
        {"ab{Foo}", "line 1, column 3: unknown key name {Foo}"},
        {"ok\n  {Ctrl-}", "line 2, column 3: unknown key name {Ctrl-}"},
        {"αβ{Nope}", "line 1, column 3: unknown key name {Nope}"},
        {"a}", "line 1, column 2: a lone } (write {}} for the character)"},
        {"{Enter", "line 1, column 1: unclosed {"},
        {"{Ent\ner}", "line 1, column 1: unclosed {"},
        {"x{}y", "line 1, column 2: empty braces {}"},
        {"{key 0}", "line 1, column 1: key code must be 1..255 or -1..-255"},
        {"{key 256}", "line 1, column 1: key code must be 1..255 or -1..-255"},
        {"{key -256}", "line 1, column 1: key code must be 1..255 or -1..-255"},
        {"{key}", "line 1, column 1: {key N} needs a whole number"},
        {"{key 6x}", "line 1, column 1: {key N} needs a whole number"},
        {"{wait 99999999999}a", "line 1, column 1: {wait N} needs a whole number"},
        {"{wait 2147483647}{wait 1}a", "line 1, column 18: waits add up beyond range"},
        {"{delay}", "line 1, column 1: {delay N} needs a whole number"},
        {"{Down*0}", "line 1, column 1: repeat count must be 1..10000"},
        {"{Down*10001}", "line 1, column 1: repeat count must be 1..10000"},
        {"{Down*x}", "line 1, column 1: repeat count must be 1..10000"},
        {"a{wait 3}", "line 1, column 10: {wait} at the end has no key to delay"},
        {"a\xff", "line 1, column 2: invalid UTF-8"},
        {"a\xce", "line 1, column 2: invalid UTF-8"},
        {"€", "line 1, column 1: character has no code page 437 code; use {key N}"},
    };
    for (const Case &c : cases) {
        std::vector<MovieKey> keys;
        std::string error;
        EXPECT_FALSE(movie_parse(c.script, &keys, &error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
    std::vector<MovieKey> keys;
    std::string error;
    // The length is given because a string built from the plain literal would end at the NUL and
    // hold only "a".
    EXPECT_FALSE(movie_parse(std::string("a\0b", 3), &keys, &error));
    EXPECT_EQ(error, "line 1, column 2: a NUL character is not a key");
}

// Repeat counts cannot make a short script ask for unbounded memory: the keys
// of a script are counted, repeats included, and the last allowed key is kept.
TEST(MovieScript, AScriptMakesAtMostMovieKeysMaxKeys) {
    std::string hundred_thousand;
    for (int i = 0; i < 10; i++)
        hundred_thousand += "{a*10000}";
    const int per_line = 10 * 10000;
    // The full script is made of whole lines, so it can reach the limit exactly only if the limit
    // is a multiple of 100000.
    ASSERT_EQ(movie_keys_max % per_line, 0);
    std::string full;
    for (int i = 0; i < movie_keys_max / per_line; i++)
        full += hundred_thousand + "\n";
    struct Case {
        std::string script;
        const char *error; // nullptr: compiles
    } cases[] = {
        {full, nullptr},
        {full + "b", "line 11, column 1: the script makes more than 1000000 keys"},
        {full + "{Down*2}", "line 11, column 1: the script makes more than 1000000 keys"},
        {"{a*10000}" + full, "line 10, column 82: the script makes more than 1000000 keys"},
    };
    for (const Case &c : cases) {
        std::vector<MovieKey> keys;
        std::string error;
        bool ok = movie_parse(c.script, &keys, &error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(keys.size(), (size_t)movie_keys_max);
    }
}

// A record holds delay, code and character. The space gets a dot, and so do 127, 224 and negative
// codes. A ] is written as it is, so whoever reads a record cannot take the first ] as its end.
TEST(MovieScript, RecordsCarryThePrintableCharacterOrADot) {
    EXPECT_EQ(movie_record(36, 'a'), "[36 97 a]\n");
    EXPECT_EQ(movie_record(2, ']'), "[2 93 ]]\n");
    EXPECT_EQ(movie_record(2, ' '), "[2 32 .]\n");
    EXPECT_EQ(movie_record(-4, 13), "[-4 13 .]\n");
    EXPECT_EQ(movie_record(0, -119), "[0 -119 .]\n");
    EXPECT_EQ(movie_record(2, 224), "[2 224 .]\n");
    EXPECT_EQ(movie_record(2, 127), "[2 127 .]\n");

    std::string movie, error;
    ASSERT_TRUE(movie_compile("x{wait 36}{F9}", &movie, &error)) << error;
    // The wait belongs to F9, so x keeps the default delay of 2.
    EXPECT_EQ(movie, "[2 120 x]\n[36 -67 .]\n");
    movie = "stale";
    EXPECT_FALSE(movie_compile("{Foo}", &movie, &error));
}

} // namespace
