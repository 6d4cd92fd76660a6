// Fuzz target for the whole program when memory is short: the first four
// bytes choose a small budget (4 KB to 260 KB) and a buy to refuse (or none),
// optionally with every buy after it; the rest are keys as for the program
// key target. Every refusal must leave the program running, its trees sound
// and its bookkeeping exact.
#include "tests/fuzz/program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    fuzzrun::Budget &b = fuzzrun::run.budget;
    b.bytes = 4096 + 4u * (data[0] | data[1] << 8);
    b.fail_at = (data[2] | (data[3] & 0x7F) << 8) % 3000;
    b.every_after = data[3] & 0x80;
    fuzzrun::play(data + 4, size - 4);
    return 0;
}
