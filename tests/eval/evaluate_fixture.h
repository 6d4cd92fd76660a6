// The evaluation tests' worksheet: equations given as lines of infix text,
// read into trees of the shapes the editor builds, placed one below the other
// in document 0 and evaluated in worksheet order.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/view.h"
#include "equation/tree.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/numbers.h"
#include "eval/ranges.h"
#include "eval/units.h"
#include "eval/value.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

namespace evaltest {

// Reads one equation: ":=" definition, "~" global definition, "=" evaluation
// (units may follow after a space), ";" range, "," list, "$" summation,
// "\" square root, "|" absolute value, "[" subscript, "!" factorial.
ExprNode *parse(const char *text);

class EvalTest : public ::testing::Test {
  protected:
    std::vector<EquationControlBlock *> eqs;
    int next_row = 0;
    uint32_t start_memory = 0;

    void SetUp() override;
    void TearDown() override;
    EquationControlBlock *add(const char *text);
    // Adds the lines and evaluates the worksheet; returns the last equation.
    EquationControlBlock *sheet(std::initializer_list<const char *> lines);
    void calc_all();
    void free_all();
};

ExprNode *top_of(const EquationControlBlock *ecb);
std::vector<std::string> messages(const EquationControlBlock *ecb); // newest first
std::string first_message(const EquationControlBlock *ecb);
Value *shown(const EquationControlBlock *ecb);

} // namespace evaltest
