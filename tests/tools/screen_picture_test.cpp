// screen_picture: a screenshot stretched to the window's 4:3 shape, each
// picture row the frame-buffer row under its centre, and a box cut from it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <png.h>
#include <string>
#include <vector>

namespace {

// Pixels are packed RGB, three bytes each, row after row with no padding. red() checks no bounds,
// so a test asserts the size before it looks at pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
    int red(int y, int x) const { return rgb[((size_t)y * width + x) * 3]; }
};

// Each test works in its own temporary folder: write_screen() puts screen.png there, run() starts
// the tool inside it, and read() decodes what the tool wrote.
class ScreenPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() fills in the X's in place, so this must be a writable array.
        char templ[] = "/tmp/screen_pictureXXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // With an error code, a failed clean-up does not throw out of the fixture.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    // A screenshot whose pixel (y, x) has the red value y and the green
    // value x % 256, so every picture pixel tells where it was taken from.
    void write_screen(int width, int height) const {
        std::vector<png_byte> rgb((size_t)width * height * 3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // Rows past 255 wrap: row 300 is stored as 44.
                rgb[((size_t)y * width + x) * 3] = (png_byte)y;
                rgb[((size_t)y * width + x) * 3 + 1] = (png_byte)(x % 256);
            }
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(
            png_image_write_to_file(&image, path("screen.png").c_str(), 0, rgb.data(), 0, nullptr));
    }
    int run(const std::string &args) const {
        // The tool runs from inside the folder, so tests pass bare file names. Its messages are
        // dropped; only the exit status counts.
        std::string cmd =
            "cd '" + dir_ + "' && '" SCREEN_PICTURE_BINARY "' " + args + " 2>/dev/null";
        int status = system(cmd.c_str());
        // -1 lies outside the exit statuses 0 to 255, so an abnormal end never looks like success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Picture read(const char *name) const {
        Picture p;
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path(name).c_str())) return p;
        // The format must be set before the buffer is sized, as PNG_IMAGE_SIZE depends on it.
        image.format = PNG_FORMAT_RGB;
        p.rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return {};
        p.width = image.width, p.height = image.height;
        return p;
    }
    std::string dir_;
};

TEST_F(ScreenPicture, StretchesEachAdapterToFourByThree) {
    struct Case {
        int width, height, scale;
    } cases[] = {{640, 200, 1}, {640, 200, 2}, {720, 348, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.scale));
        write_screen(c.width, c.height);
        ASSERT_EQ(run("screen.png picture.png " + std::to_string(c.scale)), 0);
        Picture p = read("picture.png");
        ASSERT_EQ(p.width, c.width * c.scale);
        ASSERT_EQ(p.height, c.width * c.scale * 3 / 4);
        for (int y = 0; y < p.height; y++) {
            // At 640x200 and scale 1 the picture has 480 rows: row 1 gives 1.5 * 200 / 480 =
            // 0.625, screen row 0, and row 2 gives 1.04, row 1.
            int from = (int)((y + 0.5) * c.height / p.height);
            ASSERT_EQ(p.red(y, 0), from % 256) << "picture row " << y;
        }
        for (int x = 0; x < p.width; x++)
            ASSERT_EQ(p.rgb[((size_t)x) * 3 + 1], (x / c.scale) % 256) << "picture column " << x;
    }
}

TEST_F(ScreenPicture, CutsABoxOfThePictureAndRefusesOneOutsideIt) {
    write_screen(640, 200);
    // After the scale come the box's left, top, width and height, in picture pixels.
    ASSERT_EQ(run("screen.png icon.png 1 78 229 128 128"), 0);
    Picture icon = read("icon.png");
    ASSERT_EQ(icon.width, 128);
    ASSERT_EQ(icon.height, 128);
    EXPECT_EQ(icon.rgb[1], 78);                          // green: the column it came from
    // 95.625 is cut to 95; the box's last row, 229 + 127 = 356, gives 148.
    EXPECT_EQ(icon.red(0, 0), (int)(229.5 * 200 / 480)); // red: the row
    EXPECT_EQ(icon.red(127, 0), (int)(356.5 * 200 / 480));

    // On the 640x480 picture the first box ends at column 641 and the second at row 481, each one
    // too far.
    for (const char *args : {"screen.png out.png 1 600 0 41 10", "screen.png out.png 1 0 400 10 81",
                             "screen.png out.png 0", "screen.png out.png 1 0 0 0 10",
                             "screen.png out.png", "missing.png out.png 1"}) {
        SCOPED_TRACE(args);
        EXPECT_NE(run(args), 0);
        EXPECT_FALSE(std::filesystem::exists(path("out.png")));
    }
}

} // namespace
