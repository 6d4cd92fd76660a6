// Range variables, summation and arrays, through whole equations evaluated
// the way the worksheet evaluates them, plus the list stepping and array
// growth on their own where a fault hides below the equation level.
#include "sheet_builder.h"

using namespace sheet;

namespace {

class RangeTest : public SheetTest {};

// Values a range variable takes, read by stepping it after its definition.
std::vector<double> steps_of(Value *v) {
    std::vector<double> out;
    if (!v || !value_is_range(v)) return out;
    do {
        out.push_back(v->rp);
        // Ends the loop after 51 values if advance_range does not report the end of the range, so
        // a stepping fault shows as a wrong list and not as a hanging test.
        if (out.size() > 50) break;
    } while (!advance_range(v));
    return out;
}

struct RangeCase {
    const char *first, *second, *last; // second NULL: the two-value form
    std::vector<double> values;        // empty: " range error "
};

TEST_F(RangeTest, RangeDefinitionsStepFromFirstToLast) {
    const RangeCase cases[] = {
        {"1", nullptr, "3", {1, 2, 3}},
        {"3", nullptr, "1", {3, 2, 1}},
        {"1", nullptr, "1", {1}},
        {"0", "0.5", "2", {0, 0.5, 1, 1.5, 2}},
        {"10", "7", "0", {10, 7, 4, 1}},
        {"0", "0", "5", {}},
        {"0", "1", "-5", {}},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(std::string(c.first) + (c.second ? std::string(",") + c.second : "") + ".." +
                     c.last);
        ExprNode *last = c.last[0] == '-' ? un(NK_NEGATE, leaf(c.last + 1)) : leaf(c.last);
        ExprNode *r = c.second ? op(NK_RANGE, op(NK_LIST, leaf(c.first), leaf(c.second)), last)
                               : range(leaf(c.first), last);
        EquationControlBlock *def = add(define("i", r));
        calculate_region(region_of(def));
        if (c.values.empty()) {
            EXPECT_TRUE(has_message(def, " range error "));
            EXPECT_EQ(def->status, ECB_FAILED);
        } else {
            EXPECT_TRUE(messages(def).empty());
            EXPECT_EQ(steps_of(def->def ? def->def->value : nullptr), c.values);
        }
    }
}

TEST_F(RangeTest, RangeWithImaginaryEndIsARangeError) {
    // i := 1..2+3i
    EquationControlBlock *def =
        add(define("i", range(leaf("1"), op(NK_ADD, leaf("2"), leaf("3i")))));
    // The imaginary part appears only when 2+3i has been added up, so the end has to be judged by
    // its computed value and not by the kind of its node.
    calculate_region(region_of(def));
    EXPECT_TRUE(has_message(def, " range error "));
}

TEST_F(RangeTest, RangeErrorsOfContextFormAndUnits) {
    struct Case {
        ExprNode *top;
        const char *message;
    };
    std::vector<Case> cases = {
        {evaluate(range(leaf("1"), leaf("3"))), " illegal context "},
        {define("i", range(leaf("1"), placeholder_new())), " malformed range "},
        {define("i", op(NK_RANGE, op(NK_LIST, leaf("1"), placeholder_new()), leaf("3"))),
         " malformed range "},
        {define("i", range(leaf("1m"), leaf("3l"))), " incompatible units "},
        {define("i", op(NK_RANGE, op(NK_LIST, leaf("1m"), leaf("2t")), leaf("3m"))),
         " incompatible units "},
        {define("i", op(NK_RANGE, op(NK_LIST, leaf("1m"), leaf("2m")), leaf("3l"))),
         " incompatible units "},
        {evaluate(op(NK_LIST, leaf("1"), leaf("2"))), " list out of context "},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.message);
        EquationControlBlock *e = add(c.top);
        calculate_region(region_of(e));
        EXPECT_TRUE(has_message(e, c.message));
        EXPECT_EQ(e->status, ECB_FAILED);
    }
}

