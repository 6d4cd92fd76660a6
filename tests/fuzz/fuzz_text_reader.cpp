// Fuzz target: the stored form of text bodies is outside input. Any bytes are
// read as a body; a body that comes back must be well formed, write out, copy
// and free without leaving memory behind.
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "text/text_edit.h"
#include "worksheet/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        memory_init();
        ready = true;
    }
    uint32_t before = memory_in_use();
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f) return 0;
    void *body = nullptr;
    txt_read_body(f, &body);
    fclose(f);
    if (body) {
        TextBody *b = static_cast<TextBody *>(body);
        int rows = 0;
        for (TextLine *l = b->first_line; l; l = l->next, rows++) {
            assert(text_line_length(l) < l->text_cap);
            assert(!l->next || l->next->prev == l);
        }
        assert(rows == b->last_row + 1);
        assert(b->border_col >= 1 && b->border_col <= TEXT_MAX_BORDER);
        FILE *out = fopen("/dev/null", "w");
        txt_write_body(out, b);
        fclose(out);
        void *copy = txt_copy_body(b);
        txt_free_body(copy);
        txt_free_body(b);
    }
    assert(memory_in_use() == before);
    return 0;
}
