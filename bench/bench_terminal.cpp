// The cost of reading the whole screen back for the terminal display: every
// cell's look from its pixels, as one refresh does before it sends the cells
// that changed. A full EGA screen of characters, and one of pixel marks (a
// line in every cell row and a diagonal through each cell), the worst case
// for the line and braille tests; and the Hercules screen, whose cells are
// larger.
#include <benchmark/benchmark.h>

#include "platform/platform.h"

namespace {

void fill_characters() {
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            bios_set_cursor(r, c);
            bios_write_char('a' + (r + c) % 26, 1 + (r + c) % 15);
        }
}

void fill_marks() {
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 640; x++)
            if (y % 8 == 3 || x % 8 == y % 8) bios_write_dot(y, x, 2);
}

unsigned read_screen(int rows) {
    unsigned sum = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 80; c++)
            sum += terminal_cell(r, c).ch;
    return sum;
}

void BM_EgaCharacters(benchmark::State &state) {
    platform_reset();
    bios_set_mode(0x0E);
    fill_characters();
    for (auto _ : state)
        benchmark::DoNotOptimize(read_screen(25));
}
BENCHMARK(BM_EgaCharacters)->Unit(benchmark::kMicrosecond);

void BM_EgaMarks(benchmark::State &state) {
    platform_reset();
    bios_set_mode(0x0E);
    fill_marks();
    for (auto _ : state)
        benchmark::DoNotOptimize(read_screen(25));
}
BENCHMARK(BM_EgaMarks)->Unit(benchmark::kMicrosecond);

void BM_HerculesCharacters(benchmark::State &state) {
    platform_reset();
    herc_graphics_mode();
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 80; c++)
            herc_draw_char('a' + (r + c) % 26, c * 9, r * 14 + 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_screen(24));
}
BENCHMARK(BM_HerculesCharacters)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
