// Fuzz target for the whole program: the input is a run of keys (see
// program_run.h) replayed through the main loop, with both windows, redraws,
// printing, help, text, plots and the file commands in reach.
#include "tests/fuzz/program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzrun::play(data, size);
    return 0;
}
