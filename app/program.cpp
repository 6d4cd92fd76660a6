// The table of subsystem resets. A subsystem with state of its own adds its
// reset here, and start-up and every test's clean start then empty it.
#include "app/program.h"

#include "aids/diagnostics.h"
#include "aids/key_source.h"
#include "app/file_commands.h"
#include "app/main_loop.h"
#include "app/undo.h"
#include "app/view.h"
#include "equation/display_list.h"
#include "equation/edit.h"
#include "eval/calc_control.h"
#include "eval/evaluate.h"
#include "eval/numbers.h"
#include "eval/ranges.h"
#include "eval/value.h"
#include "graphics/graphics.h"
#include "help/help.h"
#include "print/print.h"
#include "text/text_region.h"
#include "ui/window.h"
#include "worksheet/document.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"

// Runs the resets one after another in row order, so a row's place decides what is already fresh
// when its function runs: the views are reset before documents are attached to the windows, and
// memory goes after every other row.
const SubsystemReset program_resets[] = {
    {"regions", regions_reset},
    {"documents", document_reset},
    {"kinds", reset_kinds},
    {"text", text_reset},
    {"print", print_reset},
    {"help", help_reset},
    {"views", views_reset},
    {"window documents", attach_documents},
    {"graphics", graphics_reset},
    {"key source", key_source_reset},
    {"diagnostics", diagnostics_reset},
    {"main loop", main_loop_reset},
    {"file commands", file_commands_reset},
    {"undo", undo_reset},
    {"values", value_state_reset},
    {"display settings", display_settings_reset},
    {"evaluator", eval_reset},
    {"ranges", ranges_reset},
    {"calculation", calc_reset},
    {"display lists", display_reset},
    {"editor", editor_reset},
    {"editing state", edit_state_reset},
    {"memory", memory_reset},
};
// Taken from the table's size, 23 for the rows above, so a new row needs no change here; code that
// sees only the extern declaration cannot work it out with sizeof.
const int program_reset_count = sizeof program_resets / sizeof program_resets[0];

// Must run before startup reads the switches: main_loop_reset zeroes main_state, which would wipe
// an adapter choice or /M already stored there.
void program_reset() {
    for (const SubsystemReset &r : program_resets)
        r.reset();
}
