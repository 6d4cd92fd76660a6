// The EQN row of the region-kind table: how the worksheet container reads,
// writes, edits, frees, draws and copies an equation region's body.
#include <cstring>

#include "equation/display_list.h"
#include "equation/edit.h"
#include "equation/storage.h"
#include "equation/tree.h"
#include "worksheet/region.h"

namespace {

void eqn_free_body(void *body) {
    ecb_free(static_cast<EquationControlBlock *>(body));
}

void *eqn_copy_body(void *body) {
    return ecb_copy(static_cast<EquationControlBlock *>(body));
}

} // namespace

void eqn_register_kind() {
    RegionKind row{};
    memcpy(row.name, "EQN", 4);
    row.read_body = eqn_read_body;
    row.write_body = eqn_write_body;
    row.handle_key = eqn_handle_key;
    row.free_body = eqn_free_body;
    row.draw_body = eqn_draw_body;
    row.copy_body = eqn_copy_body;
    register_kind(KIND_EQN, row);
}
