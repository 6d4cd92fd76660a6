// Fuzz target for the equation editor: the input is a sequence of keys and
// cursor moves typed into the worksheet the way the main loop hands them to
// equation regions. After every key each equation's tree must keep its
// invariants; at the end every equation must read back from its stored form
// as the same tree, stored as the same bytes, and clearing the worksheet must return
// every byte the editor bought.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_loop.h"
#include "app/view.h"
#include "equation/display_list.h"
#include "equation/edit.h"
#include "equation/storage.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/numbers.h"
#include "eval/value.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "tests/support/round_trip.h"
#include "ui/viewport.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace {

constexpr int ORIGIN_ROW = 4, ORIGIN_COL = 8;
constexpr size_t MAX_KEYS = 600;

// Keys the editor acts on, with deletion weighted up so that trees also shrink.
const int keys[] = {
    'a',        'b',        'x',     '1',       '2',    '.',  '_', 224, '+', '-',        '*',
    '/',        '^',        '[',     ':',       '=',    '~',  ';', ',', '!', '|',        '\\',
    '$',        '(',        ')',     ']',       '\'',   '@',  '?', '#', ' ', KEY_DELETE, KEY_DELETE,
    KEY_DELETE, KEY_DELETE, KEY_INS, KEY_TOUCH, KEY_F9, -132, 'f', 'd'};
constexpr int KEY_COUNT = int(sizeof keys / sizeof keys[0]);

// A long calculation (a range of 10^15 steps) is interrupted as a user
// would: after a couple of hundred keyboard tests in one input, every test
// finds Ctrl-A and the question is answered 'y'.
int polls = 0;
int interrupt_after_a_while() {
    if (++polls <= 200) return 0;
    qtest::scripted.keys = {'y', '\r'};
    return 1;
}

void fail(const char *what) {
    fprintf(stderr, "equation fuzz: %s\n", what);
    abort();
}

void check_all() {
    for (Region *r = view_document(0).first; r; r = r->next) {
        if (r->kind != KIND_EQN || !r->body) continue;
        auto *ecb = static_cast<EquationControlBlock *>(r->body);
        if (const char *fault = tree_check(ecb->root)) fail(fault);
    }
}

// The main loop's bookkeeping of the region under the cursor: the region
// left gets key 1 with the position it was entered with, the one entered
// key 0.
struct Under {
    Region *region;
    void *body;
    Box box;
    int rr, rc;
};
Under under;

bool alive(Region *r) {
    for (Region *p = view_document(0).first; p; p = p->next)
        if (p == r) return true;
    return false;
}

void refresh() {
    Under now{};
    find_region_at_cursor(0, &now.body, &now.region, &now.rr, &now.rc, &now.box);
    if (under.region && !alive(under.region)) under.region = nullptr;
    if (under.region && now.region != under.region) {
        seek_region(view_document(0), under.region);
        set_viewport_for(&under.box);
        eqn_handle_key(under.region->body, KEY_LEAVE, under.rr, under.rc, nullptr);
        find_region_at_cursor(0, &now.body, &now.region, &now.rr, &now.rc, &now.box);
    }
    bool entered = now.region && now.region != under.region;
    under = now;
    if (entered) {
        seek_region(view_document(0), now.region);
        set_viewport_for(&now.box);
        eqn_handle_key(now.body, KEY_ENTER, now.rr, now.rc, nullptr);
    }
}

void send(int key) {
    if (!under.region) {
        create_region_at_cursor(KIND_EQN);
        refresh();
        if (!under.region) fail("no region after creating one");
    }
    seek_region(view_document(0), under.region);
    set_viewport_for(&under.box);
    char text[1] = {0};
    eqn_handle_key(under.region->body, key, under.rr, under.rc, text);
    refresh();
}

void move_to(int row, int col) {
    move_cursor(0, row, col, MOVE_ABSOLUTE);
    refresh();
}

// Every equation is a fixed point of storing and reading: the same bytes,
// the same tree.
void check_round_trip() {
    for (Region *r = view_document(0).first; r; r = r->next) {
        if (r->kind != KIND_EQN || !r->body) continue;
        std::string fault = qtest::round_trip_fault(static_cast<EquationControlBlock *>(r->body));
        if (!fault.empty()) {
            fprintf(stderr, "%s\n", fault.c_str());
            fail("stored form changed by a round trip");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setenv("QUADREL_DISPLAY", "none", 1);
        platform_init();
        ready = true;
    }
    qtest::start_program(qtest::WITH_EQUATIONS);
    // The format dialogs ('f', 'd') and the interrupt question read their
    // answer from the key source; with no scripted keys each is cancelled.
    qtest::use_scripted_keys();
    calc_state.abort_requested = interrupt_after_a_while;
    polls = 0;
    uint32_t in_use = memory_in_use();
    under = Under{};
    move_cursor(0, ORIGIN_ROW, ORIGIN_COL, MOVE_ABSOLUTE);

    size_t n = 0;
    for (size_t i = 0; i < size && n < MAX_KEYS; i++, n++) {
        uint8_t b = data[i];
        if (b >= 0xC0) {
            // A cursor move near the first region: three rows, sixteen columns.
            move_to(ORIGIN_ROW - 1 + (b >> 4 & 3), ORIGIN_COL - 1 + (b & 15));
        } else {
            send(keys[b % KEY_COUNT]);
        }
        check_all();
    }
    check_round_trip();
    regions_reset();
    if (memory_in_use() != in_use) fail("memory not returned");
    return 0;
}
