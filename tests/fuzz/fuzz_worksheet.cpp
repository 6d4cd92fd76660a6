// Fuzz target for the worksheet reader: any bytes, read as a worksheet and
// then appended to itself, must give a well-formed document (the walk forward
// and back agrees with the cached boxes) and free every record it bought.
// Equation bodies are read by the equation kind itself; text bodies by a
// small stand-in that reads lines up to "end".
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/view.h"
#include "equation/tree.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

// A body kind that reads lines up to one that says "end", so the reader's
// hand-over of the file to a kind and back is exercised too.
struct LinesBody {
    int lines;
};
static void lines_read(FILE *f, void **body) {
    char line[LINE_MAX_CHARS + 1];
    int n = 0;
    while (read_line(f, line) == 0 && strcmp(line, "end") != 0)
        n++;
    LinesBody *b = buy_record<LinesBody>(sizeof(LinesBody));
    if (b) b->lines = n;
    *body = b;
}
static void lines_free(void *body) {
    sell(body, sizeof(LinesBody));
}

static void check_document(int d) {
    const Document &D = view_document(d);
    if (!D.first) return;
    int n = 0;
    RegionCursor c = first_region(D);
    do
        n++;
    while (advance(c) == 0);
    if (memcmp(&c.box, &D.last_box, sizeof c.box) != 0) abort();
    c = last_region(D);
    while (step_back(c) == 0)
        n--;
    if (n != 1 || memcmp(&c.box, &D.first_box, sizeof c.box) != 0) abort();
}

static void read_all(FILE *f, int top, int left) {
    if (read_record(view_document(0), f, top, left) != 0) return;
    while (read_record(view_document(0), f, 0, 0) == 0) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setenv("QUADREL_DISPLAY", "none", 1);
        platform_init();
        gr_init(ADAPTER_EGA);
        views_reset();
        open_first_window(nullptr);
        RegionKind k = {"TXT",      nullptr, lines_read, nullptr, nullptr,
                        lines_free, nullptr, nullptr,    nullptr};
        register_kind(KIND_TXT, k);
        eqn_register_kind(); // equation bodies go through the real reader
        ready = true;
    }
    uint32_t in_use = memory_in_use();
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f) return 0;
    read_all(f, 0, 0);
    check_document(0);
    if (!document_empty(view_document(0))) {
        const Box last = view_document(0).last_box;
        rewind(f);
        read_all(f, last.bottom - last.top + 1, -last.left);
        check_document(0);
    }
    fclose(f);
    clear_document(view_document(0));
    if (memory_in_use() != in_use) abort();
    return 0;
}
