// Reading constants and turning values into display trees: the validity rules
// of every constant form, the digits under every display setting (ties round
// away from zero), and the shape of the trees the layout draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "eval/nodes.h"
#include "eval/numbers.h"
#include "eval/value.h"
#include "worksheet/memory.h"

namespace {

// A display tree written out: products in brackets so their nesting shows.
std::string render(const ExprNode *n) {
    // A missing operand becomes visible text, so a tree with a hole fails the string comparison
    // with a readable message instead of crashing the test.
    if (!n) return "<null>";
    switch (kind_of(n->kind)) {
    case NK_LEAF: return n->text;
    // One-operand nodes keep their operand in right_kid and leave left_kid out of the output.
    case NK_NEGATE: return "-" + render(n->right_kid);
    case NK_PAREN: return "(" + render(n->right_kid) + ")";
    case NK_ADD: return render(n->left_kid) + "+" + render(n->right_kid);
    case NK_SUBTRACT: return render(n->left_kid) + "-" + render(n->right_kid);
    case NK_MULTIPLY: return "[" + render(n->left_kid) + "*" + render(n->right_kid) + "]";
    case NK_POWER: return render(n->left_kid) + "^" + render(n->right_kid);
    default: return "<kind " + std::to_string(n->kind) + ">";
    }
}

// Every operand's parent link names the node holding it.
bool parents_ok(const ExprNode *n) {
    // An absent operand counts as correct, which ends the recursion below leaves and one-operand
    // nodes. The parent link of the node passed in first is not checked, only those of the nodes
    // under it.
    if (!n) return true;
    for (const ExprNode *kid : {n->left_kid, n->right_kid})
        if (kid && (kid->parent != n || !parents_ok(kid))) return false;
    return true;
}

// A scalar as the tables write it: rf and imf say whether the real and imaginary parts are
// present, and re and im hold them. Presence is separate from the number, so {1, 0, 1, 0} has both
// parts although both are zero.
struct Z {
    int rf;
    double re;
    int imf;
    double im;
};

// Display settings and value state are globals, so they are reset before each test. Each test must
// also give back every value and node it obtains, because the memory count at the end has to equal
// the one at the start.
class NumbersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display_settings_reset();
        value_state_reset();
        // Taken after the resets, so whatever they do to the memory count is not charged to the
        // test.
        start = memory_in_use();
    }
    void TearDown() override { EXPECT_EQ(memory_in_use(), start) << "a record was not returned"; }

    // The display of a scalar, freed again; "" when the tree is malformed.
    std::string show(Z z, uint16_t lf = 0, const double dims[4] = nullptr) {
        Value *v = value_new();
        v->rf = uint16_t(z.rf);
        v->rp = z.re;
        v->imf = uint16_t(z.imf);
        v->ip = z.im;
        if (dims)
            for (int d = 0; d < 4; d++)
                v->dims[d] = dims[d];
        ExprNode *t = build_value_display(v, lf);
        // The links are checked before rendering because the text alone cannot reveal a wrong
        // parent. The empty string matches no expected display, so a bad link fails the caller's
        // comparison.
        std::string s = parents_ok(t) ? render(t) : "";
        // The tree and the value are released separately; freeing one does not return the other to
        // the memory count.
        tree_free(t);
        value_release(v);
        return s;
    }
    uint32_t start = 0;
};

