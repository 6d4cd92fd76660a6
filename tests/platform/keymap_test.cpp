// The keyboard table key by key: against the movie tool's own key names (an
// independent list of the PC's raw keys), against a terminal's bytes and
// escape sequences, Alt + keypad digits, and text through code page 437.
#include "platform/keymap.h"
#include "tools/movie_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every row, plain and with each modifier, gives the key the movie tool knows
// by that name ("Ctrl-F3", "Alt-Q", "Shift-Tab"); where the PC has no such
// key the plain key comes, and a letter or digit without Ctrl or Alt is text.
TEST(KeyTable, EveryKeyAndModifierGivesThePcKeyOfItsName) {
    // The first entry, no modifier and an empty prefix, is the plain key, so the same loop covers
    // the bare name and its three modified forms.
    const struct {
        int mods;
        const char *prefix;
    } mods[] = {{0, ""}, {KEY_MOD_SHIFT, "Shift-"}, {KEY_MOD_CTRL, "Ctrl-"}, {KEY_MOD_ALT, "Alt-"}};
    int checked = 0;
    for (int i = 0; i < key_table_size; i++) {
        const KeyRow &row = key_table[i];
        std::string name = row.name;
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test. Keypad rows are left out of the count at the end as well.
        if (name.rfind("KP-", 0) == 0) continue; // below
        // A one-character name marks a letter or digit row; the named keys and F-keys have longer
        // names. The distinction decides what is expected when the movie tool lacks a combination.
        bool character = name.size() == 1;
        for (const auto &m : mods) {
            int expect = 0, plain = 0;
            bool named = movie_key_named(m.prefix + name, &expect);
            if (!named && !character) {
                // The plain name has to exist, since it supplies the expected value; without it
                // the comparison below would mean nothing, so the test stops here.
                ASSERT_TRUE(movie_key_named(name, &plain)) << name;
                expect = plain;
            }
            // The window gives 0 for such a press because the character arrives separately as a
            // text event. Setting it again discards anything the failed lookup may have left in
            // expect.
            if (!named && character) expect = 0; // typed as text
            EXPECT_EQ(keymap_window_key(row.keycode, m.mods), expect) << m.prefix << name;
            checked++;
        }
    }
    // 60 rows times 4 modifiers is 240 checks. Adding or removing a row outside the keypad fails
    // here until the sum is changed, and an empty table cannot pass unnoticed.
    EXPECT_EQ(checked, 4 * (14 + 10 + 26 + 10)); // named keys, F-keys, letters, digits
}

// Shift-Alt-Backspace (redo) has no PC key: a code of its own, which the
// movie tool names too.
TEST(KeyTable, ShiftAltBackspaceIsRedo) {
    int named = 0;
    ASSERT_TRUE(movie_key_named("Shift-Alt-Backspace", &named));
    EXPECT_EQ(named, -200);
    // Shift changes the result only in company with Alt here: the next line expects Alt alone to
    // remain -14, the undo key.
    EXPECT_EQ(keymap_window_key(8, KEY_MOD_SHIFT | KEY_MOD_ALT), -200);
    EXPECT_EQ(keymap_window_key(8, KEY_MOD_ALT), -14);
}

