// Expression trees built by hand for tests, fuzz targets and benchmarks, and
// the error annotations read off an equation. It needs the evaluator's node
// functions and nothing above them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct EquationControlBlock;
struct ExprNode;

namespace qtest {
// Every record is bought with the size the tree code sells it with, so
// freeing an equation checks the bookkeeping too.
ExprNode *leaf(const char *text);
ExprNode *op(uint16_t kind, ExprNode *left, ExprNode *right);
// The top node of an equation below its error annotations, and the
// annotations' messages, newest first.
ExprNode *top_below_messages(const EquationControlBlock *ecb);
std::vector<std::string> messages(const EquationControlBlock *ecb);
} // namespace qtest
