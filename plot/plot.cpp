// Installs the plot operations in the slots through which the layout, the
// display list, the evaluator and the equation editor reach plot nodes. Those
// subsystems know nothing of plots beyond the slots, so a program (or a test)
// without plot_install still handles equations holding plots: as empty boxes
// that check and sample nothing.
#include "plot/plot.h"

#include "equation/edit.h"
#include "equation/layout.h"
#include "eval/evaluate.h"

void plot_install() {
    plot_hooks.layout = plot_layout;
    plot_hooks.draw = plot_draw;
    eval_hooks.plot_check_units = plot_check_units;
    eval_hooks.plot_add_sample = plot_add_sample;
    editor_state.plot_format_prompt = plot_format_prompt;
}