TEST_F(NumbersTest, ConstantsOfEveryForm) {
    struct Case {
        const char *text;
        bool valid;
        int imaginary;
        double number;
        int dim; // index of the exponent 1.0, or -1
    };
    // Hexadecimal and octal constants are read as 32-bit signed words: 0FFFFFFFFh and 37777777777o
    // both have all 32 bits set and give -1, while 47777777777o needs a 33rd bit and is refused.
    // Leading zeros do not count towards the size, so 012345678h fits. Decimal constants take no
    // exponent and need a digit after the point.
    const Case cases[] = {
        {"17", true, 0, 17, -1},
        {"0", true, 0, 0, -1},
        {".5", true, 0, 0.5, -1},
        {"12.5", true, 0, 12.5, -1},
        {"17m", true, 0, 17, 0},
        {"1.5M", true, 0, 1.5, 0},
        {"4L", true, 0, 4, 1},
        {"5t", true, 0, 5, 2},
        {"6Q", true, 0, 6, 3},
        {"2.5j", true, 1, 2.5, -1},
        {"3i", true, 1, 3, -1},
        {"1.2.3", false, 0, 0, -1},
        {"5.", false, 0, 0, -1},
        {"1e5", false, 0, 0, -1},
        {"2x", false, 0, 0, -1},
        {".m", false, 0, 0, -1},
        {"1-2", false, 0, 0, -1},
        {"0FFh", true, 0, 255, -1},
        {"0FFH", true, 0, 255, -1},
        {"0abch", true, 0, 2748, -1},
        {"0FFFFFFFFh", true, 0, -1, -1},
        {"07FFFFFFFh", true, 0, 2147483647, -1},
        {"012345678h", true, 0, 305419896, -1},
        {"123456789h", false, 0, 0, -1},
        {"00123456789h", false, 0, 0, -1},
        {"0fgh", false, 0, 0, -1},
        {"777o", true, 0, 511, -1},
        {"777O", true, 0, 511, -1},
        {"17777777777o", true, 0, 2147483647, -1},
        {"37777777777o", true, 0, -1, -1},
        {"47777777777o", false, 0, 0, -1},
        {"8o", false, 0, 0, -1},
        {"1.5o", false, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Value *v = parse_constant(c.text);
        ASSERT_EQ(v != nullptr, c.valid);
        // A refused constant yields no value, so there is nothing to inspect or release.
        if (!v) continue;
        EXPECT_EQ(v->rf, c.imaginary ? 0 : 1);
        EXPECT_EQ(v->imf, c.imaginary ? 1 : 0);
        // Exact comparison is sound here, since every expected number in the table is
        // representable in binary without rounding.
        EXPECT_EQ(c.imaginary ? v->ip : v->rp, c.number);
        for (int d = 0; d < 4; d++)
            EXPECT_EQ(v->dims[d], d == c.dim ? 1.0 : 0.0);
        EXPECT_EQ(v->stat, 0);
        value_release(v);
    }
}

TEST_F(NumbersTest, ImaginaryConstantsIgnoreTheUnitSetting) {
    // The unit letter is a setting for output; on input i still marks an imaginary constant when j
    // is the one displayed.
    display_settings.im[0] = 'j';
    Value *v = parse_constant("2i");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->imf, 1);
    EXPECT_EQ(v->ip, 2);
    value_release(v);
}

TEST_F(NumbersTest, BadConstantIsAnnotatedOnItsLeaf) {
    ExprNode *root = node_new(ROOT_WORD);
    ExprNode *leaf = text_leaf("5.");
    root->right_kid = leaf;
    // The parent link must be set by hand, since the annotation is put in the leaf's place under
    // its parent.
    leaf->parent = root;
    EquationControlBlock ecb = {};
    ecb.root = root;
    EXPECT_EQ(read_constant(&ecb, leaf), nullptr);
    // Read again from the root: the error node now stands where the leaf was and holds the leaf as
    // its left operand.
    ExprNode *note = root->right_kid;
    ASSERT_EQ(kind_of(note->kind), NK_ERROR);
    EXPECT_STREQ(note->text, CONSTANT_ERROR_MESSAGE);
    EXPECT_EQ(note->left_kid, leaf);

    ExprNode *seven = text_leaf("7");
    Value *v = read_constant(&ecb, seven);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->rp, 7);
    EXPECT_EQ(root->right_kid, note) << "a good constant adds no annotation";
    value_release(v);
    // This leaf was never hung in the tree, so it is freed on its own; the annotation and the bad
    // leaf go with the root.
    node_free(seven);
    tree_free(root);
}

