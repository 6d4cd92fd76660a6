// The shared fixture of the worksheet tests.
#include "worksheet_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "aids/diagnostics.h"
#include "app/view.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"

int freed_bodies;

bool operator==(const Box &a, const Box &b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
std::ostream &operator<<(std::ostream &os, const Box &b) {
    return os << "(" << b.top << "," << b.left << ")-(" << b.bottom << "," << b.right << ")";
}
// Edges are inclusive, hence the - 1: box_of(2, 3, 1, 4) gives (2,3)-(2,6).
Box box_of(int top, int left, int rows, int cols) {
    return Box{static_cast<int16_t>(top), static_cast<int16_t>(left),
               static_cast<int16_t>(top + rows - 1), static_cast<int16_t>(left + cols - 1)};
}

std::vector<Box> absolute_boxes(int d) {
    std::vector<Box> out;
    const Document &D = view_document(d);
    if (!D.first) {
        EXPECT_EQ(D.last, nullptr);
        EXPECT_EQ(D.current, nullptr);
        return out;
    }
    // SIZE_MAX means not found, so the bound check after the walk fails if no region matched.
    size_t current_at = SIZE_MAX;
    RegionCursor c = first_region(D);
    do {
        if (c.region == D.current) current_at = out.size();
        out.push_back(c.box);
    } while (advance(c) == 0);
    EXPECT_EQ(c.region, D.last);
    EXPECT_EQ(out.front(), D.first_box);
    EXPECT_EQ(out.back(), D.last_box);
    // The cached current box must be right for the current region.
    EXPECT_LT(current_at, out.size()) << "the current region is not in the document";
    if (current_at < out.size()) {
        EXPECT_EQ(D.current_box, out[current_at]);
    }
    c = last_region(D);
    size_t i = out.size();
    do {
        EXPECT_GT(i, 0u);
        // EXPECT_GT does not stop the test; without this break a backward walk longer than the
        // forward one would index before the vector's start.
        if (i == 0) break;
        EXPECT_EQ(c.box, out[--i]);
    } while (step_back(c) == 0);
    EXPECT_EQ(i, 0u);
    for (size_t j = 1; j < out.size(); j++)
        EXPECT_FALSE(box_precedes(&out[j], &out[j - 1])) << "out of order at " << j;
    return out;
}

static int test_write(FILE *f, void *body) {
    char line[32];
    snprintf(line, sizeof line, "v=%d", body_value(body));
    return write_line(f, line);
}
static void test_read(FILE *f, void **body) {
    char line[LINE_MAX_CHARS + 1];
    int v;
    // A failed read or a malformed line leaves *body as the caller set it.
    if (read_line(f, line) == 0 && sscanf(line, "v=%d", &v) == 1) *body = make_body(v);
}
static void test_free(void *body) {
    freed_bodies++;
    sell(body, sizeof(CountedBody));
}
static void *test_copy(void *body) {
    return make_body(body_value(body));
}

void *make_body(int value) {
    CountedBody *b = buy_record<CountedBody>(sizeof(CountedBody));
    b->value = value;
    return b;
}
int body_value(const void *body) {
    // A null body reads as -1, so it is written as "v=-1".
    return body ? static_cast<const CountedBody *>(body)->value : -1;
}

void WorksheetTest::SetUp() {
    setenv("QUADREL_DISPLAY", "none", 1);
    setenv("QUADREL_PACE", "0", 1);
    diagnostic_state.diagnostic_level = 0;
    memory_reset();
    memory_state.memory_total = memory_state.memory_free = 1u << 20;
    platform_init();
    gr_init(ADAPTER_EGA);
    views_reset();
    open_first_window(nullptr);
    reset_kinds();
    RegionKind k = {"TXT",     nullptr, test_read, test_write, nullptr,
                    test_free, nullptr, test_copy, nullptr};
    register_kind(TEST_KIND, k);
    freed_bodies = 0;
}

void WorksheetTest::TearDown() {
    // Regions go first, while the test kind is still registered and before the memory count is
    // checked.
    regions_reset();
    EXPECT_EQ(memory_in_use(), 0u) << "a record was not sold";
    reset_kinds();
    memory_reset();
}

Region *WorksheetTest::add(int d, Box b, int value) {
    create_region(view_document(d), &b, TEST_KIND, make_body(value));
    Document &D = view_document(d);
    // The region is found again by its value, so with duplicate values the earliest in the list is
    // returned, not necessarily the new one.
    for (Region *r = D.first; r; r = r->next)
        if (body_value(r->body) == value) return r;
    return nullptr;
}

void WorksheetTest::set_cursor(int row, int col) {
    View *w = view_of(0);
    w->cursor_row = static_cast<int16_t>(row);
    w->cursor_col = static_cast<int16_t>(col);
}
