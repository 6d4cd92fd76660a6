// Key sequences that once left records behind: each is typed through the
// editor with the main loop's enter/leave bookkeeping (the region the cursor
// leaves gets the leave key, the one it enters the enter key), and clearing
// the worksheet afterwards must give back every byte bought since the start.
#include <ostream>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

// One step of a typed session: a key for the region under the cursor, or,
// with key 0, a cursor move to a cell relative to the origin.
struct Step {
    int key;
    int row = 0, col = 0;
};

struct Session {
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const Session &s, std::ostream *os) {
    *os << s.name;
}

class TypedLeakTest : public eqtest::EditorTest, public ::testing::WithParamInterface<Session> {
  protected:
    Region *under = nullptr;
    int under_row = 0, under_col = 0;

    static bool alive(const Region *r) {
        for (const Region *p = view_document(0).first; p; p = p->next)
            if (p == r) return true;
        return false;
    }
    // Sends the leave key to the region the cursor was in when it is no
    // longer under the cursor, and the enter key to a newly entered one.
    void follow_cursor() {
        void *body;
        Region *now;
        int rr, rc;
        Box box;
        find_region_at_cursor(0, &body, &now, &rr, &rc, &box);
        if (under && !alive(under)) under = nullptr; // removed by its last deletion
        if (under && now != under) {
            seek_region(view_document(0), under);
            set_viewport_for(current_box_of(view_document(0)));
            eqn_handle_key(under->body, KEY_LEAVE, under_row, under_col, nullptr);
            find_region_at_cursor(0, &body, &now, &rr, &rc, &box);
        }
        bool entered = now && now != under;
        under = now;
        under_row = rr;
        under_col = rc;
        if (entered) {
            seek_region(view_document(0), now);
            set_viewport_for(&box);
            eqn_handle_key(now->body, KEY_ENTER, rr, rc, nullptr);
        }
    }
    void run(const std::vector<Step> &steps) {
        for (const Step &s : steps) {
            if (s.key == 0)
                goto_rel(s.row, s.col);
            else
                key(s.key);
            follow_cursor();
        }
    }
};

Step to(int row, int col) {
    return Step{0, row, col};
}

TEST_P(TypedLeakTest, ClearingReturnsEveryByte) {
    run(GetParam().steps);
    regions_reset();
    EXPECT_EQ(memory_in_use(), start_memory);
}

// An element definition that made its own array, recalculated after a
// definition of the same name is typed above it, must free that array when it
// takes the one above instead.
const Session sessions[] = {
    {"ElementDefinitionBelowASecondOne",
     {{'a'}, {'['}, {'~'}, to(-1, 4), {'a'}, {'['}, {'~'}, to(2, 14)}},
    {"NumberedElementDefinitionsAboveEachOther",
     {{'a'}, {'['}, {'1'}, {'~'}, {'2'}, to(-2, 0), {'a'}, {'['}, {'2'}, {'~'}, {'1'}, to(3, 14)}},
};

INSTANTIATE_TEST_SUITE_P(Typed, TypedLeakTest, ::testing::ValuesIn(sessions),
                         [](const ::testing::TestParamInfo<Session> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