TEST_F(NumbersTest, DigitsUnderEverySetting) {
    // pre is the most decimals shown, exp the largest exponent still written in fixed point, and z
    // sets the zero threshold at 10^-z. The result e is the power of ten left for the caller to
    // draw. With exp 3, 12345 has exponent 4, so it becomes 1.2345, rounds to 1.235 and returns 4.
    // For 99999.99 the digits 9.999999 round up to 10.000, so the text is 1 and e rises from 4 to
    // 5.
    struct Case {
        double x;
        char radix;
        int pre, exp, z;
        const char *text;
        int e;
    };
    // Fixed point shows every integer digit of the exact binary value.
    const Case cases[] = {
        {1234.5, 'd', 3, 3, 15, "1234.5", 0},
        {12345, 'd', 3, 3, 15, "1.235", 4},  // an exact tie rounds away from zero
        {-12345, 'd', 3, 3, 15, "1.235", 4}, // the sign is the caller's
        {12345, 'D', 3, 3, 15, "1.235", 4},
        {0.5, 'd', 3, 3, 15, "0.5", 0},
        {0.00012, 'd', 3, 3, 15, "0", 0}, // exponent -3 is within exp
        {1e-20, 'd', 3, 3, 15, "0", 0},   // below the zero threshold
        {1e-10, 'd', 3, 3, 9, "0", 0},
        {1e-10, 'd', 3, 3, 15, "1", -10},
        {0, 'd', 3, 3, 15, "0", 0},
        {3, 'd', 3, 3, 15, "3", 0},
        {100, 'd', 0, 3, 15, "100", 0}, // integer digits are never removed
        {12.5, 'd', 0, 3, 15, "13", 0},
        {2.5, 'd', 0, 3, 15, "3", 0},
        {0.125, 'd', 2, 3, 15, "0.13", 0},
        {1.0005, 'd', 3, 3, 15, "1", 0}, // stored just below the tie
        {0.00012345, 'd', 3, 2, 15, "1.234", -4},
        {0.0012345, 'd', 3, 3, 15, "0.001", 0},
        {99999.99, 'd', 3, 3, 15, "1", 5},      // the carry moves the exponent
        {9999.9999, 'd', 3, 3, 15, "10000", 0}, // the carry adds a digit
        {3.14159265, 'd', 5, 3, 15, "3.14159", 0},
        {5, 'd', 3, 0, 15, "5", 0},
        {50, 'd', 3, 0, 15, "5", 1},
        {1234.5678, 'd', 1, 5, 15, "1234.6", 0},
        {0.1, 'd', 50, 3, 15, "0.1000000000000000055511151231257827021182", 0},
        {0x1p100, 'd', 3, 400, 15, "1267650600228229401496703205376", 0},
        {255.9, 'h', 3, 3, 15, "ffh", 0},
        {255.9, 'H', 3, 3, 15, "FFH", 0},
        {8, 'o', 3, 3, 15, "10o", 0},
        {-8, 'O', 3, 3, 15, "10o", 0},
        {4294967301.0, 'h', 3, 3, 15, "5h", 0}, // the low 32 bits
        {1e20, 'h', 3, 3, 15, "63100000h", 0},
        {INFINITY, 'd', 3, 3, 15, "overflow", 0},
        {NAN, 'h', 3, 3, 15, "domain error", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.radix << " pre " << c.pre);
        char out[NUMBER_TEXT_SIZE];
        // The power of ten is returned apart from the text, so both are checked: "1" alone could
        // stand for 1e-10 or for 99999.99.
        int e = format_number(c.x, out, c.radix, c.pre, c.exp, c.z);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(e, c.e);
    }
}

