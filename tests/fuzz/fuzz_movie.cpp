// Fuzzes the movie record reader on arbitrary bytes: it must end (every
// record it accepts takes at least six bytes, as "[1-2x]"), never read out of bounds,
// and give the same records when the accepted text is read a second time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aids/key_source.h"

static FILE *open_bytes(const std::string &bytes) {
    if (bytes.empty()) return fopen("/dev/null", "r");
    return fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
}

struct Record {
    int delay, key;
};

static int read_all(const std::string &bytes, std::vector<Record> *out) {
    FILE *f = open_bytes(bytes);
    if (!f) return -2;
    int result, delay, key;
    while ((result = read_movie_record(f, &delay, &key)) == 1) {
        out->push_back({delay, key});
        if (out->size() > bytes.size() / 6) abort();
    }
    fclose(f);
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes((const char *)data, size);
    std::vector<Record> first, again;
    int end = read_all(bytes, &first);
    if (end == -2) return 0;
    // Records written back in the plain form read back the same.
    std::string plain;
    for (const Record &r : first)
        plain += "[" + std::to_string(r.delay) + " " + std::to_string(r.key) + " .]\n";
    if (read_all(plain, &again) != 0 || again.size() != first.size()) abort();
    for (size_t i = 0; i < first.size(); i++)
        if (again[i].delay != first[i].delay || again[i].key != first[i].key) abort();
    return 0;
}
