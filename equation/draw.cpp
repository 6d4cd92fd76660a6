// Drawing an equation region: the EQN kind's draw operation and the common
// redisplay sequence. A region drawn from the worksheet is drawn in its
// finished form unless the worksheet cursor is inside it, and its results are
// brought up to date first. The redisplay alone (the editor's after a key)
// never calculates and draws nothing but its own equation.
#include "equation/display_list.h"
#include "equation/layout.h"
#include "eval/calc_control.h"
#include "expr/tree.h"
#include "ui/window.h"
#include "worksheet/region.h"

namespace {

// Whether the worksheet cursor is inside the region being drawn (the current
// region of the current window's document) on the screen, not on paper. Only
// the window typed in has a cursor that edits: the other window's regions are
// drawn finished.
bool cursor_in_current_region() {
    if (view_state.printing) return false;
    int d = current_view();
    if (d != keyboard_view()) return false;
    if (document_empty(view_document(d)) || !current_region_of(view_document(d))) return false;
    return cell_in_box(cursor_row(), cursor_col(), current_box_of(view_document(d)));
}

} // namespace

void redisplay_equation(EquationControlBlock *body, Region *region, int erase, LayoutOptions form) {
    if (!body || !body->root) return;
    layout(body, body->root, form);
    make_absolute(body->root);
    build_display(body, body->root, form);
    erase_stale(body, erase);
    set_region_body(region, body, body->rows, body->cols);
    draw_new(body);
}

void eqn_draw_body(void *b, int mode, const Box *clip) {
    (void)clip; // the viewport clips every item
    auto *body = static_cast<EquationControlBlock *>(b);
    if (body && body->root) {
        bring_up_to_date(body);
        // A full layout in edit form first shows every parenthesis the
        // finished form may hide, so hidden groups come back when needed.
        if (mode == 0 || (body->status & ECB_SHOWS_RESULT)) layout(body, body->root, EDIT_FORM);
        // The region drawn is the current one.
        redisplay_equation(body, nullptr, mode,
                           cursor_in_current_region() ? EDIT_FORM : FINISHED_FORM);
    }
}
