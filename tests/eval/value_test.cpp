// Value records and the value stack: ownership and release, copies, stamps,
// the push and pop primitives, the capacity limits of the stack and of the
// call frames, and the holder count that keeps a definition's record alive
// while a name leaf still points at it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "eval/nodes.h"
#include "eval/value.h"
#include "worksheet/memory.h"

namespace {

// Each test is also a leak check: it must hand back every record and array it took, or it fails in
// TearDown even when its own expectations hold.
class ValueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        value_state_reset();
        // The baseline is read after the reset, so whatever the reset does to the memory in use is
        // not charged to the test.
        start = memory_in_use();
    }
    void TearDown() override { EXPECT_EQ(memory_in_use(), start) << "a record was not returned"; }

    // A 2 x 1 array value with both parts.
    Value *array_value() {
        // The caller owns the record and both buffers. The elements are 1.5+0i and -2+4i. stat
        // stays 0, so value_release frees it all; a test that sets stat to 1 must end with
        // value_free_definition instead.
        Value *v = value_new();
        v->rows = 2;
        v->cols = 1;
        v->rp_array = static_cast<double *>(buy(2 * sizeof(double)));
        v->ip_array = static_cast<double *>(buy(2 * sizeof(double)));
        v->rp_array[0] = 1.5;
        v->rp_array[1] = -2;
        v->ip_array[0] = 0;
        v->ip_array[1] = 4;
        return v;
    }
    uint32_t start = 0;
};

// Gives direct access to an entry with no bounds check and without regard to stack_count, so tests
// can plant and read entries above the top.
StackEntry &at(int k) {
    return value_state.value_stack[k];
}

TEST_F(ValueTest, NewValueIsAllZero) {
    Value *v = value_new();
    ASSERT_NE(v, nullptr);
    Value zero = {};
    // Comparing whole records covers fields added to Value later without a change here.
    EXPECT_EQ(std::memcmp(v, &zero, sizeof zero), 0);
    value_release(v);
}

TEST_F(ValueTest, ReleaseSparesADefinitionsValue) {
    Value *v = value_new();
    // A nonzero stat marks the record as a definition's; value_release then leaves it alone, and
    // only value_free_definition lets go of it.
    v->stat = 1;
    v->rp = 42;
    uint32_t held = memory_in_use();
    value_release(v);
    EXPECT_EQ(memory_in_use(), held);
    EXPECT_EQ(v->rp, 42);
    value_free_definition(v);
}

TEST_F(ValueTest, ReleaseReturnsTheArrayParts) {
    uint32_t before = memory_in_use();
    Value *v = array_value();
    EXPECT_GT(memory_in_use(), before);
    value_release(v);
    EXPECT_EQ(memory_in_use(), before);
}

TEST_F(ValueTest, CopyOfAnArrayIsAScalarThatOwnsNothing) {
    Value *a = array_value();
    a->id = 7;
    a->rf = 1;
    a->rp = 3;
    a->dims[1] = 2;
    // The source is marked as a definition so that the copy's stat of 0 shows the mark is not
    // inherited.
    a->stat = 1;
    Value *c = value_new();
    value_copy(c, a);
    EXPECT_EQ(c->rows, 0);
    EXPECT_EQ(c->cols, 0);
    EXPECT_EQ(c->stat, 0);
    EXPECT_EQ(c->id, 7);
    EXPECT_EQ(c->rp, 3);
    EXPECT_EQ(c->dims[1], 2);
    // Had the copy taken over the array pointers, this release would free the source's arrays and
    // the next line would read freed memory.
    value_release(c); // frees the copy only
    EXPECT_EQ(a->rp_array[1], -2);
    value_free_definition(a);
}

TEST_F(ValueTest, StampsWrapPastZero) {
    EXPECT_EQ(new_stamp(), 1);
    EXPECT_EQ(new_stamp(), 2);
    // Starting at 65534, the next stamp is 65535 and the one after is 1: the value 0 is skipped.
    value_state.stamp_counter = 65534;
    EXPECT_EQ(new_stamp(), 65535);
    EXPECT_EQ(new_stamp(), 1);
    value_stack_reset();
    EXPECT_EQ(new_stamp(), 2) << "the stack reset keeps the counter";
}

