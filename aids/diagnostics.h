// The diagnostic level of the /D switch and the error log ESP.ERR.
#pragma once
#include <cstdio>

struct DiagnosticState {
    int diagnostic_level;
    FILE *error_log;
};
extern DiagnosticState diagnostic_state;
void set_diagnostic_level(int level);
inline int diagnostic_level() {
    return diagnostic_state.diagnostic_level;
}
void diagnostics_reset();
