// Installs the plot operations in the one table (plot_hooks) through which the
// layout, the display list, the evaluator and the equation editor reach plot
// nodes. Those
// subsystems know nothing of plots beyond the slots, so a program (or a test)
// without plot_install still handles equations holding plots: as empty boxes
// that check and sample nothing.
#include "plot/plot.h"

#include "eval/plot_hooks.h"

void plot_install() {
    plot_hooks.layout = plot_layout;
    plot_hooks.draw = plot_draw;
    plot_hooks.check_units = plot_check_units;
    plot_hooks.add_sample = plot_add_sample;
    plot_hooks.format_prompt = plot_format_prompt;
}