TEST_F(RangeTest, RangeKeepsTheDimensionsOfItsEnds) {
    EquationControlBlock *def = add(define("i", range(leaf("1m"), leaf("3m"))));
    EquationControlBlock *ev = add(evaluate(leaf("i")));
    calc_all();
    ASSERT_TRUE(messages(def).empty());
    Value *v = shown(ev);
    ASSERT_NE(v, nullptr);
    // Entry 0 of dims is the exponent of mass, so a range from 1m to 3m hands its variable the
    // first power of mass.
    EXPECT_EQ(v->dims[0], 1.0);
}

TEST_F(RangeTest, EvaluationShowsTheLastCombinationAndTheVariableRewinds) {
    add(define("i", range(leaf("1"), leaf("3"))));
    EquationControlBlock *sq = add(evaluate(op(NK_POWER, leaf("i"), leaf("2"))));
    EquationControlBlock *i = add(evaluate(leaf("i")));
    calc_all();
    // The equation is repeated for i = 1, 2 and 3 and each pass replaces the shown number, which
    // leaves 3^2 = 9.
    EXPECT_EQ(real(sq), 9.0);
    // The variable is back on its first value once the repetitions are over, so a later equation
    // that uses i starts from 1 again.
    EXPECT_EQ(real(i), 1.0);
}

// Counts the value passes of i+j by a user function's side effect is not
// possible, so the odometer is checked on the list itself.
TEST_F(RangeTest, OdometerVariesTheLastRegisteredFastest) {
    // Two hand-made ranges that belong to no equation: a runs over 0, 1, 2 and b over 0, 1, both
    // in steps of 1.
    Value a{}, b{};
    a.range_step = b.range_step = 1.0;
    a.rp = a.range_first = 0;
    a.ip = 2;
    b.rp = b.range_first = 0;
    b.ip = 1;
    // register_range answers 1 for a new variable and also for one already listed, so the answer
    // alone cannot tell them apart; the count of 2 below does.
    ASSERT_EQ(register_range(&a), 1);
    ASSERT_EQ(register_range(&b), 1);
    ASSERT_EQ(register_range(&a), 1); // not added twice
    EXPECT_EQ(range_state.count, 2);
    std::vector<std::pair<double, double>> seen;
    // The starting values are themselves a combination, so they are recorded before the first
    // step. advance_all answers nonzero when the slowest variable runs over, which happens after 3
    // * 2 = 6 combinations and leaves both variables rewound.
    do
        seen.push_back({a.rp, b.rp});
    while (!advance_all());
    std::vector<std::pair<double, double>> want = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(a.rp, 0.0);
    EXPECT_EQ(b.rp, 0.0);
    // Leaving the list does not lower the count: the place of b stays but is passed over, so the
    // next step moves a from 0 to 1 at once instead of trying b first.
    unregister_range(&b);
    EXPECT_EQ(range_state.count, 2);
    EXPECT_EQ(advance_all(), 0); // only a steps now
    EXPECT_EQ(a.rp, 1.0);
}

TEST_F(RangeTest, EleventhRangeVariableIsNotRegistered) {
    Value v[11]{};
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(register_range(&v[k]), 1);
    EXPECT_EQ(register_range(&v[10]), 0);
    // A variable that is already listed is accepted even when the list is full, so the search for
    // a duplicate has to come before the check for room.
    EXPECT_EQ(register_range(&v[3]), 1);
    clear_active_ranges();
    // The answer 1 means the combinations are used up, so a loop that runs its body before
    // stepping evaluates an equation without ranges exactly once.
    EXPECT_EQ(advance_all(), 1); // nothing registered: one combination
}

