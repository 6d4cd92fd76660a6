/*
 * Passes values to other functions as arguments or through fields of view_state.
 */
#include "low/windows.h"

int takes_through_a_chain(int row, int window, bool own) {
    return takes_second(row, own ? view_state.current_view : window);
}

void draw(int);

void draws_in_a_mode(int mode) {
    // Saving the old mode lets nested calls unwind, each restoring its caller's value.
    int saved = view_state.carried_mode;
    view_state.carried_mode = mode;
    draw(NK_ONE);
    view_state.carried_mode = saved;
}

void draws_deeper() {
    view_state.carried_depth++;
    draw(0);
    view_state.carried_depth--;
}

void counts() {
    view_state.state_count++;
    int n = view_state.state_count;
    draw(n);
}
