// The program entry: everything happens in quadrel_main, on a stack deep
// enough for the deepest equation. The window's title bar names the
// worksheet of the current window.
#include "app/main_loop.h"
#include "platform/platform.h"
#include "ui/window.h"

// As the status line shows it: an untitled worksheet is "no file".
static const char *current_worksheet_name() {
    const char *name = view_of(-1)->name;
    return is_untitled(name) ? "no file" : name;
}

int main(int argc, char **argv) {
    platform_set_title_source(current_worksheet_name);
    return platform_run_on_large_stack(quadrel_main, argc, argv);
}
