// The key source against a stand-in machine: record parsing, the pacing rule,
// the click on the speaker port, Ctrl-A, push-back and every way playback ends.
#include "aids/key_source.h"
#include "platform/platform.h"
#include "tools/movie_script.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// --- read_movie_record on text ---

struct Parsed {
    int result, delay, key;
    bool operator==(const Parsed &o) const {
        return result == o.result && (result != 1 || (delay == o.delay && key == o.key));
    }
};
std::ostream &operator<<(std::ostream &os, const Parsed &p) {
    return os << "{" << p.result << ", " << p.delay << ", " << p.key << "}";
}

// Every result read_movie_record gives on text, up to and including the first
// that is not 1.
std::vector<Parsed> parse_all(const std::string &text) {
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (text.empty()) f = fopen("/dev/null", "r");
    std::vector<Parsed> out;
    for (;;) {
        Parsed p{0, 0, 0};
        p.result = read_movie_record(f, &p.delay, &p.key);
        out.push_back(p);
        if (p.result != 1 || out.size() > 1000) break;
    }
    fclose(f);
    return out;
}

struct RecordCase {
    const char *what;
    std::string text;
    std::vector<Parsed> expect;
};

TEST(MovieRecord, ReadsLikeTheScanFormat) {
    const Parsed end{0, 0, 0}, bad{-1, 0, 0};
    const RecordCase cases[] = {
        {"one record", "[36 97 a] ", {{1, 36, 97}, end}},
        {"empty file", "", {end}},
        {"only blanks", " \n\t\r\n", {end}},
        {"several a line, line ends between",
         "[1 2 a][3 4 b]  [5 -6 c]\n\n[7 8 d]\n",
         {{1, 1, 2}, {1, 3, 4}, {1, 5, -6}, {1, 7, 8}, end}},
        {"CRLF line ends", "[1 2 a]\r\n[3 4 b]\r\n", {{1, 1, 2}, {1, 3, 4}, end}},
        {"blanks before the first record", "\n  [1 2 a]", {{1, 1, 2}, end}},
        {"blanks inside the fields", "[  36 \n 97 \t a]", {{1, 36, 97}, end}},
        {"character straight after the key", "[2 97a]", {{1, 2, 97}, end}},
        {"signs", "[+2 +97 a][-4 -59 .]", {{1, 2, 97}, {1, -4, -59}, end}},
        {"sign ends the delay without a blank", "[1-2x]", {{1, 1, -2}, end}},
        {"closing bracket as the character", "[2 93 ]]", {{1, 2, 93}, end}},
        {"int extremes", "[2147483647 -2147483648 x]", {{1, INT_MAX, INT_MIN}, end}},
        {"no record at all", "hello", {bad}},
        {"binary", std::string("\x00\xff\x01[", 4), {bad}},
        {"lone bracket", "[", {bad}},
        {"truncated after delay", "[36", {bad}},
        {"truncated after key", "[36 97", {bad}},
        {"truncated before closing", "[36 97 a", {bad}},
        {"blank before closing", "[36 97 a ]", {bad}},
        {"two characters", "[36 97 ab]", {bad}},
        {"sign without digits", "[- 1 a]", {bad}},
        {"letters for a number", "[x 1 a]", {bad}},
        {"delay beyond int", "[2147483648 1 a]", {bad}},
        {"key below int", "[1 -2147483649 a]", {bad}},
        {"endless digits", "[" + std::string(100000, '9') + " 1 a]", {bad}},
        {"good then garbage", "[1 2 a] garbage", {{1, 1, 2}, bad}},
        {"leading blanks go before the bracket only", "[1 2 a] [ 3 4 b ]", {{1, 1, 2}, bad}},
        {"a megabyte of blanks", std::string(1 << 20, ' ') + "[1 2 a]", {{1, 1, 2}, end}},
    };
    for (const RecordCase &c : cases)
        EXPECT_EQ(parse_all(c.text), c.expect) << c.what;
}

// Whatever the movie tool writes, the reader takes back unchanged: every raw
// key code, with delays of every sign and size.
TEST(MovieRecord, ReadsBackEveryRecordTheMovieToolWrites) {
    std::string script, error, movie;
    std::vector<Parsed> expect;
    const int delays[] = {0, 1, 36, -7, 5000, INT_MAX, INT_MIN};
    int n = 0;
    for (int key = -255; key <= 255; key++) {
        if (key == 0) continue;
        int delay = delays[n++ % 7];
        script += "{wait " + std::to_string(delay) + "}{key " + std::to_string(key) + "}";
        expect.push_back({1, delay, key});
    }
    expect.push_back({0, 0, 0});
    ASSERT_TRUE(movie_compile(script, &movie, &error)) << error;
    EXPECT_EQ(parse_all(movie), expect);
}

