// Dimensions through whole equations: every operator's rule, the power rule
// with its numeric probe of the exponent, and each message.
#include <algorithm>
#include <cmath>

#include "tests/eval/evaluate_fixture.h"

namespace evaltest {

struct DimCase {
    const char *expr;    // evaluated as "expr="
    double dims[4];      // mass, length, time, charge of the result
    const char *message; // or the message it reports
};
void PrintTo(const DimCase &c, std::ostream *os) {
    print_lines({c.expr}, os);
}

class Dimensions : public EvalTest, public ::testing::WithParamInterface<DimCase> {};

TEST_P(Dimensions, OfTheResult) {
    const DimCase &c = GetParam();
    add("i:=1;3");
    std::string line = std::string(c.expr) + "=";
    EquationControlBlock *e = add(line.c_str());
    calc_all();
    if (c.message) {
        // (a failing exponent adds its own message, as (2l)^(1/0) does)
        auto m = messages(e);
        EXPECT_NE(std::find(m.begin(), m.end(), c.message), m.end()) << first_message(e);
        EXPECT_EQ(e->status, 0x602);
        return;
    }
    ASSERT_TRUE(messages(e).empty()) << first_message(e);
    Value *v = shown(e);
    ASSERT_NE(v, nullptr);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(v->dims[k], c.dims[k]) << "exponent " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Dimensions,
    ::testing::Values(
        DimCase{"1m+1l", {}, " incompatible units "}, DimCase{"1m-1q", {}, " incompatible units "},
        DimCase{"1m+2m", {1, 0, 0, 0}, nullptr}, DimCase{"1m*2l", {1, 1, 0, 0}, nullptr},
        DimCase{"4l/2t", {0, 1, -1, 0}, nullptr}, DimCase{"(4l)^0.5", {0, 0.5, 0, 0}, nullptr},
        DimCase{"\\4l", {0, 0.5, 0, 0}, nullptr}, DimCase{"(2l)^2", {0, 2, 0, 0}, nullptr},
        DimCase{"(2l)^(1+1)", {0, 2, 0, 0}, nullptr}, DimCase{"(2l)^-1", {0, -1, 0, 0}, nullptr},
        DimCase{"(2l)^i", {}, " indeterminate dimension "},
        DimCase{"(2l)^(i+1)", {}, " indeterminate dimension "},
        DimCase{"(2l)^(1/0)", {}, " indeterminate dimension "},
        DimCase{"(2l)^(1i)", {}, " dimension to nonreal power "},
        DimCase{"2^(1l)", {}, " must be dimensionless "}, DimCase{"3^i", {0, 0, 0, 0}, nullptr},
        DimCase{"(2m)!", {}, " must be dimensionless "},
        DimCase{"sin(1l)", {}, " must be dimensionless "}, DimCase{"Re(3m)", {1, 0, 0, 0}, nullptr},
        DimCase{"Im(3m*1i)", {1, 0, 0, 0}, nullptr}, DimCase{"|(-2t)", {0, 0, 1, 0}, nullptr},
        DimCase{"-(2q)", {0, 0, 0, 1}, nullptr}, DimCase{"until(1,2m)", {1, 0, 0, 0}, nullptr},
        DimCase{"i$(i*1l)", {0, 1, 0, 0}, nullptr},
        // exponents compare exactly: 0.1 + 0.2 is not 0.3
        DimCase{"(2l)^0.1*(2l)^0.2+(2l)^0.3", {}, " incompatible units "},
        DimCase{"(2l)^0.25*(2l)^0.5+(2l)^0.75", {0, 0.75, 0, 0}, nullptr}));

TEST_F(EvalTest, NumbersSurviveTheDimensionProbe) {
    // the exponent computed early is computed again for the number
    EquationControlBlock *e = sheet({"k:=3", "(2l)^(k-1)="});
    ASSERT_TRUE(messages(e).empty()) << first_message(e);
    EXPECT_EQ(shown(e)->rp, 4);
    EXPECT_EQ(shown(e)->dims[1], 2);
    calc_all(); // the probe's record is released once, on every pass
    EXPECT_EQ(shown(e)->rp, 4);
}

TEST_F(EvalTest, ListDimensionsAreCheckedElementByElement) {
    EquationControlBlock *e = add("1m,2m,3l");
    Value ref{};
    ref.dims[0] = 1;
    ExprNode *list = top_of(e);
    for (ExprNode *n : {list->left_kid->left_kid, list->left_kid->right_kid, list->right_kid}) {
        n->value = parse_constant(n->text);
    }
    EXPECT_EQ(check_list_dims(e, &ref, list), 1);
    EXPECT_EQ(first_message(e), " incompatible units ");
    EXPECT_EQ(e->root->right_kid->left_kid, list->right_kid);
}

TEST(DimensionCompare, ExactAndComplete) {
    Value a{}, b{};
    EXPECT_TRUE(dims_equal(&a, &b));
    EXPECT_TRUE(is_dimensionless(&a));
    b.dims[3] = 1e-300;
    EXPECT_FALSE(dims_equal(&a, &b));
    EXPECT_FALSE(is_dimensionless(&b));
}

} // namespace evaltest
