// Drawing printed pages with cairo, one drawing for every surface: a PDF of
// all pages, or a PNG a page. Dots and the pixels of the scaled glyphs are
// rectangles filled in one path a page, so that neighbours join without
// seams at any resolution.
#pragma once
#include <string>
#include <vector>

#include "tools/qprint_stream.h"

typedef struct _cairo cairo_t;

namespace qprint {

// The resolution of the PNG pages.
constexpr int PNG_DPI = 150;

// Draws a page in black on a context whose unit is the point, with the
// sheet's top-left corner at the origin. Glyphs are the screen's 8 x 8 ones
// scaled to each character's cell.
void draw_page(cairo_t *cr, const Page &page);

// One PDF of all the pages. 0 on success, else 1 with the reason in *error.
int write_pdf(const std::vector<Page> &pages, const std::string &path, std::string *error);

// The files of n PNG pages: the path itself for one page, else the path with
// "-1", "-2", … before its extension.
std::vector<std::string> png_names(const std::string &path, size_t n);

// One PNG a page at dpi, white paper and black ink, named by png_names. 0 on
// success, else 1 with the reason in *error (pages before it are written).
int write_pngs(const std::vector<Page> &pages, const std::string &path, int dpi,
               std::string *error);

} // namespace qprint