// --- the pacing rule ---

TEST(MovieRecord, PacingWaitsHalfTheDelayUnlessTooFarAhead) {
    struct Case {
        uint32_t start;
        int delay;
        uint32_t now;
        bool waits;
        uint32_t target;
    } cases[] = {
        {100, 0, 100, false, 0},
        {100, 1, 100, false, 0},
        {100, 2, 100, true, 101},
        {100, 36, 100, true, 118},
        {100, 37, 100, true, 118},
        {100, -36, 100, false, 0},
        {100, -1, 100, false, 0},
        {100, 1000, 100, true, 600},
        {100, 1001, 100, true, 600},
        {100, 1002, 100, false, 0},
        {100, 36, 110, true, 118},
        {100, 36, 118, false, 0},
        {100, 36, 130, false, 0},
        {100, INT_MAX, 100, false, 0},
        {UINT32_MAX - 10, 10, UINT32_MAX - 10, true, UINT32_MAX - 5},
    };
    for (const Case &c : cases) {
        uint32_t target = 0;
        bool waits = movie_wait_target(c.start, c.delay, c.now, &target);
        EXPECT_EQ(waits, c.waits) << "delay " << c.delay << " now " << c.now;
        if (waits && c.waits) {
            EXPECT_EQ(target, c.target) << "delay " << c.delay;
        }
    }
}

// --- playback on a stand-in machine ---

struct Ended {
    int status;
};

struct Machine {
    uint32_t ticks = 1000;
    std::vector<uint32_t> waits;
    std::deque<int> keyboard;
    int keyboard_reads = 0;
    int notes = 0;
    int port_value = 0x4F;
    std::vector<std::pair<int, int>> port_writes;
    int port_reads = 0;
    int source_calls = 0;
    bool end_of_movie = false;
    int input_mode = 0;      // InputMode
    std::string record_path; // "" for none
    int became_key_source = 0;
    // What the keyboard gives when the program waits for a key, each with the
    // seconds the wait took; when empty, KBD_GONE.
    std::deque<std::pair<int, double>> typed;
    double now = 100;
    void (*tested_key_watcher)(int, long) = nullptr;
} machine;

const KeySourceMachine fake = {
    [] { return ++machine.source_calls, 555; },
    [] { return machine.ticks; },
    [](uint32_t t) { machine.waits.push_back(t); },
    [] { return !machine.keyboard.empty(); },
    [] {
        int k = machine.keyboard.front();
        machine.keyboard.pop_front();
        machine.keyboard_reads++;
        return k;
    },
    [] { machine.notes++; },
    [](int port) {
        EXPECT_EQ(port, 0x61);
        machine.port_reads++;
        return machine.port_value;
    },
    [](int port, int value) {
        machine.port_writes.push_back({port, value});
    },
    [](int status) { throw Ended{status}; },
    [] { machine.end_of_movie = true; },
    [] { return machine.input_mode; },
    [] { return machine.record_path.empty() ? nullptr : machine.record_path.c_str(); },
    [] { machine.became_key_source++; },
    [] {
        if (machine.typed.empty()) return (int)KBD_GONE;
        auto [key, seconds] = machine.typed.front();
        machine.typed.pop_front();
        machine.now += seconds;
        return key;
    },
    [] { return machine.now; },
    [](void (*watcher)(int, long)) { machine.tested_key_watcher = watcher; },
};