TEST_F(RangeTest, SumOfTwoRangesRunsEveryCombination) {
    // i := 0..2, j := 0..1, then i+j= shows the last combination 3, and a
    // sum over both counts all six.
    add(define("i", range(leaf("0"), leaf("2"))));
    add(define("j", range(leaf("0"), leaf("1"))));
    EquationControlBlock *ij = add(evaluate(op(NK_ADD, leaf("i"), leaf("j"))));
    // The inner sum starts afresh for each i: 0+1 = 1 for i = 0, 1+2 = 3 for i = 1 and 2+3 = 5 for
    // i = 2, together 9.
    EquationControlBlock *both =
        add(evaluate(sum("i", sum("j", op(NK_ADD, leaf("i"), leaf("j"))))));
    calc_all();
    EXPECT_EQ(real(ij), 3.0);
    EXPECT_EQ(real(both), 9.0); // (0+1+2)*2 + (0+1)*3
}

TEST_F(RangeTest, SummationAddsEveryTerm) {
    struct Case {
        ExprNode *summand;
        double want;
    };
    add(define("j", range(leaf("1"), leaf("100"))));
    add(define("k", leaf("2")));
    // For j = 1..100 the sum is 100*101/2 = 5050 and the sum of squares 100*101*201/6 = 338350.
    // The factor k = 2 doubles the first to 10100, and k alone is added 100 times.
    std::vector<Case> cases = {
        {leaf("j"), 5050},
        {op(NK_MULTIPLY, leaf("k"), leaf("j")), 10100}, // a cached invariant factor
        {op(NK_POWER, leaf("j"), leaf("2")), 338350},
        {leaf("k"), 200}, // a summand without the variable still repeats
    };
    for (auto &c : cases) {
        EquationControlBlock *e = add(evaluate(sum("j", c.summand)));
        // Each round calculates the whole sheet again, so the sums of earlier rounds run once more
        // and must leave j rewound for the new one.
        calc_all();
        EXPECT_TRUE(messages(e).empty());
        EXPECT_DOUBLE_EQ(real(e), c.want);
    }
}

TEST_F(RangeTest, SummationOverANameThatIsNotARange) {
    add(define("n", leaf("4")));
    // A name defined as a plain number and a constant in the variable's place are refused with the
    // same message.
    EquationControlBlock *e = add(evaluate(sum("n", leaf("n"))));
    EquationControlBlock *c = add(evaluate(sum("3", leaf("n"))));
    calc_all();
    EXPECT_TRUE(has_message(e, " not a ranging variable "));
    EXPECT_TRUE(has_message(c, " not a ranging variable "));
}

TEST_F(RangeTest, SumInsideARepetitionDoesNotStepItsVariableTwice) {
    // With j := 1..3, i := 1..2: Σ_j (i*j) = 6i, evaluated for i = 1, 2.
    add(define("j", range(leaf("1"), leaf("3"))));
    add(define("i", range(leaf("1"), leaf("2"))));
    // The sum steps j itself, which leaves i as the one variable that repeats the equation. If j
    // took part in the outer repetition as well, two loops would move it and terms would be lost
    // or repeated.
    EquationControlBlock *e = add(evaluate(sum("j", op(NK_MULTIPLY, leaf("i"), leaf("j")))));
    calc_all();
    // The pass for i = 2 comes last and stays: 2*(1+2+3) = 12.
    EXPECT_EQ(real(e), 12.0);
}

TEST_F(RangeTest, PlainDefinitionOverARangeStoresTheLastRepetition) {
    add(define("i", range(leaf("1"), leaf("3"))));
    // The definition is run for each i and stores 1, 4 and then 9 under the same name, so a reader
    // below finds the 9.
    EquationControlBlock *x = add(define("x", op(NK_POWER, leaf("i"), leaf("2"))));
    EquationControlBlock *show = add(evaluate(leaf("x")));
    calc_all();
    EXPECT_TRUE(messages(x).empty());
    EXPECT_EQ(real(show), 9.0);
    // Recomputing keeps a single record for x: the memory settles.
    std::vector<uint32_t> in_use;
    for (int k = 0; k < 4; k++) {
        // Resets x and marks the other equations dirty, so the redraw has to calculate the
        // definition and its reader anew.
        edited(x);
        draw_all();
        EXPECT_EQ(real(show), 9.0);
        in_use.push_back(memory_in_use());
    }
    // The first round is left out, which allows a single change of memory while things settle.
    // Equal figures for the rounds after it rule out a record lost on each recalculation.
    EXPECT_EQ(in_use[3], in_use[1]);
    EXPECT_EQ(in_use[2], in_use[1]);
}

