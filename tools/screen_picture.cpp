// screen_picture: a screenshot of the program (the raw frame buffer, one PNG
// pixel per frame-buffer pixel, so 640 x 200 with tall pixels on EGA) turned
// into the picture the window shows: the frame buffer's width times a whole
// scale, stretched to the 4:3 shape of the monitors, each picture pixel taking
// the frame-buffer pixel under its centre as the window's nearest-pixel
// scaling does. An optional box (in picture pixels) cuts a part out of that
// picture, as for the window's icon.
//   screen_picture SCREEN.png PICTURE.png SCALE [LEFT TOP WIDTH HEIGHT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <vector>

static int usage() {
    fputs("usage: screen_picture SCREEN.png PICTURE.png SCALE [LEFT TOP WIDTH HEIGHT]\n", stderr);
    return 2;
}

// A whole number from 0 to 100000, else -1.
static long number(const char *s) {
    char *end;
    long v = strtol(s, &end, 10);
    return *s && !*end && v >= 0 && v <= 100000 ? v : -1;
}

int main(int argc, char **argv) {
    if (argc != 4 && argc != 8) return usage();
    long scale = number(argv[3]);
    if (scale < 1 || scale > 16) return usage();

    png_image in;
    memset(&in, 0, sizeof in);
    in.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&in, argv[1])) {
        fprintf(stderr, "screen_picture: %s: %s\n", argv[1], in.message);
        return 1;
    }
    in.format = PNG_FORMAT_RGB;
    std::vector<png_byte> screen(PNG_IMAGE_SIZE(in));
    if (!png_image_finish_read(&in, nullptr, screen.data(), 0, nullptr)) {
        fprintf(stderr, "screen_picture: %s: %s\n", argv[1], in.message);
        return 1;
    }
    long sw = in.width, sh = in.height;
    long pw = sw * scale, ph = pw * 3 / 4;
    long left = 0, top = 0, w = pw, h = ph;
    if (argc == 8) {
        left = number(argv[4]), top = number(argv[5]), w = number(argv[6]), h = number(argv[7]);
        if (left < 0 || top < 0 || w < 1 || h < 1 || left + w > pw || top + h > ph) {
            fprintf(stderr, "screen_picture: the box is not inside the %ldx%ld picture\n", pw, ph);
            return 2;
        }
    }

    std::vector<png_byte> picture((size_t)w * h * 3);
    for (long y = 0; y < h; y++) {
        // The centre of picture row top + y, in frame-buffer rows.
        long sy = ((top + y) * 2 + 1) * sh / (ph * 2);
        for (long x = 0; x < w; x++) {
            long sx = (left + x) / scale;
            memcpy(&picture[((size_t)y * w + x) * 3], &screen[((size_t)sy * sw + sx) * 3], 3);
        }
    }

    png_image out;
    memset(&out, 0, sizeof out);
    out.version = PNG_IMAGE_VERSION;
    out.width = (png_uint_32)w;
    out.height = (png_uint_32)h;
    out.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&out, argv[2], 0, picture.data(), 0, nullptr)) {
        fprintf(stderr, "screen_picture: %s: %s\n", argv[2], out.message);
        return 1;
    }
    return 0;
}
