// key_source_read_key shows the cursor while the key source is asked for a key and
// takes it away afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "aids/key_source.h"
#include "graphics/graphics.h"
#include "platform/platform.h"

namespace {

int underline_seen = -1;
void watch_cursor() {
    underline_seen = screen_pixel(5 * 8 + 7, 12 * 8);
}

TEST(ReadKey, CursorIsShownWhileTheMovieKeyIsFetched) {
    platform_reset();
    graphics_reset();
    testing::internal::CaptureStdout();
    gr_init(ADAPTER_EGA);
    testing::internal::GetCapturedStdout();

    std::string dir = testing::TempDir() + "/readkey" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    FILE *f = fopen((dir + "/movie").c_str(), "w");
    fputs("[0 65 A] ", f);
    fclose(f);
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(dir.c_str()), 0);

    key_source_reset();
    key_source_machine.note_movie_key = watch_cursor;
    gr_move_to(5, 12);
    int key = key_source_read_key();
    key_source_reset();
    EXPECT_EQ(chdir(here), 0);
    remove((dir + "/movie").c_str());
    rmdir(dir.c_str());

    EXPECT_EQ(key, 65);
    EXPECT_EQ(underline_seen, 15);                 // drawn during the read
    EXPECT_EQ(screen_pixel(5 * 8 + 7, 12 * 8), 0); // and gone afterwards
    EXPECT_FALSE(graphics_state.cursor_visible);
}

} // namespace