TEST_F(ValueTest, ZeroEntries) {
    const struct {
        uint16_t rf;
        double re;
        uint16_t imf;
        double im;
        int zero;
    } cases[] = {
        {1, 0.0, 0, 9.0, 1}, // an absent part counts as zero whatever it holds
        {1, 0.0, 1, 0.0, 1},     {0, 5.0, 0, 5.0, 1},  {1, 0.0, 1, 2.0, 0},
        {1, -1e-300, 0, 0.0, 0}, {0, 0.0, 1, -3.0, 0},
    };
    for (const auto &c : cases) {
        // Entry 3 is written directly while the stack is empty, so the index is absolute, not
        // counted from the top. The test is exact: -1e-300 is not zero, yet 5.0 with its flag at 0
        // is.
        at(3) = {c.rf, c.re, c.imf, c.im, nullptr};
        EXPECT_EQ(is_zero_entry(3), c.zero) << c.rf << " " << c.re << " " << c.imf << " " << c.im;
    }
}

TEST_F(ValueTest, PushAndPop) {
    Value v = {};
    v.rf = 1;
    v.rp = 2.5;
    v.imf = 1;
    v.ip = -1;
    // The pointer is only compared, never followed.
    Value *arr = reinterpret_cast<Value *>(&v); // any marker the push must keep
    at(0).array = arr;
    EXPECT_EQ(push_value(&v), 0);
    EXPECT_EQ(value_state.stack_count, 1);
    EXPECT_EQ(at(0).re, 2.5);
    EXPECT_EQ(at(0).im, -1);
    EXPECT_EQ(at(0).array, arr) << "a number push leaves the array field";

    Value range = {};
    range.range_step = 1;
    range.rp = 4;
    range.ip = 9;
    // The imaginary part is switched on so that the flag of 0 in the pushed entry proves the range
    // push dropped it.
    range.imf = 1;
    EXPECT_EQ(push_value(&range), 1);
    EXPECT_EQ(at(1).rf, 1);
    EXPECT_EQ(at(1).re, 4);
    EXPECT_EQ(at(1).imf, 0) << "a range pushes its current value as a real";

    Value out = {};
    pop_into_value(&out);
    EXPECT_EQ(out.rp, 4);
    EXPECT_EQ(out.imf, 0);
    EXPECT_EQ(value_state.stack_count, 1);

    // Entries 5 and 6 lie above the top. Neither call moves stack_count, which is why the array
    // reference pushed below still lands in entry 1.
    set_entry(5, 1, 2);
    copy_entry(5, 6);
    EXPECT_EQ(at(6).rf, 1);
    EXPECT_EQ(at(6).imf, 1);
    EXPECT_EQ(at(6).im, 2);

    push_array_ref(arr);
    EXPECT_EQ(at(1).array, arr);
    EXPECT_EQ(value_state.stack_count, 2);
}

TEST_F(ValueTest, RangePushDuringTheUnitsProbeIsRefused) {
    Value range = {};
    range.range_step = 0.5;
    value_state.dimension_probe = 1;
    // The result is 1 for an accepted range push too, so it does not signal success; the unchanged
    // stack and the error count show the refusal.
    EXPECT_EQ(push_value(&range), 1);
    EXPECT_EQ(value_state.stack_count, 0);
    EXPECT_EQ(value_state.error_count, 1);
}

TEST_F(ValueTest, ParameterReferencePushesTheArgumentOfTheCurrentFrame) {
    set_entry(0, 10, 0); // something below the frame
    set_entry(1, 20, 1); // first argument
    set_entry(2, 30, 2); // second argument
    value_state.stack_count = 3;
    // The frame's base is entry 1, so parameter 2 is found at 1 + 2 - 1 = entry 2, which holds
    // 30+2i, and is pushed as entry 3.
    ASSERT_EQ(push_frame(1), 1);
    Value param = {};
    param.function_number = 2;
    EXPECT_EQ(push_value(&param), 0);
    EXPECT_EQ(at(3).re, 30);
    EXPECT_EQ(at(3).im, 2);
    pop_frame();
    EXPECT_EQ(value_state.call_depth, 0);
}

TEST_F(ValueTest, StackIsNeverOverrun) {
    Value one = {};
    one.rf = 1;
    one.rp = 1;
    for (int i = 0; i < STACK_SIZE; i++)
        push_value(&one);
    EXPECT_EQ(value_state.error_count, 0);
    // The entry just past the operands is a guard: a push that missed the limit would overwrite
    // the sevens.
    at(STACK_SIZE) = {7, 7, 7, 7, nullptr};
    push_value(&one);
    push_real(2);
    push_array_ref(&one);
    EXPECT_EQ(value_state.stack_count, STACK_SIZE);
    EXPECT_EQ(at(STACK_SIZE).rf, 7) << "nothing written past the operand entries";
    // Each of the three refused pushes adds one error.
    EXPECT_EQ(value_state.error_count, 3);
    EXPECT_EQ(value_state.stack_fault, FAULT_STACK_FULL);
    EXPECT_STREQ(stack_fault_message(value_state.stack_fault), STACK_FULL_MESSAGE);
    // Asking for no entries succeeds even on a full stack.
    EXPECT_EQ(stack_room(0), 1);
    value_stack_reset();
    EXPECT_EQ(value_state.stack_fault, FAULT_NONE);
    EXPECT_EQ(stack_room(STACK_SIZE), 1);
    EXPECT_EQ(stack_room(STACK_SIZE + 1), 0);
}

