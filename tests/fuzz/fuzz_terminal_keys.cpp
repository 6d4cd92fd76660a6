// Fuzzes the decoder of a terminal's bytes: on any bytes it must take at
// least one byte for every answer but "more needed", never more than it was
// given, give only raw keys a movie can hold, and, once told that no more
// bytes are coming, always come to an end.
#include <cstdint>
#include <cstdlib>

#include "platform/keymap.h"

static bool movie_key(int key) {
    return key == 0 || (key >= -255 && key <= 255);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int n = (int)size, at = 0;
    while (at < n) {
        int used = -1;
        int key = term_decode(data + at, n - at, false, &used);
        if (key == TERM_INCOMPLETE) {
            // Nothing more comes: the rest must decode now.
            key = term_decode(data + at, n - at, true, &used);
            if (key == TERM_INCOMPLETE) abort();
        }
        if (used < 1 || used > n - at || !movie_key(key)) abort();
        at += used;
    }
    return 0;
}
