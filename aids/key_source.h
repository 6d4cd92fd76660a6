// The one raw key source: a push-back stack over the keystroke movie. The movie
// is the file "movie" in the current directory, records "[%d %d %c] " of delay
// (half clock ticks), raw key and one ignored character, replayed at their pace
// with a speaker click per key. Ctrl-A on the keyboard ends playback.
#pragma once
#include <cstdio>

struct KeySourceState {
    int pushed[9];
    int pushed_count;
    FILE *movie;       // opened on the first key request
    bool movie_opened;
    long records_read; // movie keys delivered so far
};
extern KeySourceState key_source_state;
void key_source_reset(); // closes the movie, empties the stack (tests)

int get_raw_key();
void push_back_raw_key(int key);
int next_movie_key();
void speaker_click();

// Parses one movie record from the stream. Returns 1 and the delay and key on
// success, 0 at the end of the file, -1 for a record that does not match.
int read_movie_record(FILE *f, int *delay, int *key);
