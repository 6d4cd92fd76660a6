// Fuzz target for the whole program on each screen: the first byte picks the
// adapter the program starts on (bits 0-1: CGA, Hercules, Hercules, EGA) and
// whether calculation starts in manual, as with /M (bit 2); the rest are keys
// as for the program key target. The CGA screen and the Hercules screen (its
// own cell size and its own scroll through the frame buffer) see every
// redraw, scroll, split and print a user can reach.
#include "tests/fuzz/program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const int screens[4] = {ADAPTER_CGA, ADAPTER_HERCULES, ADAPTER_HERCULES, ADAPTER_EGA};
    fuzzrun::run.budget = fuzzrun::Budget{};
    fuzzrun::run.budget.adapter = screens[data[0] & 3];
    fuzzrun::run.budget.manual = data[0] & 4;
    fuzzrun::play(data + 1, size - 1);
    return 0;
}
