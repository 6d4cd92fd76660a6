// The plot kind's table of operations (see the header).
#include "eval/plot_hooks.h"

PlotHooks plot_hooks = {nullptr, nullptr, nullptr, nullptr, nullptr};
