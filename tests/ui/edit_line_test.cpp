// The prompts' one-line editor, driven by queued command keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/speaker_clicks.h"
#include "ui/edit_line.h"

namespace {

// The negative codes cannot collide with typed characters, so commands and letters share one queue
// of ints.
const int ENTER = 13, ESCAPE = -65, RUBOUT = -61, LEFT = -3, RIGHT = -4, UP = -1;

struct EditResult {
    int status;
    std::string buffer, screen;
    int col;
    int clicks; // speaker clicks heard while editing
};

// Edits `initial` at (3, 10) with `keys` typed in order.
EditResult edit(const char *initial, std::vector<int> keys) {
    platform_reset();
    graphics_reset();
    main_loop_reset();
    testing::internal::CaptureStdout();
    gr_init(ADAPTER_EGA);
    testing::internal::GetCapturedStdout();
    for (size_t i = keys.size(); i-- > 0;)
        push_command_key(keys[i]); // the queue is last in, first out
    char buffer[41];
    strcpy(buffer, initial);
    gr_move_to(3, 10);
    gr_set_cursor_shape(2);
    EditResult r;
    {
        qtest::SpeakerClicks speaker;
        r.status = edit_line(buffer);
        r.clicks = speaker.clicks();
    }
    r.buffer = buffer;
    for (int c = 10; c < 80; c++)
        r.screen += (char)(screen_cell(3, c) ? screen_cell(3, c) : ' ');
    while (!r.screen.empty() && r.screen.back() == ' ')
        r.screen.pop_back();
    r.col = gr_cursor_col();
    EXPECT_EQ(graphics_state.cursor_shape, 2); // put back as it was
    return r;
}

TEST(EditLine, EditsInPlaceAndAcceptsWithEnter) {
    struct Case {
        const char *initial;
        std::vector<int> keys;
        int status;
        const char *buffer, *screen;
        int col;
        int clicks;
    } cases[] = {
        {"", {'a', 'b', ENTER}, 0, "ab", "ab", 12, 0},
        {"ab", {'c', LEFT, LEFT, 'X', ENTER}, 0, "aXbc", "aXbc", 12, 0},
        {"abc", {LEFT, RUBOUT, ENTER}, 0, "ac", "ac", 11, 0},
        {"abc", {RUBOUT, RUBOUT, RUBOUT, RUBOUT, ENTER}, 0, "", "", 10, 0},
        {"ab", {RIGHT, LEFT, LEFT, LEFT, 'z', ENTER}, 0, "zab", "zab", 11, 0},
        // Other keys change nothing, and each is heard.
        {"ab", {UP, 9, 200, ENTER}, 0, "ab", "ab", 12, 3},
        {"abc", {'d', ESCAPE}, 1, "", "abcd", 14, 0},
    };
    for (const Case &c : cases) {
        EditResult r = edit(c.initial, c.keys);
        EXPECT_EQ(r.status, c.status) << c.initial;
        EXPECT_EQ(r.buffer, c.buffer) << c.initial;
        EXPECT_EQ(r.screen, c.screen) << c.initial;
        EXPECT_EQ(r.col, c.col) << c.initial;
        EXPECT_EQ(r.clicks, c.clicks) << c.initial;
    }
}

TEST(EditLine, RefusesTheFortyFirstCharacter) {
    std::string thirty_nine(39, 'm');
    EditResult r = edit(thirty_nine.c_str(), {'x', 'y', 'z', ENTER});
    EXPECT_EQ(r.buffer, thirty_nine + "x");
    EXPECT_EQ(r.screen, thirty_nine + "x");
    EXPECT_EQ(edit_line_refused().past_the_end, 2);
    EXPECT_EQ(edit_line_refused().beyond_ascii, 0);
    EXPECT_EQ(r.clicks, 2); // the 'y' and the 'z' are heard
}

// Characters the line cannot take are counted, so that a prompt for a name
// can refuse the answer; other keys are not characters, and every edit
// starts the count afresh.
TEST(EditLine, CountsTheCharactersItCouldNotTake) {
    EditResult r = edit("", {'a', 224, 'b', 130, 255, 128, UP, 9, ENTER});
    EXPECT_EQ(r.buffer, "ab");
    EXPECT_EQ(edit_line_refused().beyond_ascii, 4);
    EXPECT_EQ(edit_line_refused().past_the_end, 0);
    EXPECT_EQ(r.clicks, 6); // every key it did not take
    edit("", {'a', UP, 9, 127, ENTER});
    EXPECT_EQ(edit_line_refused().beyond_ascii, 0);
    EXPECT_EQ(edit_line_refused().past_the_end, 0);
}

} // namespace
