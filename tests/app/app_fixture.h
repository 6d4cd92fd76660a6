// A clean program with an EGA screen, one open window and a recording region
// kind in the EQN row, so that the main loop's dispatch and the enter/leave
// protocol can be watched key by key.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/view.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "ui/viewport.h"
#include "worksheet/draw_regions.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

struct KindCall {
    void *body;
    int key, rel_row, rel_col;
};

// The recording kind: key 0 with a NULL body makes a body of one int; every
// other call is recorded.
struct RecordingKind {
    static std::vector<KindCall> calls;
    static int bodies_made;
    static void handle_key(void *body, int key, int rr, int rc, char *) {
        calls.push_back({body, key, rr, rc});
        if (key == 0 && !body) {
            int *b = static_cast<int *>(buy(2, sizeof(int)));
            *b = ++bodies_made;
            const Box *box = current_box_of(view_document(current_view()));
            set_region_body(nullptr, b, box->bottom - box->top + 1, box->right - box->left + 1);
        }
    }
    static void free_body(void *body) { sell(body, 2); }
    static void install() {
        calls.clear();
        bodies_made = 0;
        RegionKind row{};
        memcpy(row.name, "EQN", 4);
        row.handle_key = handle_key;
        row.free_body = free_body;
        register_kind(KIND_EQN, row);
    }
};

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qtest::start_program(0, RecordingKind::install);
        main_state.refresh_pending = 0;
    }
    void TearDown() override {
        regions_reset();
        reset_kinds();
    }
    // Runs one main-loop cycle on a command key.
    void key(int k) {
        push_command_key(k);
        main_loop_cycle();
    }
    std::vector<int> keys_seen() const {
        std::vector<int> out;
        for (auto &c : RecordingKind::calls)
            out.push_back(c.key);
        return out;
    }
    std::string screen_row(int row) const { return qtest::screen_row(row); }
};
