// The evaluation tests' worksheet: equations given as lines of infix text,
// read into trees of the shapes the editor builds, placed one below the other
// in document 0 and evaluated in worksheet order.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/nodes.h"
#include "eval/numbers.h"
#include "eval/ranges.h"
#include "eval/units.h"
#include "eval/value.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/model_fixture.h"
#include "ui/window.h"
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

// Worksheet lines for a case's name: "x:=3 | y=", bytes outside printable
// ASCII as \xHH so that the name stays plain text.
inline void print_lines(const std::vector<const char *> &lines, std::ostream *os) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < lines.size(); i++) {
        if (i) *os << " | ";
        for (const char *p = lines[i]; *p; p++) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= ' ' && c < 127)
                *os << char(c);
            else
                *os << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
}

ExprNode *top_of(const EquationControlBlock *ecb);
std::vector<std::string> messages(const EquationControlBlock *ecb); // newest first
std::string first_message(const EquationControlBlock *ecb);
Value *shown(const EquationControlBlock *ecb);

} // namespace evaltest
