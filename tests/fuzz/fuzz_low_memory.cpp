// Fuzz target for the whole program when memory is short and files fail: the
// first four bytes choose a small budget (bytes 0-1: 4 KB to 260 KB) and an
// operation to make fail (bytes 2-3: a number from 1 to 4095 in the low 12
// bits, 0 for none): the nth buy, or with bit 14 the nth write, flush, close
// or rename of a save or a print job; bit 15 fails every one after it too.
// Bits 12-13 pick the screen: EGA, CGA, Hercules, or Hercules with the
// calculation started in manual.
// The rest are keys as for the program key target. Every refusal and every
// failed write must leave the program running, its trees sound, no temporary
// file behind and its bookkeeping exact.
#include "tests/fuzz/program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    fuzzrun::Budget &b = fuzzrun::run.budget;
    unsigned pick = data[2] | data[3] << 8;
    unsigned n = pick & 0xFFF;
    bool files = pick & 0x4000, every_after = pick & 0x8000;
    b = fuzzrun::Budget{};
    static const int screens[4] = {ADAPTER_EGA, ADAPTER_CGA, ADAPTER_HERCULES, ADAPTER_HERCULES};
    b.adapter = screens[pick >> 12 & 3];
    b.manual = (pick >> 12 & 3) == 3;
    b.bytes = 4096 + 4u * (data[0] | data[1] << 8);
    if (files) {
        b.file_fail_at = n;
        b.file_fail_after = every_after;
    } else {
        b.fail_at = n;
        b.every_after = every_after;
    }
    fuzzrun::play(data + 4, size - 4);
    return 0;
}