TEST_F(NumbersTest, DisplayTreesWithTheDefaults) {
    // The exponents are in the order mass, length, time, charge, the same order the suffixes m, l,
    // t and q use in constants.
    const double mass[4] = {1, 0, 0, 0};
    const double mass_per_area[4] = {1, -2, 0, 0};
    const double half_time[4] = {0, 0, 0.5, 0};
    struct Case {
        Z value;
        const double *dims;
        const char *shown;
    };
    // Unit factors wrap the number from the left, one product for each nonzero exponent, hence the
    // nested brackets. A negative imaginary part turns the sum into a subtraction of its
    // magnitude. In scientific form the imaginary unit stays with the digits, before the power of
    // ten.
    const Case cases[] = {
        {{1, 2500, 0, 0}, nullptr, "2500"},
        {{1, 25000, 0, 0}, nullptr, "[2.5*10^4]"},
        {{1, -12345, 0, 0}, nullptr, "[-1.235*10^4]"}, // the minus on the digits, as it reads back
        {{1, 1e-5, 0, 0}, nullptr, "[1*10^-5]"},
        {{1, 3, 0, 0}, mass, "[3*mass^1]"},
        {{1, 3, 0, 0}, mass_per_area, "[[3*mass^1]*length^-2]"},
        {{1, 2, 0, 0}, half_time, "[2*time^0.5]"},
        {{0, 0, 1, -4}, nullptr, "-4i"},
        {{1, 3, 1, -4}, nullptr, "(3-4i)"},
        {{1, 3, 1, 4}, nullptr, "(3+4i)"},
        {{1, -3, 1, 4}, nullptr, "(-3+4i)"},
        {{1, 12345, 1, 6}, nullptr, "([1.235*10^4]+6i)"},
        {{1, 3, 1, -12345}, nullptr, "(3-[1.235i*10^4])"},
        {{1, 3, 1, 1e-12}, nullptr, "3"},  // ratio above 10^10
        {{1, 1e-12, 1, 3}, nullptr, "3i"}, // ratio below 10^-10
        {{1, 0, 0, 0}, nullptr, "0"},
        {{1, 0, 1, 0}, nullptr, "0"},
        {{1, -1e-20, 0, 0}, nullptr, "0"},
        {{1, -0.0004, 0, 0}, nullptr, "0"}, // digits of zero carry no sign
        {{0, 0, 1, 0}, mass, "[0*mass^1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(show(c.value, 0, c.dims), c.shown);
    }
}

TEST_F(NumbersTest, DisplayFollowsTheSettings) {
    display_settings.im[0] = 'j';
    EXPECT_EQ(show({0, 0, 1, 2}), "2j");
    display_settings_reset();

    display_settings.rx = 'h';
    EXPECT_EQ(show({1, 255.9, 0, 0}), "ffh");
    // The radix digits come from the magnitude cut to an integer, 255 here, and the minus is a
    // node around them.
    EXPECT_EQ(show({1, -255.9, 0, 0}), "-ffh");
    display_settings.rx = 'o';
    EXPECT_EQ(show({1, -8, 0, 0}), "-10o");
    display_settings.rx = 0; // an unset radix means decimal
    EXPECT_EQ(show({1, 12345, 0, 0}), "[1.235*10^4]");
    // Building the display also writes the default back into the global setting, so the call
    // changes shared state.
    EXPECT_EQ(display_settings.rx, 'd');

    display_settings_reset();
    display_settings.cx = 2;
    // With cx 2 a part is dropped once the other is more than 10^2 times larger; here the ratio is
    // 1000.
    EXPECT_EQ(show({1, 1000, 1, 1}), "1000");
    display_settings.z = 2;
    // Both settings apply: 0.001 is under 10^-2, and 5 / 0.001 = 5000 is over 10^2, so the real
    // part disappears.
    EXPECT_EQ(show({1, 0.001, 1, 5}), "5i");
    display_settings_reset();
    display_settings.exp = 5;
    display_settings.pre = 1;
    EXPECT_EQ(show({1, 12345, 0, 0}), "12345");
    // The exponent 6 exceeds exp 5, so this goes to scientific form with one decimal, while 12345
    // with exponent 4 stays fixed.
    EXPECT_EQ(show({1, 1234567, 0, 0}), "[1.2*10^6]");
}

TEST_F(NumbersTest, LocalFormatWordOverridesTheGlobals) {
    // bits 15-12 radix (1 d, 2 o, 3 h), 11-8 cx, 7-4 exp, 3-0 pre
    const struct {
        // For example 0x1121 means decimal, cx 1, exp 2, pre 1: 123.456 has exponent 2 and stays
        // fixed as 123.5, but 1234 has exponent 3 and becomes 1.2*10^3.
        uint16_t lf;
        Z value;
        const char *shown;
    } cases[] = {
        {0x1121, {1, 123.456, 0, 0}, "123.5"},  {0x1121, {1, 1234, 0, 0}, "[1.2*10^3]"},
        {0x3000, {1, 255, 0, 0}, "ffh"},        {0x2000, {1, 255, 0, 0}, "377o"},
        {0x1233, {1, 1000, 1, 1}, "1000"},      // its own cx of 2
        {0x1A33, {1, 1000, 1, 1}, "(1000+1i)"}, // cx 10
        {0x0033, {1, 1234.5, 0, 0}, "1234.5"},  // no radix code: decimal
        {0xF033, {1, 255, 0, 0}, "255"},        // a code no dialog makes: decimal
    };
    // The globals are set to values that would show in the results: 1234.5 would lose its decimal
    // and come out in hexadecimal if either were used.
    display_settings.rx = 'h';
    display_settings.pre = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(show(c.value, c.lf), c.shown);
    }
}

