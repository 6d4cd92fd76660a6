// Fuzz target: the help file is outside input. The bytes up to the first line
// end are the keys pressed in the viewer (a byte 0 stands for an arrow key),
// the rest is the help file. Whatever the file holds, a visit reads at most
// the keys given and one Esc, keeps its pages seen within bounds and ends
// with the screen redrawn once.
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "aids/key_source.h"
#include "graphics/graphics.h"
#include "help/help.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "tests/support/program_fixture.h"
#include "ui/window.h"

namespace {

constexpr size_t MAX_KEYS = 64;
const uint8_t *keys;
size_t key_count, keys_read;
int redraws;

int next_key() {
    keys_read++;
    assert(keys_read <= key_count + 1); // Esc after the last key ends the visit
    if (keys_read > key_count) return RAW_ESC;
    uint8_t b = keys[keys_read - 1];
    return b == 0 ? -72 : b;
}

void count_redraw() {
    redraws++;
    redraw_screen();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string path;
    if (path.empty()) {
        setenv("QUADREL_DISPLAY", "none", 1);
        platform_init();
        char dir[] = "/tmp/fuzz_help_XXXXXX";
        if (!mkdtemp(dir)) abort();
        path = std::string(dir) + "/qdrl.hlp";
        qtest::start_program(0); // help only draws on the screen: one start serves all
    }
    const uint8_t *end = static_cast<const uint8_t *>(memchr(data, '\n', size));
    size_t n = end ? size_t(end - data) : 0;
    keys = data;
    key_count = n < MAX_KEYS ? n : MAX_KEYS;
    const uint8_t *file = end ? end + 1 : data;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(file, 1, size - size_t(file - data), f);
    fclose(f);

    help_reset();
    set_help_file(path.c_str());
    key_source_machine.source_key = next_key;
    help_state.redraw = count_redraw;
    keys_read = 0;
    redraws = 0;
    // The page help begins with: 0 or 1, as F1 asks for.
    show_help(key_count % 2);
    assert(redraws == 1);
    assert(help_state.seen_count >= 1 && help_state.seen_count <= HELP_HISTORY_MAX);
    key_source_reset();
    return 0;
}