// ---- arrays -----------------------------------------------------------

class ArrayTest : public SheetTest {
  protected:
    EquationControlBlock *squares = nullptr;
    void SetUp() override {
        // The base set-up has to run first: it starts the program and notes the memory in use
        // before these equations are placed.
        SheetTest::SetUp();
        // i := 0..4, A[i := i^2
        add(define("i", range(leaf("0"), leaf("4"))));
        // The index i is a range, so the definition repeats and fills one element per pass.
        // Nothing is calculated here; each test does that after adding its own equations.
        squares = add(element("A", leaf("i"), op(NK_POWER, leaf("i"), leaf("2"))));
    }
    // The definition's own record and not a copy, so a test that keeps the pointer sees later
    // growth through it. NULL while the equation has no definition.
    Value *array() { return squares->def ? squares->def->value : nullptr; }
};

TEST_F(ArrayTest, ElementDefinitionFillsAVector) {
    calc_all();
    Value *a = array();
    ASSERT_NE(a, nullptr);
    // The length is the highest index plus one: indices 0 to 4 make five rows.
    ASSERT_EQ(a->rows, 5);
    EXPECT_EQ(a->cols, 1);
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(a->rp_array[k], k * k);
    // The squares are real, so no imaginary array is made; one appears when an element first needs
    // it.
    EXPECT_EQ(a->ip_array, nullptr);
}

TEST_F(ArrayTest, ElementReadsAndTheirErrors) {
    struct Case {
        ExprNode *index;
        double want; // when message is NULL
        const char *message;
    };
    std::vector<Case> cases = {
        {leaf("2"), 4, nullptr},
        {leaf("0"), 0, nullptr},
        {leaf("1.7"), 1, nullptr},
        {leaf("4"), 16, nullptr},
        {leaf("5"), 0, " out of array bounds "},
        {un(NK_NEGATE, leaf("1")), 0, " out of array bounds "},
        // Rounded down, not towards zero: just below zero is no element.
        {un(NK_NEGATE, leaf("0.5")), 0, " out of array bounds "},
        {leaf("4.9"), 16, nullptr},
        {leaf("1i"), 0, " must be real "},
        {leaf("1m"), 0, " must be dimensionless "},
        // Only column vectors: a second index is refused.
        {op(NK_LIST, leaf("1"), leaf("0")), 0, " list out of context "},
    };
    std::vector<EquationControlBlock *> reads;
    for (auto &c : cases)
        reads.push_back(add(evaluate(sub("A", c.index))));
    calc_all();
    for (size_t k = 0; k < cases.size(); k++) {
        SCOPED_TRACE(k);
        if (cases[k].message) {
            EXPECT_TRUE(has_message(reads[k], cases[k].message));
            EXPECT_EQ(reads[k]->status, ECB_FAILED);
        } else {
            EXPECT_TRUE(messages(reads[k]).empty());
            EXPECT_EQ(real(reads[k]), cases[k].want);
        }
    }
}

TEST_F(ArrayTest, SubscriptOfAScalarOrOfANonName) {
    add(define("s", leaf("3")));
    EquationControlBlock *scalar = add(evaluate(sub("s", leaf("0"))));
    EquationControlBlock *constant = add(evaluate(op(NK_SUBSCRIPT, leaf("2"), leaf("0"))));
    // Parentheses around the array make its base an expression, which is refused before the array
    // is looked up.
    EquationControlBlock *notname = add(evaluate(op(NK_SUBSCRIPT, paren(leaf("A")), leaf("0"))));
    calc_all();
    EXPECT_TRUE(has_message(scalar, " not an array "));
    EXPECT_TRUE(has_message(constant, " not an array "));
    EXPECT_TRUE(has_message(notname, " not a name "));
}

