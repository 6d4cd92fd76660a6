// Matching a command word against a table of names: see command_word.h.
#include "ui/command_word.h"

#include <cstring>

size_t command_word_length(const char *text) {
    return strcspn(text, " ");
}

WordMatches match_command_word(const char *word, size_t n, const char *(*name_of)(int i),
                               int count) {
    WordMatches m{-1, 0};
    for (int i = 0; i < count; i++) {
        const char *name = name_of(i);
        if (strlen(name) < n || strncmp(name, word, n) != 0) continue;
        if (m.count++ == 0) m.first = i;
    }
    return m;
}