TEST(KeyTable, KeypadIsTheCursorPadAndComposesCodesWithAlt) {
    struct Case {
        const char *name;
        // Keys without a character are negative, while Enter is the plain code 13. KP-5 gives 0,
        // no key, yet it still counts as the digit 5 when composing.
        int raw;
    } pad[] = {{"KP-7", -71}, {"KP-8", -72}, {"KP-9", -73}, {"KP-4", -75},
               {"KP-5", 0},   {"KP-6", -77}, {"KP-1", -79}, {"KP-2", -80},
               {"KP-3", -81}, {"KP-0", -82}, {"KP-.", -83}, {"KP-Enter", 13}};
    for (const Case &c : pad) {
        const KeyRow *row = nullptr;
        for (int i = 0; i < key_table_size; i++)
            if (std::string(key_table[i].name) == c.name) row = &key_table[i];
        // The search leaves row null if the name is absent, and the lines below dereference it.
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(keymap_window_key(row->keycode, 0), c.raw) << c.name;
        // Skipping the three characters of "KP-" leaves "7", "." or "Enter". Only a leading digit
        // has a composing value, so the last two expect -1.
        std::string digit(c.name + 3);
        EXPECT_EQ(keypad_digit(row->keycode), isdigit(digit[0]) ? digit[0] - '0' : -1) << c.name;
    }
    // The typed number is reduced to one byte: 300 - 256 = 44, and 256 wraps to 0, which looks the
    // same as having typed no digits. A leading zero changes nothing.
    struct Compose {
        const char *digits;
        int key;
    } composed[] = {{"224", 224}, {"0224", 224}, {"65", 65},  {"1", 1},
                    {"255", 255}, {"256", 0},    {"300", 44}, {"", 0}};
    for (const Compose &c : composed) {
        AltCompose a{};
        for (const char *d = c.digits; *d; d++)
            alt_compose_digit(&a, *d - '0');
        EXPECT_EQ(alt_compose_release(&a), c.key) << c.digits;
        // Releasing must also empty the state; otherwise the old code would come again at the next
        // release of Alt.
        EXPECT_EQ(alt_compose_release(&a), 0) << "released twice: " << c.digits;
    }
}