TEST_F(NumbersTest, InfiniteOrUndefinedResultsAreNotDigits) {
    EXPECT_EQ(show({1, INFINITY, 0, 0}), " overflow ");
    // One infinite part that is present replaces the whole display, even though the other part is
    // finite.
    EXPECT_EQ(show({1, 3, 1, -INFINITY}), " overflow ");
    EXPECT_EQ(show({1, NAN, 0, 0}), " domain error ");
    EXPECT_EQ(show({0, NAN, 1, 2}), "2i") << "an absent part does not count";

    Value v = {};
    v.rf = 1;
    v.rp = HUGE_VAL;
    EXPECT_EQ(value_display_fault(&v), MATH_OVERFLOW);
    v.imf = 1;
    v.ip = NAN;
    // The real part is still infinite here, so this also fixes the precedence: a domain error
    // outranks an overflow.
    EXPECT_EQ(value_display_fault(&v), MATH_DOMAIN);
    v.rp = 1;
    v.ip = 2;
    EXPECT_EQ(value_display_fault(&v), 0);
}

TEST_F(NumbersTest, UnitFactorsAndLeaves) {
    ExprNode *leaf = text_leaf("abc");
    EXPECT_EQ(kind_of(leaf->kind), NK_LEAF);
    // Room for three characters and the terminator.
    EXPECT_EQ(leaf->text_cap, 4);
    // A zero exponent adds no factor and hands back the same node, so the leaf can be used again
    // below.
    EXPECT_EQ(append_unit_factor(leaf, "mass", 0), leaf);

    ExprNode *t = append_unit_factor(leaf, "charge", -1.5);
    ASSERT_EQ(kind_of(t->kind), NK_MULTIPLY);
    EXPECT_EQ(t->left_kid, leaf);
    const ExprNode *power = t->right_kid;
    ASSERT_EQ(kind_of(power->kind), NK_POWER);
    // A negative exponent is stored as a negation over the digits 1.5, not as a leaf with a minus
    // in its text.
    ASSERT_EQ(kind_of(power->right_kid->kind), NK_NEGATE);
    EXPECT_STREQ(power->right_kid->right_kid->text, "1.5");
    EXPECT_TRUE(parents_ok(t));
    // The leaf became the product's left operand, so freeing the product frees it too.
    tree_free(t);
}

} // namespace
