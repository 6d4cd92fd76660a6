// A clean start of the layers up to the evaluator alone, for tests that need
// no screen, no window and no editor: the worksheet, the file container, the
// memory manager, the key source and the calculation emptied; the windows
// given their documents as app/ gives them; the reporter's slots empty (a
// test fills those it looks at) and no editor watching the trees; and an EQN
// row of the test's own whose bodies are equations built by hand.
#pragma once
#include <cstdint>

#include "tests/support/tree_builders.h"

struct EquationControlBlock;

namespace qtest {

// Empties everything named above, the memory budget as the platform reports
// it, and registers the EQN row.
void start_model();
// A new equation with the given top node below its root, marked changed,
// placed as an EQN region of document 0 at (row, col), one row high and
// width + 1 columns wide.
EquationControlBlock *model_equation(ExprNode *top, int row, int width, int col = 0);
// The EQN row's free_body: lets go of what the equation defines, then sells
// its tree and its control block.
void free_model_equation(void *body);

} // namespace qtest