TEST_F(ArrayTest, ArrayWithoutSubscriptWhereANumberIsNeeded) {
    EquationControlBlock *plus = add(evaluate(op(NK_ADD, leaf("A"), leaf("1"))));
    EquationControlBlock *fn = add(evaluate(op(NK_APPLY, leaf("sin"), paren(leaf("A")))));
    calc_all();
    for (auto *e : {plus, fn}) {
        EXPECT_EQ(e->status, ECB_FAILED);
        EXPECT_TRUE(has_message(e, MSG_ARRAY_NEEDS_INDEX));
    }
}

TEST_F(ArrayTest, LaterElementDefinitionExtendsAndReplacesInPlace) {
    // Below: A[0 := 2i (imaginary), A[7 := 1. Element 0 becomes 2i (its real
    // part 0), the vector grows to 8 with zeros between.
    EquationControlBlock *imag = add(element("A", leaf("0"), leaf("2i")));
    EquationControlBlock *far = add(element("A", leaf("7"), leaf("1")));
    EquationControlBlock *r0 = add(evaluate(sub("A", leaf("0"))));
    calc_all();
    ASSERT_TRUE(messages(imag).empty());
    ASSERT_TRUE(messages(far).empty());
    Value *a = array();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(far->def->value, a); // the same record, extended
    ASSERT_EQ(a->rows, 8);
    ASSERT_NE(a->ip_array, nullptr);
    EXPECT_EQ(a->rp_array[0], 0.0);
    EXPECT_EQ(a->ip_array[0], 2.0);
    EXPECT_EQ(a->rp_array[3], 9.0);
    // The imaginary array covers every row as soon as it exists, so the old real elements read as
    // having a zero imaginary part: A[3] stays 9.
    EXPECT_EQ(a->ip_array[3], 0.0);
    EXPECT_EQ(a->rp_array[5], 0.0);
    EXPECT_EQ(a->rp_array[7], 1.0);
    Value *v = shown(r0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ip, 2.0);
    // Zero may be stored either as an absent real part or as one that is present and 0, and both
    // are accepted.
    EXPECT_TRUE(!v->rf || v->rp == 0.0);
}

TEST_F(ArrayTest, ArraysReturnTheirMemoryWhenTheWorksheetIsCleared) {
    // Index 9 with an imaginary value makes the array grow and gain its second block, so both
    // blocks have to be returned.
    add(element("A", leaf("9"), leaf("2i")));
    calc_all();
    regions_reset();
    // Clearing the worksheet frees the equations, so the pointers kept here must not be used
    // afterwards.
    eqs.clear();
    EXPECT_EQ(memory_in_use(), start_memory);
}

// Growth on its own: elements keep their (row, column) places, new ones are
// zero, and a refused request changes nothing.
TEST_F(ArrayTest, GrowArrayKeepsElementsAndZeroFills) {
    uint32_t before_array = memory_in_use();
    Value *a = value_new();
    // The two numbers are the highest row and column index needed, not sizes: 1, 1 makes room for
    // 2 x 2 elements. The answer is 0 on success.
    ASSERT_EQ(grow_array(a, 1, 1, ARRAY_REAL), 0);
    a->rows = 2;
    a->cols = 2;
    for (int k = 0; k < 4; k++)
        a->rp_array[k] = k + 1; // (0,0)=1 (1,0)=2 (0,1)=3 (1,1)=4
    ASSERT_EQ(grow_array(a, 2, 1, ARRAY_REAL), 0);
    a->rows = 3;
    // Elements are stored column by column, so a third row shifts the second column: (0,1) moves
    // from place 2 to place 3, and the new places (2,0) and (2,1) are zero.
    EXPECT_EQ(std::vector<double>(a->rp_array, a->rp_array + 6),
              (std::vector<double>{1, 2, 0, 3, 4, 0}));
    ASSERT_EQ(grow_array(a, 0, 0, ARRAY_IMAG), 0); // a missing array is made at full size
    // The request names only (0,0), yet all 3 x 2 = 6 places are there, so one index works for
    // both arrays.
    EXPECT_EQ(std::vector<double>(a->ip_array, a->ip_array + 6), std::vector<double>(6, 0.0));
    double *before = a->rp_array;
    EXPECT_EQ(grow_array(a, 2, 1, ARRAY_REAL), 0);
    EXPECT_EQ(a->rp_array, before); // already holds it: untouched
    value_release(a);
    EXPECT_EQ(memory_in_use(), before_array);
}