// Sequences of window events as a window system sends them, and the keys
// they give: the text after a press belongs to that press.
TEST(KeyTable, WindowEventsInTheirOrderGiveTheKeys) {
    const int ALT = KEY_MOD_ALT, CTRL = KEY_MOD_CTRL, SHIFT = KEY_MOD_SHIFT;
    // ALTGR carries the ordinary Alt bit plus the mark that only the right Alt is down. Such a
    // press is ambiguous: following text that differs from the key's own, "@" on q, is the
    // character wanted, while the same letter or no text at all means an Alt key.
    const int NUM = KEY_EVENT_NUM_LOCK, ALTGR = KEY_MOD_ALT | KEY_EVENT_RIGHT_ALT_ONLY;
    // Keypad digits 1 to 9 have consecutive usages 89 to 97 and 0 follows them at 98, so kp(7)
    // asks for 95 and zero needs its own branch.
    auto kp = [](int digit) { return keycode_of_usage(digit ? 88 + digit : 98); };
    struct Event {
        char kind; // 'p' press, 'r' release, 'a' release of Alt, 't' text
        int keycode, mods;
        const char *text;
    };
    // The expected keys are those of the whole sequence, joined in order; a case does not say
    // which event must deliver each one. Keypad 6 and 5 under Alt, for example, compose 65 and
    // give 'A'.
    struct Case {
        const char *what;
        std::vector<Event> events;
        std::vector<int> keys;
    } cases[] = {
        {"a letter is its text", {{'p', 'a', 0, ""}, {'t', 0, 0, "a"}, {'r', 'a', 0, ""}}, {'a'}},
        {"with Shift", {{'p', 'a', SHIFT, ""}, {'t', 0, 0, "A"}}, {'A'}},
        {"Alt-A is a key, not its text",
         {{'p', 'a', ALT, ""}, {'t', 0, 0, "a"}, {'r', 'a', 0, ""}, {'a', 0, 0, ""}},
         {-30}},
        {"Ctrl-B", {{'p', 'b', CTRL, ""}, {'t', 0, 0, "b"}}, {2}},
        {"a key pressed after Alt-A is text again",
         {{'p', 'a', ALT, ""},
          {'t', 0, 0, "a"},
          {'a', 0, 0, ""},
          {'p', 'x', 0, ""},
          {'t', 0, 0, "x"}},
         {-30, 'x'}},
        {"F5 with Shift", {{'p', keycode_of_usage(62), SHIFT, ""}}, {-88}},
        {"Alt + keypad 2 2 4",
         {{'p', kp(2), ALT, ""}, {'p', kp(2), ALT, ""}, {'p', kp(4), ALT, ""}, {'a', 0, 0, ""}},
         {224}},
        {"Alt + keypad with Num Lock: its digit texts are no text",
         {{'p', kp(6), ALT | NUM, ""},
          {'t', 0, 0, "6"},
          {'p', kp(5), ALT | NUM, ""},
          {'t', 0, 0, "5"},
          {'a', 0, 0, ""}},
         {'A'}},
        {"keypad with Num Lock: the digit's text",
         {{'p', kp(7), NUM, ""}, {'t', 0, 0, "7"}},
         {'7'}},
        {"keypad without Num Lock: Home", {{'p', kp(7), 0, ""}}, {-71}},
        {"AltGr that types a character: the character",
         {{'p', 'q', ALTGR, ""}, {'t', 0, 0, "@"}, {'r', 'q', ALTGR, ""}, {'a', 0, 0, ""}},
         {'@'}},
        {"right Alt as Alt, with the key's own text",
         {{'p', 'a', ALTGR, ""}, {'t', 0, 0, "a"}},
         {-30}},
        {"right Alt without text: the key at the release",
         {{'p', 'a', ALTGR, ""}, {'r', 'a', ALTGR, ""}},
         {-30}},
        {"right Alt held over two letters",
         {{'p', 'a', ALTGR, ""}, {'p', 'b', ALTGR, ""}, {'a', 0, 0, ""}},
         {-30, -48}},
        {"text of several characters", {{'t', 0, 0, "\xce\xb1\xce\xb2"}}, {224, 225}},
        {"a character the PC has not", {{'t', 0, 0, "\xe2\x82\xac"}}, {}},
    };
    for (const Case &c : cases) {
        // State is carried from event to event within a case, so it is cleared here to keep a held
        // key or half-typed code out of the next case.
        KeyEvents e = {};
        std::vector<int> keys;
        for (const Event &ev : c.events) {
            // One event can give several keys, as the two-letter Greek text does, or none; only
            // the first n entries are filled.
            int out[KEY_EVENT_KEYS_MAX];
            // Both 'r' and 'a' end in the release call, told apart by its flag. Only the release
            // of Alt finishes a composed code.
            int n = ev.kind == 'p'   ? key_event_press(&e, ev.keycode, ev.mods, out)
                    : ev.kind == 't' ? key_event_text(&e, ev.text, out)
                                     : key_event_release(&e, ev.kind == 'a', out);
            keys.insert(keys.end(), out, out + n);
        }
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

TEST(KeyTable, TextIsMappedThroughCodePage437) {
    struct Case {
        unsigned u;
        // A result of 0 means that no key is typed. The mapping is not one to one: the Greek mu
        // 0x03BC and the micro sign 0x00B5 both give 230.
        int code;
    } cases[] = {
        {'a', 'a'},    {' ', ' '},    {'~', '~'},    {0x7F, 0},     {0x0A, 0},
        {0x263A, 0}, // the picture of code 1 is not Ctrl-A
        {0x03B1, 224}, {0x03A3, 228}, {0x221A, 251}, {0x00E9, 130}, {0x00A0, 255},
        {0x03B2, 225}, {0x03BC, 230}, {0x00B5, 230}, {0x20AC, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unicode_to_cp437(c.u), c.code) << std::hex << c.u;
}

TEST(KeyTable, TerminalBytesAndEscapeSequencesBecomeKeys) {
    struct Case {
        std::string bytes;
        // True means that no more bytes are coming, so a prefix must be settled: ESC alone is then
        // key 27 and ESC O is Alt-O, where false asks the caller to wait.
        bool complete;
        // Key 0 with a nonzero used means bytes consumed without a key. For "ab" used is 1,
        // leaving b for the next call. In a sequence the number after the semicolon is the
        // modifier: 2 Shift, 3 Alt, 5 Ctrl, so ESC [ 1 ; 5 C takes 6 bytes and gives -116,
        // Ctrl-Right.
        int key, used;
    } cases[] = {
        {"a", true, 'a', 1},
        {"\x7f", true, 8, 1},   // Backspace
        {"\x08", true, 127, 1}, // Ctrl-Backspace
        {"\r", true, 13, 1},
        {"\n", true, 13, 1},
        {"\t", true, 9, 1},
        {"\x02", true, 2, 1}, // Ctrl-B
        {"\x01", true, 1, 1}, // Ctrl-A: an ordinary key
        {"\x1b[A", true, -72, 3},
        {"\x1b[B", true, -80, 3},
        {"\x1b[1;5C", true, -116, 6},
        {"\x1b[1;5D", true, -115, 6},
        {"\x1bOA", true, -72, 3},
        {"\x1b[H", true, -71, 3},
        {"\x1b[1~", true, -71, 4},
        {"\x1b[1;5H", true, -119, 6},
        {"\x1b[F", true, -79, 3},
        {"\x1b[4~", true, -79, 4},
        {"\x1b[1;5F", true, -117, 6},
        {"\x1b[2~", true, -82, 4},
        {"\x1b[3~", true, -83, 4},
        {"\x1b[5~", true, -73, 4},
        {"\x1b[5;5~", true, -132, 6},
        {"\x1b[6;5~", true, -118, 6},
        {"\x1b[Z", true, -15, 3}, // Shift-Tab
        {"\x1bOP", true, -59, 3},
        {"\x1bOS", true, -62, 3},
        {"\x1b[[A", true, -59, 4}, // the Linux console's F1
        {"\x1b[15~", true, -63, 5},
        {"\x1b[21~", true, -68, 5},
        {"\x1b[1;2P", true, -84, 6},
        {"\x1b[15;2~", true, -88, 7},
        {"\x1b[17;5~", true, -99, 7},
        {"\x1b[21;3~", true, -113, 7},
        {"\x1b[1;3Q", true, -105, 6},
        {"\x1b"
         "a",
         true, -30, 2}, // Alt-A
        {"\x1bQ", true, -16, 2},
        {"\x1b"
         "1",
         true, -120, 2},
        {"\x1b"
         "0",
         true, -129, 2},
        {"\x1b", true, 27, 1},
        {"\x1b\x1b", true, 27, 1},
        {"\x1b\x7f", true, -14, 2}, // Alt-Backspace: undo
        {"\x1b\x08", true, -14, 2},
        {"\x1b", false, TERM_INCOMPLETE, 0},
        {"\x1b[", false, TERM_INCOMPLETE, 0},
        {"\x1b[15", false, TERM_INCOMPLETE, 0},
        {"\x1bO", false, TERM_INCOMPLETE, 0},
        {"\x1bO", true, -24, 2},  // Alt-O
        {"\x1b[99~", true, 0, 5}, // unknown: dropped whole
        {"\x1b[15", true, 0, 4},
        {"\xce\xb1", true, 224, 2}, // α
        {"\xc3\xa9", true, 130, 2}, // é
        {"\xe2\x88\x9a", true, 251, 3},
        {"\xe2\x82\xac", true, 0, 3}, // € has no code
        {"\xce", false, TERM_INCOMPLETE, 0},
        {"\xce", true, 0, 1},
        {"\xff", true, 0, 1},
        {"ab", true, 'a', 1},
    };
    for (const Case &c : cases) {
        // No case expects -1, so a decoder that returns a key without setting the count is caught.
        int used = -1;
        int key = term_decode((const unsigned char *)c.bytes.data(), (int)c.bytes.size(),
                              c.complete, &used);
        // The ESC byte is spelled out so that a failure message does not send a live escape
        // sequence to the terminal.
        std::string shown;
        for (unsigned char b : c.bytes)
            shown += b == 27 ? std::string("ESC") : std::string(1, (char)b);
        EXPECT_EQ(key, c.key) << shown << (c.complete ? "" : " (more may come)");
        // An incomplete sequence has consumed nothing that matters yet, so the 0 in those rows is
        // a filler and is not compared.
        if (key != TERM_INCOMPLETE) {
            EXPECT_EQ(used, c.used) << shown;
        }
    }
}

} // namespace
