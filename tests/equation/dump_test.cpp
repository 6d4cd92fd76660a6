// The Ctrl-Y dump, byte for byte.
#include "editor_fixture.h"

using namespace eqtest;

namespace {

// Adds nothing to EditorTest, whose SetUp records start_memory and puts the cursor in free space.
// The tests compare the whole captured text, so one changed blank in the dump fails them.
class DumpTest : public EditorTest {};

TEST_F(DumpTest, NewEquationMadeByTheKey) {
    testing::internal::CaptureStdout();
    // No region is under the cursor yet, so one is created before it gets the key. The dump
    // therefore shows a root whose right kid is a lone placeholder, printed as a blank.
    key(KEY_DUMP);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Equation Control Block:\n"
                   " Size = 0,0\n"
                   "no def\n"
                   "status: 1536\n"
                   "   NULL display list.\n"
                   "0-level NODE:\n"
                   "  <<NOT POINTING TO PARENT>>\n"
                   "  [0x700d],(null),[0,0,0,0],[0,0,0,0]\n"
                   "\n"
                   "----> <no value>\n"
                   "1-level NODE: <<< CURSOR NODE !! >>> --- \n"
                   "  right kid\n"
                   "  [0x780], ,[0,0,0,0],[0,0,0,0]\n"
                   "\n"
                   "----> <no value>\n");
    // The empty equation the key made does not stay behind.
    EXPECT_EQ(region_count(), 0);
    // start_memory was taken before the region existed, so a control block or node left behind
    // would show here.
    EXPECT_EQ(memory_in_use(), start_memory);
}

TEST_F(DumpTest, LaidOutEquationWithDisplayListAndValues) {
    type("1-x");
    // Typing leaves the cursor on the x at column 4. Moving it to the operator makes the 1-level
    // node carry the cursor mark.
    goto_rel(0, 2); // the '-'
    testing::internal::CaptureStdout();
    key(KEY_DUMP);
    std::string out = testing::internal::GetCapturedStdout();
    // "1 - x" fills columns 0 to 4, hence size 1,5 and the box [0,0,0,4], in the order top, left,
    // bottom, right. The display list runs from x back to 1, and the right kid is printed before
    // the left.
    EXPECT_EQ(out, "Equation Control Block:\n"
                   " Size = 1,5\n"
                   "no def\n"
                   "status: 1536\n"
                   "   Display List:\n"
                   "1,[0,4,0,0],0,x.\n"
                   "1,[0,2,0,0],0,-.\n"
                   "1,[0,0,0,0],0,1.\n"
                   "0-level NODE:\n"
                   "  <<NOT POINTING TO PARENT>>\n"
                   "  [0x700d],(null),[0,0,0,4],[0,2,0,2]\n"
                   "\n"
                   "----> <no value>\n"
                   "1-level NODE: <<< CURSOR NODE !! >>> --- \n"
                   "  right kid\n"
                   "  [0xc3c8],(null),[0,0,0,4],[0,2,0,2]\n"
                   "\n"
                   "----> <no value>\n"
                   "2-level NODE:\n"
                   "  right kid\n"
                   "  [0x782],x,[0,4,0,4],[0,4,0,4]\n"
                   "\n"
                   "----> <no value>\n"
                   "2-level NODE:\n"
                   "  left kid\n"
                   "  [0x782],1,[0,0,0,0],[0,0,0,0]\n"
                   "\n"
                   "----> <no value>\n");
}

TEST_F(DumpTest, ValueLinesAndNullBody) {
    // Built directly, not by a key, so no region owns this equation and the test must free it.
    EquationControlBlock *e = ecb_new();
    Value *v = value_new();
    v->id = 3;
    v->rf = 1;
    v->rp = 2.5;
    // The node takes over the value: ecb_free below releases it too, as the final memory check
    // confirms.
    e->root->right_kid->value = v;
    testing::internal::CaptureStdout();
    // The level is printed as passed in; this node is really one below the root.
    dump_node(e->root->right_kid, nullptr, 4);
    dump_equation(nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    char addr[64];
    // The address differs between runs, so the expected line is built from the pointer itself.
    snprintf(addr, sizeof addr, "  address: %lx\n", (unsigned long)v);
    EXPECT_EQ(out, std::string("4-level NODE:\n"
                               "  right kid\n"
                               "  [0x780], ,[0,0,0,0],[0,0,0,0]\n"
                               "\n"
                               "->VALUE: id 3, imf 0,ip 0.000000e+00, rf 1, rp 2.500000e+00, "
                               "rows 0, stat 0\n") +
                       addr + "NULL POINTER TO EQUATION CONTROL BLOCK\n");
    ecb_free(e);
    EXPECT_EQ(memory_in_use(), start_memory);
}

} // namespace