// A vector filled element by element buys room ahead, doubling, so the fill
// copies it log n times; the room is charged to the budget, and where a
// doubled block is refused exactly the room asked for is taken.
TEST_F(ArrayTest, AVectorGrowsByDoublingWithinTheBudget) {
    calc_all();
    Value *a = array();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rows, 5);
    EXPECT_EQ(a->capacity, 8); // 1, 2, 4, 8
    // An imaginary part arriving later gets a block of the same room.
    EquationControlBlock *c = add(element("A", leaf("6"), leaf("2i")));
    calculate_region(region_of(c));
    EXPECT_EQ(a->rows, 7);
    EXPECT_EQ(a->capacity, 8);
    ASSERT_NE(a->ip_array, nullptr);
    EXPECT_EQ(a->ip_array[6], 2.0);
    EXPECT_EQ(a->ip_array[4], 0.0);
    EXPECT_EQ(a->rp_array[4], 16.0);
    EXPECT_EQ(a->rp_array[5], 0.0);
    // A jump past twice the room takes exactly what it needs: A[999 makes
    // room for 1000.
    calculate_region(region_of(add(element("A", leaf("999"), leaf("3")))));
    EXPECT_EQ(a->rows, 1000);
    EXPECT_EQ(a->capacity, 1000); // room for exactly the elements it holds
    // A[1000 would double the room to 2000 in each array (32 KB); with room
    // left for little more than 1001 each, exactly 1001 are taken.
    EquationControlBlock *big = add(element("A", leaf("1000"), leaf("1")));
    memory_state.memory_total = memory_state.heap_used + 2 * 1001 * 8 + 4096;
    calculate_region(region_of(big));
    EXPECT_NE(big->status, ECB_FAILED);
    EXPECT_EQ(a->rows, 1001);
    EXPECT_EQ(a->capacity, 1001);
    EXPECT_EQ(a->rp_array[1000], 1.0);
    EXPECT_EQ(a->rp_array[999], 3.0);
    EXPECT_EQ(a->rp_array[4], 16.0);
    EXPECT_EQ(a->ip_array[6], 2.0);
}

TEST_F(ArrayTest, RefusedGrowthLeavesTheArrayAndReportsIt) {
    calc_all();
    Value *a = array();
    ASSERT_NE(a, nullptr);
    std::vector<double> kept(a->rp_array, a->rp_array + a->rows);
    // A[30000 := 5i needs two blocks of 240 KB; allow barely one.
    EquationControlBlock *big = add(element("A", leaf("30000"), leaf("5i")));
    memory_state.memory_total = memory_state.heap_used + 300000;
    calculate_region(region_of(big));
    EXPECT_EQ(big->status, ECB_FAILED);
    EXPECT_TRUE(has_message(big, " Memory Allocation Error "));
    EXPECT_EQ(a->rows, 5);
    EXPECT_EQ(a->ip_array, nullptr);
    EXPECT_EQ(std::vector<double>(a->rp_array, a->rp_array + 5), kept);
    EXPECT_EQ(grow_array(a, 40000, 0, ARRAY_REAL), 1);
    EXPECT_EQ(a->rows, 5);
}

} // namespace
