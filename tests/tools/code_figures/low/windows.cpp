/*
 * Holds the shared view_state and small functions over it.
 */
#include "low/windows.h"

ViewState view_state;

int takes_second(int row, int v) {
    // Negative v selects current_view: with current_view 1, v = -1 reads views[1].top.
    return takes_by_index(v)->top + row;
}

int other_passes_its_row(int v, int row) {
    return takes_second(v, 0) + row; // v in the row's place
}

void takes_lent(int d) {
    view_state.current_view = d;
}

int other_kind(int v) {
    return v == NK_ONE;
}
