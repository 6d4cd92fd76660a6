// The shared set-up of tests, fuzz targets and benchmarks (see the header).
#include "tests/support/program_fixture.h"

#include <cstdlib>
#include <cstring>

#include "aids/key_source.h"
#include "app/main_loop.h"
#include "app/program.h"
#include "app/view.h"
#include "equation/display_list.h"
#include "equation/edit.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/numbers.h"
#include "eval/ranges.h"
#include "eval/value.h"
#include "graphics/graphics.h"
#include "platform/file_faults.h"
#include "platform/platform.h"
#include "text/text_region.h"
#include "ui/viewport.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace qtest {

// Kinds are registered after memory_init and before the first window opens; install runs after the
// built-in kinds and may be null.
void start_program(unsigned parts, void (*install)(), int adapter) {
    program_reset();
    platform_reset();
    memory_init();
    if (parts & WITH_EQUATIONS) eqn_register_kind();
    if (parts & WITH_TEXT) txt_register_kind();
    if (install) install();
    gr_init(adapter);
    open_first_window(nullptr);
}

void reset_calculation() {
    value_state_reset();
    display_settings_reset();
    eval_reset();
    ranges_reset();
    calc_reset();
}

EquationControlBlock *place_equation(ExprNode *top, int row, int width) {
    EquationControlBlock *ecb = ecb_new();
    tree_free(ecb->root->right_kid); // the placeholder a new equation starts with
    // Both links are set by hand: the root takes top as its right operand, and top points back at
    // the root. The control block holds the tree from here on.
    ecb->root->right_kid = top;
    top->parent = ecb->root;
    ecb->status = ECB_CHANGED;
    Box box{int16_t(row), 0, int16_t(row), int16_t(width)};
    create_region(view_document(0), &box, KIND_EQN, ecb);
    return ecb;
}

bool key_to_equation(int key) {
    void *body;
    Region *region;
    int rr, rc;
    Box box;
    int kind = find_region_at_cursor(0, &body, &region, &rr, &rc, &box);
    if (kind == NO_REGION) {
        create_region_at_cursor(KIND_EQN);
        // The first lookup found no region, so region, box and the offsets are filled again from
        // the one just made.
        kind = find_region_at_cursor(0, &body, &region, &rr, &rc, &box);
        if (kind != KIND_EQN) return false;
        set_viewport_for(&box);
        eqn_handle_key(nullptr, KEY_ENTER, 0, 0, (char *)"");
        // The enter key went in with a null body, so the body for the caller's key is fetched from
        // the document afterwards.
        body = current_body_of(view_document(0));
    }
    main_state.current_region = region;
    set_viewport_for(&box);
    char text[1] = {0};
    eqn_handle_key(body, key, rr, rc, text);
    return true;
}

int read_worksheet(Document &D, const void *data, size_t size) {
    FILE *f = fmemopen(const_cast<void *>(data), size, "r");
    if (!f) return 1;
    // Any nonzero return from read_record ends the reading, and the result is still 0: it tells
    // only that the bytes could be opened.
    while (read_record(D, f, 0, 0) == 0) {
    }
    fclose(f);
    return 0;
}

std::string written(const std::function<void(FILE *)> &write) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    write(f);
    // Closing the stream brings buf and len up to date, so the string is built after it. Passing
    // the length keeps zero bytes, and buf is malloc memory that has to be freed here.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

std::vector<WriteRun> write_with_each_failure(int (*write_body)(FILE *, void *), void *body) {
    std::vector<WriteRun> runs;
    // On the first pass runs is still empty, so the test for 0 must come before the one that reads
    // runs[0]. That clean pass sets the bound: 3 operations in it give passes 0, 1, 2 and 3, four
    // runs in all.
    for (long fail_at = 0; fail_at == 0 || fail_at <= runs[0].operations; fail_at++) {
        file_fault_reset();
        file_fault_state.fail_at = fail_at;
        FILE *f = tmpfile(); // a file: writes to memory never fail so
        int result = write_body(f, body);
        fclose(f);
        runs.push_back({result, file_fault_state.count});
    }
    file_fault_reset();
    return runs;
}

std::string screen_row(int row) {
    std::string s;
    for (int c = 0; c < 80; c++)
        s += static_cast<char>(screen_cell(row, c) ? screen_cell(row, c) : ' ');
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void start_headless_program_once() {
    static bool done = false;
    if (done) return;
    setenv("QUADREL_DISPLAY", "none", 1);
    setenv("QUADREL_PACE", "0", 1);
    platform_init();
    memory_init();
    gr_init(ADAPTER_EGA);
    eqn_register_kind();
    views_reset();
    open_first_window(nullptr);
    done = true;
}

ScriptedKeys scripted;

static int scripted_key() {
    // 27 is Escape. With "y" and Enter queued, the calls return 'y', '\r' and then 27 for as long
    // as they go on, and enters ends at 1.
    if (scripted.keys.empty()) return 27;
    int k = scripted.keys.front();
    scripted.keys.pop_front();
    if (k == '\r') scripted.enters++;
    return k;
}

void use_scripted_keys() {
    scripted.keys.clear();
    scripted.enters = 0;
    key_source_machine.source_key = scripted_key;
}

} // namespace qtest
