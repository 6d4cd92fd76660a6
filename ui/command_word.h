// Command words. A word typed on the command line, or handed on to a region
// kind with the command text, selects the entries of a table whose names it
// begins (case-sensitive); the main command table and the equation and text
// kinds' own words are all matched here, each deciding what a word that fits
// none or several of its entries does.
#pragma once
#include <cstddef>

// The length of text's first word: up to its first space.
size_t command_word_length(const char *text);

// The entries, among count, whose name (name_of(i)) begins with the n
// characters at word: how many there are and the first of them (-1 when none).
// A word of no characters begins every name.
struct WordMatches {
    int first, count;
};
WordMatches match_command_word(const char *word, size_t n, const char *(*name_of)(int i),
                               int count);
