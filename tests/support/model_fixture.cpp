// A clean start of the layers up to the evaluator (see the header).
#include "tests/support/model_fixture.h"

#include <cstring>

#include "aids/diagnostics.h"
#include "aids/key_source.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/nodes.h"
#include "eval/numbers.h"
#include "eval/ranges.h"
#include "eval/value.h"
#include "expr/tree.h"
#include "platform/platform.h"
#include "ui/window.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"
#include "worksheet/report.h"

namespace qtest {

void free_model_equation(void *body) {
    EquationControlBlock *ecb = static_cast<EquationControlBlock *>(body);
    if (ecb->def) eval_forget_definition(ecb); // other equations may hold its value
    tree_free(ecb->root);
    sell_record(ecb, ECB_CHARGE);
}

void start_model() {
    // What holds memory sells it before the budget starts afresh.
    regions_reset();
    reset_kinds();
    document_reset();
    value_state_reset();
    display_settings_reset();
    eval_reset();
    ranges_reset();
    calc_reset();
    key_source_reset();
    diagnostics_reset();
    memory_reset();
    platform_reset();
    memory_init();
    reporter = Reporter{};
    tree_watch = TreeWatch{}; // no editor holds pointers into the trees
    views_reset();
    for (int v = 0; v < 2; v++)
        view_state.views[v].doc = &region_state.documents[v];
    RegionKind eqn{};
    strcpy(eqn.name, "EQN");
    eqn.free_body = free_model_equation;
    register_kind(KIND_EQN, eqn);
}

EquationControlBlock *model_equation(ExprNode *top, int row, int width, int col) {
    EquationControlBlock *ecb = buy_record<EquationControlBlock>(ECB_CHARGE);
    ecb->root = op(ROOT_WORD, nullptr, top);
    reset_changed_equation(ecb);
    Box box{int16_t(row), int16_t(col), int16_t(row), int16_t(col + width)};
    create_region(region_state.documents[0], &box, KIND_EQN, ecb);
    return ecb;
}

} // namespace qtest
