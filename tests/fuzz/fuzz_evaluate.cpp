// Fuzz target for evaluation: any bytes, read as a worksheet file, are loaded
// into a document whose equations are then calculated and drawn the two ways
// the program does it (drawing each region brings the dirty run above it up
// to date; "process" recalculates everything, global definitions first).
// Clearing the document must give back every record the load and the
// calculations bought, and no step may fault on the trees the reader built.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "aids/key_source.h"
#include "app/main_loop.h"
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
#include "platform/platform.h"
#include "plot/plot.h"
#include "tests/support/program_fixture.h"
#include "text/text_region.h"
#include "ui/viewport.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

// Long calculations are interrupted the way a user would: after a couple
// of hundred keyboard tests of one input, every test finds Ctrl-A and the
// question is answered 'y'. This keeps an input with a huge range quick and
// drives the interrupted state through the drawing and the clearing too.
constexpr int POLLS_BEFORE_INTERRUPT = 200;
int polls = 0;
int interrupt_after_a_while() {
    return ++polls > POLLS_BEFORE_INTERRUPT;
}
const char ANSWER[] = "y\r";
int answer_at = 0;
int answer_key() {
    int k = ANSWER[answer_at];
    answer_at = (answer_at + 1) % 2;
    return k;
}

void start_program() {
    setenv("QUADREL_DISPLAY", "none", 1);
    platform_init();
    memory_init();
    key_source_reset();
    main_loop_reset();
    views_reset();
    gr_init(ADAPTER_EGA);
    eqn_register_kind();
    txt_register_kind();
    plot_install();
    for (int k = 0; k < kind_count(); k++)
        if (kind_row(k).on_start) kind_row(k).on_start();
    open_first_window(nullptr);
}

// Each input starts from a clean calculation state, as a fresh load does.
void reset_calculation() {
    qtest::reset_calculation();
    calc_state.abort_requested = interrupt_after_a_while;
    key_source_machine.source_key = answer_key;
    polls = answer_at = 0;
}

// Draws every region of document 0 in order with its own viewport.
void draw_document() {
    for (Region *r = view_document(0).first; r; r = r->next) {
        RegionKind &k = kind_row(r->kind);
        if (!k.draw_body || !r->body) continue;
        seek_region(view_document(0), r);
        set_viewport_for(current_box_of(view_document(0)));
        k.draw_body(r->body, 0, current_box_of(view_document(0)));
    }
}

// Every equation's tree stays well formed through reading and calculating.
void check_trees() {
    for (Region *r = view_document(0).first; r; r = r->next) {
        if (r->kind != KIND_EQN || !r->body) continue;
        auto *ecb = static_cast<EquationControlBlock *>(r->body);
        if (const char *fault = tree_check(ecb->root)) {
            fprintf(stderr, "tree fault: %s\n", fault);
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        start_program();
        ready = true;
    }
    reset_calculation();
    uint32_t in_use = memory_in_use();
    if (qtest::read_worksheet(view_document(0), data, size) != 0) return 0;
    check_trees();
    draw_document();
    check_trees();
    recalculate_all();
    draw_document();
    check_trees();
    clear_document(view_document(0));
    reset_calculation();
    if (memory_in_use() != in_use) abort();
    return 0;
}
