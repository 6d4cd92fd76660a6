// Expression trees built by hand for tests, fuzz targets and benchmarks. It
// needs the evaluator's node functions and nothing above them.
#pragma once
#include <cstdint>

struct ExprNode;

namespace qtest {
// Every record is bought with the size the tree code sells it with, so
// freeing an equation checks the bookkeeping too.
ExprNode *leaf(const char *text);
ExprNode *op(uint16_t kind, ExprNode *left, ExprNode *right);
} // namespace qtest