TEST_F(ValueTest, CallFramesAreNeverOverrun) {
    int opened = 0;
    // Depth d gets base d - 1, so the last frame's base is FRAME_DEPTHS - 2. The refused call that
    // ends the loop changes neither the depth nor that base.
    while (push_frame(opened) == 1)
        opened++;
    EXPECT_EQ(opened, FRAME_DEPTHS - 1) << "depth 0 is never a frame";
    EXPECT_EQ(value_state.call_depth, FRAME_DEPTHS - 1);
    EXPECT_EQ(value_state.frame_base[FRAME_DEPTHS - 1], FRAME_DEPTHS - 2);
    EXPECT_EQ(value_state.stack_fault, FAULT_CALLS_TOO_DEEP);
    EXPECT_STREQ(stack_fault_message(value_state.stack_fault), CALLS_TOO_DEEP_MESSAGE);
    EXPECT_GT(value_state.error_count, 0);
}

// A definition's record that a name leaf still points to survives the
// definition letting go of it; the last holder frees it. Without the holder
// count the leaf's later look at the record would read freed memory (the
// sanitizer build reports it).
TEST_F(ValueTest, RecordOutlivesItsOwnerWhileALeafHoldsIt) {
    Value *def = value_new();
    def->stat = 1;
    def->id = new_stamp();
    def->rp = 3;

    ExprNode *leaf = node_new(NK_LEAF);
    leaf->value = def;
    // The leaf keeps the stamp beside the pointer, so the two can be compared after the definition
    // is gone.
    leaf->param1 = def->id;
    // Setting the pointer does not count as holding; this call does, and node_free later gives the
    // hold back.
    value_ref(def);

    value_free_definition(def); // the defining equation was reset
    ASSERT_EQ(leaf->value, def);
    EXPECT_FALSE(value_is_live(leaf->value));
    EXPECT_EQ(leaf->value->id, leaf->param1) << "still readable";
    EXPECT_EQ(leaf->value->rp, 3);

    node_free(leaf); // the last holder returns the record
}

TEST_F(ValueTest, HeldRecordWithArraysIsFreedWhole) {
    Value *def = array_value();
    def->stat = 1;
    value_ref(def);
    value_ref(def);
    value_free_definition(def);
    // Two holds were taken, so this drops the count to one and the arrays must still be readable;
    // the second drop frees record and arrays, which TearDown confirms.
    value_unref(def);
    EXPECT_EQ(def->rp_array[1], -2) << "one holder remains";
    value_unref(def);
}

TEST_F(ValueTest, UnheldRecordIsFreedAtOnceAndStaysLive) {
    Value *v = value_new();
    value_ref(v);
    // The count falls to zero, but the record still has its owner, so it stays until
    // value_release.
    value_unref(v);
    EXPECT_TRUE(value_is_live(v)) << "dropping a holder does not free an owned record";
    EXPECT_FALSE(value_is_live(nullptr));
    value_release(v);
}

TEST_F(ValueTest, DebugDump) {
    Value *v = array_value();
    v->id = 3;
    v->rf = 1;
    v->rp = 0.5;
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    value_dump(out, v);
    value_dump(out, nullptr);
    // The stream's buffer and size are only sure to be current after a flush or close, so text is
    // read after this.
    std::fclose(out);
    char expected[512];
    // The addresses differ from run to run, so the expected text is built from the live pointers.
    std::snprintf(expected, sizeof expected,
                  "->VALUE: id 3, imf 0,ip 0.000000e+00, rf 1, rp 5.000000e-01, rows 2, stat 0\n"
                  "  address: %lx\n rp array adr %lx\n ip array adr %lx\n"
                  "rp = 1.500000e+00 ip = 0.000000e+00\nrp = -2.000000e+00 ip = 4.000000e+00\n"
                  "----> <no value>\n",
                  (unsigned long)(uintptr_t)v, (unsigned long)(uintptr_t)v->rp_array,
                  (unsigned long)(uintptr_t)v->ip_array);
    EXPECT_EQ(std::string(text), expected);
    // The buffer comes from the C library, so it goes back through free.
    std::free(text);
    value_release(v);
}

} // namespace
