// The platform stand-ins: glyph tables, the frame-buffer layouts, the exit
// files (screen text and PNG), the scripted keyboard and the tick counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <png.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/glyph_table.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "platform/rom_font.h"

namespace {

std::string temp_path(const char *name) {
    return testing::TempDir() + "/" + name + std::to_string(getpid());
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- Glyph tables ----

TEST(Glyphs, HighTableMatchesEverySampleRow) {
    struct Row {
        int code;
        uint8_t bytes[8];
    } rows[] = {
        {128, {0x78, 0xCC, 0xC0, 0xCC, 0x78, 0x18, 0x0C, 0x78}},
        {176, {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}},
        {177, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}},
        {219, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {224, {0x00, 0x00, 0x76, 0xDC, 0xC8, 0xDC, 0x76, 0x00}},
        {225, {0x00, 0x78, 0xCC, 0xF8, 0xCC, 0xF8, 0xC0, 0xC0}},
        {227, {0x00, 0xFE, 0x6C, 0x6C, 0x6C, 0x6C, 0x6C, 0x00}},
        {228, {0xFC, 0xCC, 0x60, 0x30, 0x60, 0xCC, 0xFC, 0x00}},
        {236, {0x00, 0x00, 0x7E, 0xDB, 0xDB, 0x7E, 0x00, 0x00}},
        {240, {0x00, 0xFC, 0x00, 0xFC, 0x00, 0xFC, 0x00, 0x00}},
        {241, {0x30, 0x30, 0xFC, 0x30, 0x30, 0x00, 0xFC, 0x00}},
        {248, {0x38, 0x6C, 0x6C, 0x38, 0x00, 0x00, 0x00, 0x00}},
        {251, {0x0F, 0x0C, 0x0C, 0x0C, 0xEC, 0x6C, 0x3C, 0x1C}},
        {252, {0x78, 0x6C, 0x6C, 0x6C, 0x6C, 0x00, 0x00, 0x00}},
        {253, {0x70, 0x18, 0x30, 0x60, 0x78, 0x00, 0x00, 0x00}},
        {254, {0x00, 0x00, 0x3C, 0x3C, 0x3C, 0x3C, 0x00, 0x00}},
        {255, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Row &r : rows)
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(glyph_table[(r.code - 128) * 8 + i], r.bytes[i]) << r.code << " line " << i;
}

TEST(Glyphs, RomSetsHoldTheStandardShapes) {
    const uint8_t a8[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
    EXPECT_EQ(memcmp(rom_font_8x8[(int)'A'], a8, 8), 0);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(rom_font_8x8[(int)' '][i], 0);
    // 'A' of the 14-line set, shifted into the left eight of nine columns.
    const uint16_t a14[14] = {0,     0,     0x020, 0x070, 0x0D8, 0x18C, 0x18C,
                              0x1FC, 0x18C, 0x18C, 0x18C, 0,     0,     0};
    EXPECT_EQ(memcmp(herc_font_9x14[(int)'A'], a14, sizeof a14), 0);
}

TEST(Glyphs, NinthColumnRepeatsTheEighthOnlyForLineDrawingCodes) {
    int joined = 0;
    for (int c = 0; c < 256; c++)
        for (int r = 0; r < 14; r++) {
            unsigned row = herc_font_9x14[c][r];
            unsigned ninth = row & 1, eighth = (row >> 1) & 1;
            if (c >= 0xC0 && c <= 0xDF) {
                EXPECT_EQ(ninth, eighth) << c << " line " << r;
                joined += ninth;
            } else {
                EXPECT_EQ(ninth, 0u) << c << " line " << r;
            }
        }
    EXPECT_GT(joined, 0);                       // the rule is not vacuous
    EXPECT_EQ(herc_font_9x14[0xC4][7], 0x1FFu); // a horizontal line spans all nine
    EXPECT_EQ(herc_font_9x14[0xB3][7] & 1, 0u); // a vertical line stops at eight
}

// ---- Frame buffers ----

TEST(Video, HerculesFrameBufferIsInterleavedMostSignificantBitLeft) {
    platform_reset();
    herc_graphics_mode();
    struct Case {
        int x, y, offset;
        uint8_t bit;
    } cases[] = {{0, 0, 0, 0x80},
                 {7, 0, 0, 0x01},
                 {8, 1, 0x2001, 0x80},
                 {3, 2, 0x4000, 0x10},
                 {719, 3, 0x6000 + 89, 0x01},
                 {0, 4, 90, 0x80},
                 {10, 347, 0x6000 + 86 * 90 + 1, 0x20}};
    const uint8_t *fb = herc_frame_buffer();
    for (const Case &c : cases) {
        herc_set_colour(1);
        herc_set_pixel(c.x, c.y);
        EXPECT_EQ(fb[c.offset], c.bit) << c.x << "," << c.y;
        EXPECT_EQ(screen_pixel(c.y, c.x), 1);
        herc_set_colour(0);
        herc_set_pixel(c.x, c.y);
        EXPECT_EQ(fb[c.offset], 0) << c.x << "," << c.y;
    }
    herc_set_colour(1);
    herc_set_pixel(720, 0); // outside: ignored
    herc_set_pixel(0, 348);
    for (int i = 0; i < HERC_FB_SIZE; i++)
        ASSERT_EQ(fb[i], 0) << i;
}

TEST(Video, BiosWriteCharacterReplacesOrExclusiveOrsTheCell) {
    platform_reset();
    bios_set_mode(0x0E);
    bios_set_font_vector(glyph_table);
    bios_set_cursor(1, 2);
    bios_write_char(219, 0x0F);
    EXPECT_EQ(screen_pixel(8, 16), 15);
    bios_write_char('A', 0x8E);            // glyph bits become 15 ^ 14 = 1
    EXPECT_EQ(screen_pixel(8, 16), 15);    // paper bit of 'A' untouched
    EXPECT_EQ(screen_pixel(8 + 3, 16), 1); // ink bit flipped
    EXPECT_EQ(screen_cell(1, 2), 'A');
    bios_write_char('A', 0x04); // plain write: whole cell replaced
    EXPECT_EQ(screen_pixel(8, 16), 0);
    EXPECT_EQ(screen_pixel(8 + 3, 16), 4);
    // Mode 06h: glyph bits are ink whatever the colour bits say.
    bios_set_mode(0x06);
    bios_set_cursor(0, 0);
    bios_write_char('A', 0x0E);
    EXPECT_EQ(screen_pixel(3, 0), 1);
    bios_write_char('A', 0x8E);
    EXPECT_EQ(screen_pixel(3, 0), 0);
    bios_write_dot(5, 5, 0x81); // exclusive-or dot
    bios_write_dot(5, 5, 0x81);
    EXPECT_EQ(bios_read_dot(5, 5), 0);
}

TEST(Video, HerculesScrollCaptureMovesRows) {
    platform_reset();
    herc_graphics_mode();
    for (int r = 0; r < 24; r++)
        herc_draw_char('a' + r, 0, r * 14 + 10);
    herc_cells_scrolled(2, 5, 1);
    EXPECT_EQ(screen_cell(2, 0), 'd');
    EXPECT_EQ(screen_cell(4, 0), 'f');
    EXPECT_EQ(screen_cell(5, 0), 0);
    EXPECT_EQ(screen_cell(6, 0), 'g');
    herc_cells_scrolled(2, 5, -2);
    EXPECT_EQ(screen_cell(2, 0), 0);
    EXPECT_EQ(screen_cell(4, 0), 'd');
    EXPECT_EQ(screen_cell(5, 0), 'e');
}

// ---- Exit files ----

TEST(Capture, ScreenTextMapsCodePage437AndTrimsRows) {
    platform_reset();
    graphics_reset();
    testing::internal::CaptureStdout();
    gr_init(ADAPTER_EGA);
    testing::internal::GetCapturedStdout();
    gr_move_to(0, 0);
    const char row0[] = {'x',       ':', '=', ' ', (char)224, (char)228, (char)240,
                         (char)254, 1,   17,  25,  ' ',       ' ',       0};
    gr_put_string(row0);
    gr_move_to(1, 3);
    gr_put_char(0); // code 0 is a space
    gr_put_char('y');
    gr_set_inverse(1);
    gr_move_to(2, 0);
    gr_put_string("ab c"); // inverse: the characters, and a space for the space
    gr_set_inverse(0);
    gr_plot(3 * 8, 0, 1); // pixels do not make characters
    std::string path = temp_path("screen.txt");
    ASSERT_TRUE(write_screen_text(path.c_str()));
    std::string want = "x:= αΣ≡■☺◄↓\n    y\nab c\n";
    for (int r = 3; r < 25; r++)
        want += "\n";
    EXPECT_EQ(read_file(path), want);
    remove(path.c_str());

    struct Map {
        int code;
        unsigned unicode;
    } maps[] = {{0, ' '},      {1, 0x263A},   {17, 0x25C4},  {25, 0x2193}, {65, 'A'},
                {127, 0x2302}, {128, 0xC7},   {176, 0x2591}, {224, 0x3B1}, {228, 0x3A3},
                {240, 0x2261}, {251, 0x221A}, {254, 0x25A0}};
    for (const Map &m : maps)
        EXPECT_EQ(cp437_to_unicode(m.code), m.unicode) << m.code;
}

TEST(Capture, HerculesScreenTextHasTwentyFourRows) {
    platform_reset();
    graphics_reset();
    testing::internal::CaptureStdout();
    gr_init(ADAPTER_HERCULES);
    testing::internal::GetCapturedStdout();
    gr_move_to(23, 0);
    gr_put_string("last");
    std::string path = temp_path("herc.txt");
    ASSERT_TRUE(write_screen_text(path.c_str()));
    EXPECT_EQ(read_file(path), std::string(23, '\n') + "last\n");
    remove(path.c_str());
}

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> index; // palette index a pixel
    std::vector<png_color> palette;
};

bool read_png(const std::string &path, Png *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out->width = (int)png_get_image_width(png, info);
    out->height = (int)png_get_image_height(png, info);
    png_colorp pal;
    int n = 0;
    if (png_get_PLTE(png, info, &pal, &n)) out->palette.assign(pal, pal + n);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < out->height; y++)
        out->index.insert(out->index.end(), rows[y], rows[y] + out->width);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

TEST(Capture, ScreenshotIsTheRawFrameBufferInTheStandardPalette) {
    struct Case {
        int adapter, width, height, colours;
        int colour; // what a plotted pixel reads as
    } cases[] = {{ADAPTER_EGA, 640, 200, 16, 4},
                 {ADAPTER_CGA, 640, 200, 2, 1},
                 {ADAPTER_HERCULES, 720, 348, 2, 1}};
    for (const Case &c : cases) {
        platform_reset();
        graphics_reset();
        testing::internal::CaptureStdout();
        gr_init(c.adapter);
        testing::internal::GetCapturedStdout();
        gr_set_colour(4);
        gr_plot(c.height - 1, c.width - 1, 1);
        gr_plot(0, 1, 1);
        std::string path = temp_path("shot.png");
        ASSERT_TRUE(write_screenshot(path.c_str()));
        Png png;
        ASSERT_TRUE(read_png(path, &png));
        remove(path.c_str());
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        ASSERT_EQ((int)png.palette.size(), c.colours);
        EXPECT_EQ(png.index[0], 0);
        EXPECT_EQ(png.index[1], c.colour);
        EXPECT_EQ(png.index[(size_t)c.height * c.width - 1], c.colour);
        int lit = 0;
        for (uint8_t v : png.index)
            lit += v != 0;
        EXPECT_EQ(lit, 2);
        png_color white = png.palette[c.colours - 1];
        EXPECT_EQ(white.red + white.green + white.blue, 3 * 255);
        if (c.colours == 16) {
            png_color red = png.palette[4], brown = png.palette[6];
            EXPECT_EQ(red.red, 0xAA);
            EXPECT_EQ(red.green, 0);
            EXPECT_EQ(brown.green, 0x55);
        }
    }
}

// ---- Keyboard and clock ----

TEST(Keyboard, ScriptedKeysWaitForTheirMovieKeyCount) {
    platform_reset();
    std::string path = temp_path("keys");
    FILE *f = fopen(path.c_str(), "w");
    fputs("[0 120 x] [2 1 .]\n[2 65 A] ", f);
    fclose(f);
    keyboard_init(path.c_str());
    remove(path.c_str());
    EXPECT_TRUE(kbd_key_waiting());
    EXPECT_EQ(kbd_read_key(), 120);
    EXPECT_FALSE(kbd_key_waiting());
    EXPECT_EQ(kbd_read_key(), 0); // nothing waiting: never blocks
    kbd_note_movie_key();
    EXPECT_FALSE(kbd_key_waiting());
    kbd_note_movie_key();
    EXPECT_TRUE(kbd_key_waiting());
    EXPECT_EQ(kbd_read_key(), 1);
    EXPECT_EQ(kbd_read_key(), 65);
    EXPECT_FALSE(kbd_key_waiting());
}

TEST(Keyboard, AbortRequestConsumesTheWaitingKey) {
    platform_reset();
    std::string path = temp_path("abort");
    FILE *f = fopen(path.c_str(), "w");
    fputs("[0 120 x] [0 1 .]", f);
    fclose(f);
    keyboard_init(path.c_str());
    remove(path.c_str());
    EXPECT_EQ(gr_abort_requested(), 0); // "x": not an abort, and it is gone
    EXPECT_EQ(gr_abort_requested(), 1); // Ctrl-A
    EXPECT_EQ(gr_abort_requested(), 0); // nothing waiting
}

// While the keyboard gives the keys, the Ctrl-A test takes Ctrl-A from among
// the keys typed ahead and nothing else: the keys after it answer its
// question, then the keys before it come, then the rest, in the order typed.
// The same from the window's or terminal's queue and from a scripted keyboard.
std::vector<std::pair<int, long>> tested_keys;

TEST(Keyboard, CtrlATestKeepsTheKeysTypedAheadWhileTheKeyboardIsTheSource) {
    for (bool scripted : {false, true}) {
        SCOPED_TRACE(scripted ? "scripted keyboard" : "queue");
        platform_reset();
        tested_keys.clear();
        kbd_become_key_source();
        platform_watch_tested_keys([](int key, long delivered) {
            tested_keys.push_back({key, delivered});
        });
        auto type = [&](std::vector<int> keys) {
            if (!scripted) {
                for (int k : keys)
                    kbd_queue_push(k);
                return;
            }
            std::string path = temp_path("ahead"), text;
            for (int k : keys)
                text += "[0 " + std::to_string(k) + " .] ";
            FILE *f = fopen(path.c_str(), "w");
            fputs(text.c_str(), f);
            fclose(f);
            keyboard_init(path.c_str());
            remove(path.c_str());
        };
        auto delivered = [] {
            std::vector<int> keys;
            while (kbd_key_waiting()) {
                keys.push_back(kbd_wait_key());
                kbd_note_movie_key();
            }
            return keys;
        };
        // Keys typed while busy, none of them Ctrl-A: the test is not even
        // due, takes nothing when asked, and every key is still there.
        type({'x', ':', '3', 13});
        EXPECT_FALSE(kbd_may_have_key());
        EXPECT_EQ(gr_abort_requested(), 0);
        EXPECT_EQ(delivered(), (std::vector<int>{'x', ':', '3', 13}));

        type({'x', '=', 1, 'y', 13});
        EXPECT_TRUE(kbd_may_have_key());
        EXPECT_EQ(gr_abort_requested(), 1);
        EXPECT_EQ(delivered(), (std::vector<int>{'y', 13})); // the question's answer
        if (!scripted) kbd_queue_push('z');                  // typed after the answer
        gr_abort_handled();
        std::vector<int> rest = {'x', '='};
        if (!scripted) rest.push_back('z');
        EXPECT_EQ(delivered(), rest);
        EXPECT_EQ(gr_abort_requested(), 0);
        // Only the Ctrl-A was taken (and told, for the record's keyboard file).
        long before = scripted ? 0 : 4;
        EXPECT_EQ(tested_keys, (std::vector<std::pair<int, long>>{{1, before}}));
    }
    platform_reset();
}

// Standard input as the keyboard: an escape sequence whose bytes were all
// there when the program looked again is one key, however long the program
// was busy after reading its ESC; an ESC with nothing after it for a moment
// is the Esc key.
TEST(Keyboard, EscapeSequenceIsNotCutByTheProgramBeingBusy) {
    int saved = dup(0), fds[2];
    ASSERT_EQ(pipe(fds), 0);
    dup2(fds[0], 0);
    platform_reset();
    keyboard_use_stdin();
    auto keys_now = [] {
        std::vector<int> keys;
        while (kbd_key_waiting())
            keys.push_back(kbd_read_key());
        return keys;
    };
    // The ESC is read and waits for what may follow. (Should this test itself
    // stall for the ESC's moment between the write and the look, the ESC is
    // rightly the Esc key: then it tries again.)
    auto esc_read = [&] {
        for (int attempt = 0; attempt < 50; attempt++) {
            if (write(fds[1], "\x1b", 1) != 1) return false;
            std::vector<int> keys = keys_now();
            if (keys.empty()) return true;
            if (keys != std::vector<int>{27}) return false;
        }
        return false;
    };
    auto busy = [] { usleep(120 * 1000); }; // more than the lone ESC's moment
    ASSERT_TRUE(esc_read());
    busy(); // meanwhile the rest comes
    ASSERT_EQ(write(fds[1], "[C", 2), 2);
    EXPECT_EQ(keys_now(), std::vector<int>{-77}); // Right
    ASSERT_TRUE(esc_read());
    busy(); // and nothing more came: the Esc key
    EXPECT_EQ(keys_now(), std::vector<int>{27});
    close(fds[1]);
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    platform_reset();
}

double cpu_seconds() {
    return (double)clock() / CLOCKS_PER_SEC;
}

double wall_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

TEST(Clock, WaitsSleepAtThePaceAndPaceZeroNeverWaits) {
    platform_reset();
    platform_set_pace(0);
    uint32_t t0 = clock_ticks();
    double w0 = wall_seconds();
    clock_wait_until(t0 + 1000);
    EXPECT_LT(wall_seconds() - w0, 0.05);
    EXPECT_GE(clock_ticks(), t0 + 1000); // a polling caller sees the target reached
    clock_wait_until(t0);                // a target already passed returns at once
    EXPECT_LT(wall_seconds() - w0, 0.05);

    // Nine ticks at pace 4: about 124 ms, slept rather than spun.
    platform_set_pace(4);
    t0 = clock_ticks();
    w0 = wall_seconds();
    double c0 = cpu_seconds();
    clock_wait_until(t0 + 9);
    double waited = wall_seconds() - w0;
    EXPECT_GE(clock_ticks(), t0 + 9);
    EXPECT_GT(waited, 0.09);
    EXPECT_LT(waited, 1.0);
    EXPECT_LT(cpu_seconds() - c0, waited / 2);
}

} // namespace

#if __has_include(<SDL.h>)
#include <SDL.h>
namespace {
TEST(WindowKeys, PressesBecomeTheRawKeysOfThePc) {
    struct Case {
        int key, mod, raw;
    } cases[] = {
        {SDLK_a, KMOD_LCTRL, 1},
        {SDLK_z, KMOD_RCTRL, 26},
        {SDLK_F1, 0, -59},
        {SDLK_F10, 0, -68},
        {SDLK_F1, KMOD_SHIFT, -84},
        {SDLK_F3, KMOD_CTRL, -96},
        {SDLK_F10, KMOD_ALT, -113},
        {SDLK_a, KMOD_ALT, -30},
        {SDLK_q, KMOD_ALT, -16},
        {SDLK_p, KMOD_ALT, -25},
        {SDLK_l, KMOD_ALT, -38},
        {SDLK_z, KMOD_ALT, -44},
        {SDLK_m, KMOD_ALT, -50},
        {SDLK_HOME, 0, -71},
        {SDLK_HOME, KMOD_CTRL, -119},
        {SDLK_PAGEUP, KMOD_CTRL, -132},
        {SDLK_DELETE, 0, -83},
        {SDLK_TAB, KMOD_SHIFT, -15},
        {SDLK_TAB, 0, 9},
        {SDLK_RETURN, 0, 13},
        {SDLK_ESCAPE, 0, 27},
        {SDLK_BACKSPACE, 0, 8},
        {SDLK_BACKSPACE, KMOD_CTRL, 127},
        {SDLK_a, 0, 0}, // plain letters arrive as text input instead
    };
    for (const Case &c : cases) {
        int raw = window_raw_key(c.key, c.mod);
        if (raw == 0 && c.raw != 0) GTEST_SKIP() << "built without the window back end";
        EXPECT_EQ(raw, c.raw) << SDL_GetKeyName(c.key) << " mod " << c.mod;
    }
}
} // namespace
#endif
