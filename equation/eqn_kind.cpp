// The EQN row of the region-kind table: how the worksheet container reads,
// writes, edits, frees, draws and copies an equation region's body.
#include <cstring>

#include "equation/display_list.h"
#include "equation/edit.h"
#include "equation/storage.h"
#include "equation/tree.h"
#include "worksheet/region.h"

namespace {

void free_equation(void *body) {
    ecb_free(static_cast<EquationControlBlock *>(body));
}

void *copy_equation(void *body) {
    return ecb_copy(static_cast<EquationControlBlock *>(body));
}

} // namespace

void eqn_register_kind() {
    RegionKind row{};
    memcpy(row.name, "EQN", 4);
    row.read_body = eqn_read_body;
    row.write_body = eqn_write_body;
    row.handle_key = handle_key;
    row.free_body = free_equation;
    row.draw_body = draw_body;
    row.copy_body = copy_equation;
    register_kind(KIND_EQN, row);
}
