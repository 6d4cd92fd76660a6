// The model layers' reporter: one table of slots, installed from above.
#include "worksheet/report.h"

// Static storage starts every slot null, and each function below tests its slot before calling
// through it, so reporting works before anything is installed.
Reporter reporter;

void report_message(const char *text) {
    if (reporter.message) reporter.message(text);
}

bool report_message_showing(const char *text) {
    return reporter.message_showing && reporter.message_showing(text);
}

// With no slot the 0 reads to the caller as Esc.
int report_question(const char *text) {
    return reporter.question ? reporter.question(text) : 0;
}

void report_block(const char *text) {
    if (reporter.block_report) reporter.block_report(text);
}

void report_redraw_screen() {
    if (reporter.redraw_screen) reporter.redraw_screen();
}
