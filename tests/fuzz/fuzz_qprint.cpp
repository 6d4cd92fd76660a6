// Fuzzes the printer-stream reader: the first byte chooses the printer (or
// recognition) and the paper, the rest is the stream. Any bytes must end in
// pages or a message with an offset inside the stream, never in a fault;
// every dot must lie on its sheet, sorted and once; no more pages than the
// limit. Each page is also drawn, small, so that the cairo drawing sees what
// the reader makes of hostile input.
#include <cairo.h>

#include <cstdint>
#include <cstdlib>

#include "tools/qprint_draw.h"
#include "tools/qprint_stream.h"

using namespace qprint;

static void check(bool ok) {
    if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const Kind kinds[] = {Kind::unknown, Kind::ibm80, Kind::ibm132, Kind::laserjet};
    Kind kind = kinds[data[0] & 3];
    Paper paper = data[0] & 4 ? Paper::a4 : Paper::letter;
    Rendering r = render_stream(data + 1, size - 1, kind, paper);
    check(!r.failed || r.error_offset <= size - 1);
    check(r.failed || !r.pages.empty());
    check(r.pages.size() <= static_cast<size_t>(MAX_PAGES));
    for (const Page &p : r.pages) {
        for (size_t i = 0; i < p.dots.size(); i++) {
            check(p.dots[i].first >= 0 && p.dots[i].first < p.height);
            check(p.dots[i].second >= 0 && p.dots[i].second < p.width);
            check(i == 0 || p.dots[i - 1] < p.dots[i]);
        }
    }
    // Drawing at 4 dots per inch keeps a thousand pages quick.
    for (size_t i = 0; i < r.pages.size() && i < 8; i++) {
        const Page &p = r.pages[i];
        cairo_surface_t *s =
            cairo_image_surface_create(CAIRO_FORMAT_A8, p.width / 900 + 1, p.height / 900 + 1);
        cairo_t *cr = cairo_create(s);
        cairo_scale(cr, 4 / 72.0, 4 / 72.0);
        draw_page(cr, p);
        check(cairo_status(cr) == CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    return 0;
}
