// Pages onto cairo surfaces. Sheet positions are in 1/3600 inch; cairo's
// unit here is the point, 1/72 inch.
#include "tools/qprint_draw.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>

#include "graphics/glyph_table.h"
#include "platform/rom_font.h"

namespace qprint {
namespace {

// Points per sheet unit: with 3600 units to the inch, a dot 60 units wide is 1.2 points.
constexpr double POINT = 72.0 / UNITS_PER_INCH;

// Scan line r of a code's glyph on the screen: the standard set below 128,
// the program's own table above.
uint8_t glyph_row(uint8_t code, int r) {
    // Eight bytes a glyph, with the second table starting at code 128: row 3 of code 200 is byte
    // 72 * 8 + 3 = 579.
    return code < 128 ? rom_font_8x8[code][r] : glyph_table[(code - 128) * 8 + r];
}

// Needs the dots sorted by top, then left, and free of duplicates, as the stream reader leaves
// them in a finished page. Dots 60 wide at 900, 960 and 1020 become one rectangle of 180, and a
// dot at 1140 starts another.
void add_dots(cairo_t *cr, const Page &page) {
    const auto &dots = page.dots;
    size_t i = 0;
    while (i < dots.size()) {
        // A run of touching dots on one line is one rectangle.
        size_t j = i + 1;
        while (j < dots.size() && dots[j].first == dots[i].first &&
               dots[j].second == dots[j - 1].second + page.dot_width)
            j++;
        cairo_rectangle(cr, dots[i].second * POINT, dots[i].first * POINT,
                        static_cast<double>(j - i) * page.dot_width * POINT,
                        page.dot_height * POINT);
        i = j;
    }
}

void add_char(cairo_t *cr, const PrintedChar &c) {
    // Size of one glyph pixel: the cell is divided into 8 x 8 parts, which need not be square.
    double w = c.width * POINT / 8, h = c.height * POINT / 8;
    double left = c.left * POINT, top = c.top * POINT;
    for (int r = 0; r < 8; r++) {
        uint8_t bits = glyph_row(c.glyph, r);
        int x = 0;
        while (x < 8) {
            if (!(bits & (0x80 >> x))) {
                x++;
                continue;
            }
            // Neighbouring set bits become one rectangle: a row of 0x3C runs from x = 2 to end =
            // 6, four pixels wide.
            int end = x;
            while (end < 8 && (bits & (0x80 >> end)))
                end++;
            cairo_rectangle(cr, left + x * w, top + r * h, (end - x) * w, h);
            x = end;
        }
    }
}

double points(int units) {
    return units * POINT;
}

std::string status_text(cairo_status_t s) {
    return cairo_status_to_string(s);
}

} // namespace

void draw_page(cairo_t *cr, const Page &page) {
    cairo_save(cr);
    // The path is not part of the state cairo_save() keeps, so anything left in it would be filled
    // along with the page.
    cairo_new_path(cr);
    // With the winding rule, overlapping rectangles stay solid; the even-odd rule would punch
    // holes where a character lies over dots.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    add_dots(cr, page);
    for (const PrintedChar &c : page.chars)
        add_char(cr, c);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
}

int write_pdf(const std::vector<Page> &pages, const std::string &path, std::string *error) {
    // The surface takes its first size from pages[0], so an empty list has to stop here.
    if (pages.empty()) {
        *error = "no pages to write";
        return 1;
    }
    cairo_surface_t *s =
        cairo_pdf_surface_create(path.c_str(), points(pages[0].width), points(pages[0].height));
    cairo_t *cr = cairo_create(s);
    for (const Page &page : pages) {
        // The size has to be set before anything is drawn on the page.
        cairo_pdf_surface_set_size(s, points(page.width), points(page.height));
        draw_page(cr, page);
        cairo_show_page(cr);
    }
    // A cairo context keeps its first error and ignores later drawing, so one check covers all the
    // pages. It must be read before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes the rest of the file, so a failed write may show in the surface status only
    // after this.
    cairo_surface_finish(s);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(s);
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = "cannot write " + path + ": " + status_text(status);
        return 1;
    }
    return 0;
}

std::vector<std::string> png_names(const std::string &path, size_t n) {
    if (n == 1) return {path};
    std::string stem = path, ext;
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // Only a dot after the last slash starts an extension. "a/b.png" gives "a/b-1.png", while
    // "out.d/page" becomes "out.d/page-1".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path.substr(0, dot);
        ext = path.substr(dot);
    }
    std::vector<std::string> names;
    for (size_t i = 1; i <= n; i++)
        names.push_back(stem + "-" + std::to_string(i) + ext);
    return names;
}

int write_pngs(const std::vector<Page> &pages, const std::string &path, int dpi,
               std::string *error) {
    std::vector<std::string> names = png_names(path, pages.size());
    for (size_t i = 0; i < pages.size(); i++) {
        const Page &page = pages[i];
        // Rounded up so that a partial pixel at the edge is kept: an A4 width of 29764 units at
        // 150 dpi is 1240.17, hence 1241 pixels.
        int w = static_cast<int>(std::ceil(static_cast<double>(page.width) * dpi / UNITS_PER_INCH));
        int h =
            static_cast<int>(std::ceil(static_cast<double>(page.height) * dpi / UNITS_PER_INCH));
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t *cr = cairo_create(s);
        // A new image surface starts out black, so the paper is painted first.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // draw_page() works in points; at 150 dpi one point is about 2.08 pixels.
        cairo_scale(cr, dpi / 72.0, dpi / 72.0);
        draw_page(cr, page);
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        // The file is written only if drawing succeeded, so the first error is the one reported.
        if (status == CAIRO_STATUS_SUCCESS)
            status = cairo_surface_write_to_png(s, names[i].c_str());
        cairo_surface_destroy(s);
        if (status != CAIRO_STATUS_SUCCESS) {
            *error = "cannot write " + names[i] + ": " + status_text(status);
            return 1;
        }
    }
    return 0;
}

} // namespace qprint
