/*
 * Runs whole print jobs in-process, with a file in a temporary directory as the printer and a
 * queue of scripted answers as the keyboard. SetUp starts the program and redirects both; a test
 * then adds regions and queues answers, and print() runs the command while next_key feeds it keys
 * and records the prompt standing at each one. The status line and the printer file show the
 * outcome.
 */
#include "print_fixture.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "tests/support/program_fixture.h"
#include "ui/message_line.h"

namespace printtest {

// The key source calls a plain function, so the static next_key finds the running fixture through
// this pointer.
PrintJobTest *PrintJobTest::current_ = nullptr;

std::string read_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string s;
    int c;
    // c is an int so that a 0xFF byte in the printer output stays distinct from EOF.
    while ((c = fgetc(f)) != EOF)
        s += static_cast<char>(c);
    fclose(f);
    return s;
}

static void draw_text_body(void *body, int, const Box *) {
    const TextBody *b = static_cast<const TextBody *>(body);
    vp_move_to(0, 0);
    vp_put_string(b->text);
}

static void install_text_kind() {
    RegionKind row{};
    memcpy(row.name, "TXT", 4);
    row.draw_body = draw_text_body;
    register_kind(KIND_TXT, row);
}

void PrintJobTest::SetUp() {
    qtest::start_program(0, install_text_kind);
    print_reset();
    current_ = this;
    key_source_machine.source_key = next_key;

    char templ[] = "/tmp/qprintXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    setenv("QUADREL_PRINTER", printer_file().c_str(), 1);
}

void PrintJobTest::TearDown() {
    regions_reset();
    reset_kinds();
    key_source_reset();
    print_reset();
    // The row registered for this kind has no free_body, so the fixture owns the bodies; they go
    // only after regions_reset has dropped the regions made with them.
    for (TextBody *b : bodies_)
        delete b;
    bodies_.clear();
    keys_.clear();
    prompts_.clear();
    keyboard_key_ = 0;
    unsetenv("QUADREL_PRINTER");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    current_ = nullptr;
}

void PrintJobTest::add_region(int row, int col, const char *text, int rows, int cols) {
    TextBody *b = new TextBody{text};
    bodies_.push_back(b);
    if (cols == 0) cols = static_cast<int>(strlen(text));
    // Both corners are inclusive: column 32757 with 11 columns ends at 32757 + 11 - 1 = 32767, the
    // largest int16_t.
    Box box = {static_cast<int16_t>(row), static_cast<int16_t>(col),
               static_cast<int16_t>(row + rows - 1), static_cast<int16_t>(col + cols - 1)};
    create_region(view_document(current_view()), &box, KIND_TXT, b);
}

void PrintJobTest::answer(const std::string &keys) {
    for (unsigned char c : keys)
        keys_.push_back(c);
}

std::string PrintJobTest::status_text() const {
    std::string s;
    int row = status_row(-1);
    for (int c = 20; c < 80; c++)
        s += static_cast<char>(screen_cell(row, c) ? screen_cell(row, c) : ' ');
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string PrintJobTest::message() const {
    return status_text().substr(0, static_cast<size_t>(view_state.message_length[current_view()]));
}

std::string PrintJobTest::screen_row(int row) const {
    return qtest::screen_row(row);
}

int PrintJobTest::next_key() {
    PrintJobTest *t = current_;
    // The prompt and its answer, short of the position field.
    std::string prompt = t->status_text().substr(0, 40);
    while (!prompt.empty() && prompt.back() == ' ')
        prompt.pop_back();
    t->prompts_.push_back(prompt);
    if (t->keys_.empty()) {
        // A job that asks for more than the test answered would loop on its
        // prompts; give up on the whole test program rather than hang.
        ADD_FAILURE() << "the print command asked for more keys than were answered";
        // abort need not flush stdio, so the failure text is pushed out first.
        fflush(nullptr);
        abort();
    }
    int key = t->keys_.front();
    t->keys_.pop_front();
    // Queued as the last answer is handed out, before the command acts on it; a job that reads no
    // answers never gets it.
    if (t->keys_.empty() && t->keyboard_key_) kbd_queue_push(t->keyboard_key_);
    return key;
}

std::string PrintJobTest::print() {
    // The command is typed: the key that starts it has cleared the message line.
    clear_message(-1);
    print_command();
    EXPECT_TRUE(keys_.empty()) << "answers left unread";
    return read_file(printer_file());
}

} // namespace printtest