class KeySource : public ::testing::Test {
  protected:
    std::filesystem::path old_dir, dir;
    void SetUp() override {
        old_dir = std::filesystem::current_path();
        char tmpl[] = "/tmp/qks-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        std::filesystem::current_path(dir);
        key_source_reset();
        machine = Machine{};
        key_source_machine = fake;
    }
    // A clean key source and machine in the same directory, for table cases.
    void fresh() {
        key_source_reset();
        machine = Machine{};
        key_source_machine = fake;
        std::filesystem::remove("movie");
    }
    void TearDown() override {
        key_source_reset();
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }
    void write_movie(const std::string &text) {
        FILE *f = fopen("movie", "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
    // Runs next_movie_key until the run ends; returns the keys delivered, the
    // exit status and what was printed.
    struct Run {
        std::vector<int> keys;
        int status = -1;
        std::string out;
    };
    Run play(int max_keys = 100) {
        Run r;
        testing::internal::CaptureStdout();
        try {
            while ((int)r.keys.size() < max_keys)
                r.keys.push_back(next_movie_key());
        } catch (const Ended &e) {
            r.status = e.status;
        }
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
};

TEST_F(KeySource, DeliversEachKeyAfterItsDelayWithOneClick) {
    write_movie("[36 97 a] [0 -59 .]\n[1 13 .][3000 98 b]");
    Run r = play();
    EXPECT_EQ(r.keys, (std::vector<int>{97, -59, 13, 98}));
    EXPECT_TRUE(machine.end_of_movie);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // Only the 36 waits: 0 and 1 are due at once, 3000 lies too far ahead.
    EXPECT_EQ(machine.waits, (std::vector<uint32_t>{1018}));
    EXPECT_EQ(machine.notes, 4);
    EXPECT_EQ(key_source_state.records_read, 4);
    EXPECT_EQ(machine.port_reads, 4);
    EXPECT_EQ(machine.port_writes.size(), 4u * 9);
}

TEST_F(KeySource, ClickPulsesTheSpeakerFourTimesAndRestoresThePort) {
    machine.port_value = 0x4F;
    speaker_click();
    std::vector<std::pair<int, int>> expect;
    for (int i = 0; i < 4; i++) {
        expect.push_back({0x61, 0x4C});
        expect.push_back({0x61, 0x4E});
    }
    expect.push_back({0x61, 0x4F});
    EXPECT_EQ(machine.port_writes, expect);
}

TEST_F(KeySource, CtrlAOnTheKeyboardEndsPlaybackOtherKeysAreDropped) {
    write_movie("[2 97 a][2 98 b][2 99 c][2 100 d]");
    Run first = play(1);
    EXPECT_EQ(first.keys, (std::vector<int>{97}));
    machine.keyboard = {'x', 'y'}; // read one at a time and thrown away
    Run second = play(2);
    EXPECT_EQ(second.keys, (std::vector<int>{98, 99}));
    EXPECT_EQ(machine.keyboard_reads, 2);
    machine.keyboard = {1};
    Run third = play();
    EXPECT_TRUE(third.keys.empty());
    EXPECT_EQ(third.status, 0);
    EXPECT_FALSE(machine.end_of_movie);
    EXPECT_EQ(key_source_state.records_read, 3);
}

TEST_F(KeySource, EndsWithAMessageWhenTheMovieCannotBeDelivered) {
    struct Case {
        const char *what;
        const char *movie; // NULL: no movie file
        size_t keys;
        const char *out;
    } cases[] = {
        {"no movie", nullptr, 0, "no movie file present\n"},
        {"empty movie", "", 0, ""},
        {"malformed second record", "[2 97 a] [2 x b]", 1,
         "movie record 2 is malformed (expected \"[delay key character]\")\n"},
        {"truncated", "[2 97 a][2 9", 1,
         "movie record 2 is malformed (expected \"[delay key character]\")\n"},
        {"garbage",
         "\x7f"
         "ELF\x01\x02",
         0, "movie record 1 is malformed (expected \"[delay key character]\")\n"},
        {"key code too large", "[2 300 a]", 0, "movie record 1: 300 is not a key code\n"},
        {"key code too negative", "[2 97 a][2 -256 .]", 1,
         "movie record 2: -256 is not a key code\n"},
        {"key code zero", "[2 0 .]", 0, "movie record 1: 0 is not a key code\n"},
    };
    for (const Case &c : cases) {
        fresh();
        if (c.movie) write_movie(c.movie);
        Run r = play();
        EXPECT_EQ(r.keys.size(), c.keys) << c.what;
        EXPECT_EQ(r.status, *c.out ? 1 : 0) << c.what; // a failure is no clean end
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(machine.end_of_movie, c.movie && !*c.out) << c.what;
    }
}

TEST_F(KeySource, PushedBackKeysComeFirstLastInFirstOutWithoutAClick) {
    write_movie("[2 97 a]");
    push_back_raw_key(-59);
    push_back_raw_key('z');
    EXPECT_EQ(get_raw_key(), 'z');
    EXPECT_EQ(get_raw_key(), -59);
    EXPECT_EQ(machine.source_calls, 0);
    EXPECT_TRUE(machine.port_writes.empty());
    EXPECT_EQ(get_raw_key(), 555); // the stack is empty: the source is asked
    EXPECT_EQ(machine.source_calls, 1);
}

TEST_F(KeySource, TenthPushedBackKeyEndsTheRun) {
    for (int i = 0; i < 9; i++)
        push_back_raw_key(i + 'a');
    int status = -1;
    try {
        push_back_raw_key('j');
    } catch (const Ended &e) {
        status = e.status;
    }
    EXPECT_EQ(status, 1); // a failure, not a clean end
    EXPECT_EQ(get_raw_key(), 'i');
}

// --- the keyboard as the key source, and the record ---

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(KeySource, KeyboardModeDeliversTypedKeysUnpacedWithCtrlAAsAnOrdinaryKey) {
    machine.input_mode = INPUT_KEYBOARD;
    machine.typed = {{'a', 5}, {1, 0}, {-59, 0}, {KBD_CLOSE, 0}, {'b', 0}};
    Run r = play(5);
    // No movie is needed; a close request is F2.
    EXPECT_EQ(r.keys, (std::vector<int>{'a', 1, -59, -60, 'b'}));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(machine.waits.empty());
    EXPECT_TRUE(machine.port_writes.empty()); // no click
    EXPECT_EQ(machine.keyboard_reads, 0);     // no Ctrl-A test
    EXPECT_EQ(machine.became_key_source, 1);
    EXPECT_EQ(machine.notes, 5);
    // When no key can come any more, F2 once (the worksheet may have
    // changes to ask about), then the run ends.
    Run end = play();
    EXPECT_EQ(end.keys, (std::vector<int>{-60}));
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out, "end of keyboard input\n");
}

TEST_F(KeySource, MovieThenKeyboardHandsOverAtTheEndOfTheMovieOrAtCtrlA) {
    machine.input_mode = INPUT_MOVIE_THEN_KEYBOARD;
    write_movie("[2 97 a][2 98 b]");
    machine.keyboard = {'x'}; // typed during playback: dropped, as ever
    machine.typed = {{'c', 0}};
    Run r = play(3);
    EXPECT_EQ(r.keys, (std::vector<int>{97, 98, 'c'}));
    EXPECT_EQ(machine.keyboard_reads, 1);
    EXPECT_FALSE(machine.end_of_movie);
    EXPECT_EQ(machine.became_key_source, 1);
    EXPECT_EQ(machine.port_reads, 2); // clicks for the movie's keys only

    fresh();
    machine.input_mode = INPUT_MOVIE_THEN_KEYBOARD;
    write_movie("[2 97 a][2 98 b]");
    Run first = play(1);
    machine.keyboard = {1}; // Ctrl-A skips the rest of the movie
    machine.typed = {{'k', 0}};
    Run second = play(1);
    EXPECT_EQ(first.keys, (std::vector<int>{97}));
    EXPECT_EQ(second.keys, (std::vector<int>{'k'}));
    EXPECT_EQ(second.status, -1);

    fresh(); // a key typed once the movie's last key is delivered is the keyboard's
    machine.input_mode = INPUT_MOVIE_THEN_KEYBOARD;
    write_movie("[2 97 a][2 98 b]");
    play(2);
    machine.keyboard = {'x'};   // the one keyboard, as the Ctrl-A test sees it ...
    machine.typed = {{'x', 0}}; // ... and as the key source reads it
    Run after = play(1);
    EXPECT_EQ(after.keys, (std::vector<int>{'x'}));
    EXPECT_EQ(machine.keyboard_reads, 0); // not taken by the Ctrl-A test

    // The keyboard takes over as the last key is delivered, before the program
    // acts on it: what is typed meanwhile is the user's, not the Ctrl-A test's.
    // Blanks after the last record end the movie too; anything else is read
    // (and refused) as a record first.
    struct End {
        const char *movie;
        int keys_before_hand_over;
    } ends[] = {{"[2 97 a][2 98 b]", 2}, {"[2 97 a][2 98 b] \n\n", 2}, {"[2 97 a] junk", -1}};
    for (const End &e : ends) {
        fresh();
        machine.input_mode = INPUT_MOVIE_THEN_KEYBOARD;
        write_movie(e.movie);
        int handed_over_after = -1;
        for (int keys = 1; keys <= 2 && handed_over_after < 0; keys++) {
            if (play(1).keys.size() != 1) break;
            if (machine.became_key_source) handed_over_after = keys;
        }
        EXPECT_EQ(handed_over_after, e.keys_before_hand_over) << e.movie;
        EXPECT_EQ(machine.keyboard_reads, 0) << e.movie;
    }

    fresh(); // a movie must be there to play first
    machine.input_mode = INPUT_MOVIE_THEN_KEYBOARD;
    machine.typed = {{'k', 0}};
    Run none = play();
    EXPECT_TRUE(none.keys.empty());
    EXPECT_EQ(none.out, "no movie file present\n");
}

TEST(RecordDelay, HalfTicksWithinWhatAMovieCanWait) {
    const double half_tick = 65536.0 / 1193182.0 / 2;
    struct Case {
        double seconds;
        int delay;
    } waits[] = {
        {0, 0},
        {-1, 0},
        {half_tick * 0.4, 0},
        {half_tick * 0.6, 1},
        {1.0, 36},
        {half_tick * 999.6, 1000},
        {60.0, 1000},
        {1e300, 1000},
        {std::nan(""), 0},
    };
    for (const Case &c : waits)
        EXPECT_EQ(record_delay_for_wait(c.seconds), c.delay) << c.seconds << " s";
    // A movie key keeps its delay; one the player delivers at once gets 0.
    struct Movie {
        int delay, recorded;
    } movie[] = {{0, 0}, {2, 2}, {36, 36}, {1001, 1001}, {1002, 0}, {-5, 0}, {INT_MAX, 0}};
    for (const Movie &m : movie)
        EXPECT_EQ(record_delay_for_movie(m.delay), m.recorded) << m.delay;
}

TEST_F(KeySource, RecordHoldsEveryKeyDeliveredFlushedAsItGoes) {
    machine.input_mode = INPUT_MOVIE_THEN_KEYBOARD;
    machine.record_path = (dir / "rec").string();
    write_movie("[36 97 a] [5000 32 .] [-3 -59 .]");
    machine.typed = {{'x', 1.0}, {13, 100.0}, {KBD_CLOSE, 0}};
    std::vector<std::string> after_each;
    for (int i = 0; i < 6; i++) {
        Run r = play(1);
        ASSERT_EQ(r.keys.size(), 1u) << i;
        after_each.push_back(slurp(machine.record_path));
    }
    push_back_raw_key('z'); // keys given back are not received twice
    EXPECT_EQ(get_raw_key(), 'z');
    // Keys the Ctrl-A test took go beside it, as a scripted keyboard.
    ASSERT_NE(machine.tested_key_watcher, nullptr);
    EXPECT_FALSE(std::filesystem::exists(machine.record_path + ".keyboard"));
    machine.tested_key_watcher(1, 4);
    EXPECT_EQ(slurp(machine.record_path + ".keyboard"), "[4 1 .]\n");
    machine.tested_key_watcher('q', 6);
    EXPECT_EQ(slurp(machine.record_path + ".keyboard"), "[4 1 .]\n[6 113 q]\n");
    const char *lines[] = {"[36 97 a]\n",  "[0 32 .]\n",    "[0 -59 .]\n",
                           "[36 120 x]\n", "[1000 13 .]\n", "[0 -60 .]\n"};
    std::string expect;
    for (int i = 0; i < 6; i++) {
        expect += lines[i];
        EXPECT_EQ(after_each[i], expect) << "after key " << i + 1;
    }
    // The record is a movie: it plays back the same keys.
    fresh();
    std::filesystem::copy_file(dir / "rec", dir / "movie");
    Run back = play();
    EXPECT_EQ(back.keys, (std::vector<int>{97, 32, -59, 'x', 13, -60}));
    EXPECT_TRUE(machine.end_of_movie);
}

TEST_F(KeySource, RecordThatCannotBeWrittenOrIsTheMovieEndsTheRunAtOnce) {
    write_movie("[2 97 a]");
    machine.record_path = (dir / "no-such-dir" / "rec").string();
    Run r = play();
    EXPECT_TRUE(r.keys.empty());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "the record file " + machine.record_path + " cannot be written\n");

    // The movie itself, under any name, is never written over.
    for (int mode : {INPUT_MOVIE, INPUT_MOVIE_THEN_KEYBOARD}) {
        fresh();
        write_movie("[2 97 a]");
        std::filesystem::create_hard_link(dir / "movie", dir / "other-name");
        machine.input_mode = mode;
        machine.record_path = (dir / "other-name").string();
        Run same = play();
        EXPECT_TRUE(same.keys.empty()) << mode;
        EXPECT_EQ(same.status, 1) << mode;
        EXPECT_EQ(same.out, "the record file " + machine.record_path +
                                " is the movie; record to another file\n")
            << mode;
        EXPECT_EQ(slurp("movie"), "[2 97 a]") << mode;
        std::filesystem::remove(dir / "other-name");
    }
    // Without a movie to play, "movie" is a file like any other.
    fresh();
    write_movie("[2 97 a]");
    machine.input_mode = INPUT_KEYBOARD;
    machine.record_path = (dir / "movie").string();
    machine.typed = {{'k', 0}};
    Run keyboard = play(1);
    EXPECT_EQ(keyboard.keys, (std::vector<int>{'k'}));
    EXPECT_EQ(slurp("movie"), "[0 107 k]\n");
}

} // namespace
