// Shared set-up for the worksheet tests: a clean program state, a headless
// screen, and a test region kind whose body is one counted integer.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "worksheet/region.h"

struct CountedBody {
    int value;
};

// Absolute boxes of document d, walked forward; the walk is checked against
// the cached boxes, the backward walk and the (top, left) order.
std::vector<Box> absolute_boxes(int d);
bool operator==(const Box &a, const Box &b);
std::ostream &operator<<(std::ostream &os, const Box &b);
Box box_of(int top, int left, int rows, int cols);

// The test kind lives in row KIND_TXT: bodies are bought CountedBody records,
// written as "v=<value>" lines and read back the same way.
constexpr int TEST_KIND = KIND_TXT;
extern int freed_bodies;
void *make_body(int value);
int body_value(const void *body);

class WorksheetTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Creates a region of the test kind with the given absolute box and value.
    Region *add(int d, Box b, int value = 0);
    void set_cursor(int row, int col);
};
