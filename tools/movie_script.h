// Key scripts: a readable description of keystrokes (literal text, named keys
// in braces, raw codes, delays) compiled into the program's movie file, one
// "[delay key character]" record per key. The movie tool (qmovie) and the
// black-box tests both go through this library, so the syntax has one reader.
#pragma once
#include <string>
#include <vector>

struct MovieKey {
    int delay; // half clock ticks before the key is delivered
    int key;   // raw key: character code 1..255, or minus a BIOS scan code
};

// The delay a key gets when the script sets none (half ticks).
constexpr int movie_default_delay = 2;

// Most keys one script may make (repeat counts included): about 12 MB of
// movie, so a short script cannot ask for unbounded memory.
constexpr int movie_keys_max = 1000000;

// Parses a script into its keys. More than movie_keys_max keys is an error. On a bad script returns
// false and sets *error to "line L, column C: what is wrong".
bool movie_parse(const std::string &script, std::vector<MovieKey> *keys, std::string *error);
// Parses a script and writes the movie text of its keys.
bool movie_compile(const std::string &script, std::string *movie, std::string *error);
// One movie record, "[delay key c]\n", c being the key's character when it is
// printable and '.' otherwise. Also the record format of the scripted keyboard,
// with the number of movie keys delivered first in place of the delay.
std::string movie_record(int delay, int key);
// The raw key of a key name ("Enter", "Ctrl-Home", "Alt-F3", ...), matched
// without regard to case. Returns false for a name it does not know.
bool movie_key_named(const std::string &name, int *key);
