// The diagnostic level of the /D switch and the error log ESP.ERR. A level
// above 0 appends one start line to the log, so that runs with diagnostics can
// be told apart in one growing file; the log then stays open for the run. A log
// that cannot be opened (read-only directory, a folder of that name) is done
// without: the diagnostics themselves go to the console anyway.
#include "aids/diagnostics.h"

#include <cstdint>

DiagnosticState diagnostic_state;

void set_diagnostic_level(int level) {
    DiagnosticState &d = diagnostic_state;
    d.diagnostic_level = (int16_t)level; // the level is a 16-bit word
    // One start line a run, even when the switch is given twice.
    if (d.diagnostic_level <= 0 || d.error_log) return;
    d.error_log = fopen("ESP.ERR", "a");
    if (!d.error_log) return;
    fprintf(d.error_log, "---Begin Run, level = %d\n", d.diagnostic_level);
    fflush(d.error_log);
}

void diagnostics_reset() {
    if (diagnostic_state.error_log) fclose(diagnostic_state.error_log);
    diagnostic_state = DiagnosticState{};
}
