// File commands of a window. Work is never lost silently: loading and clearing
// ask before discarding unsaved changes, saving asks before replacing a file,
// and a save that fails leaves the old file, the window's changed mark and its
// document as they were and says so on the message line. A worksheet that
// could not be read whole (memory ran out, a read error) is never passed off
// as the file: the load says so, and saving it over the file it came from
// takes a second answer "y" to a question that names the loss.
#include "app/file_commands.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "app/view.h"
#include "ui/edit_line.h"
#include "ui/message_line.h"
#include "worksheet/document.h"
#include "worksheet/region.h"

static const char DISCARD_QUESTION[] = "Changes not saved. OK to discard ? ";
static const char OVERWRITE_QUESTION[] = "File already exists. OK to overwrite? ";

static int window_index(int v) {
    return v < 0 ? current_view() : v;
}

char *normalise_name(char *buffer) {
    for (char *p = buffer; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    if (!strchr(buffer, '.') && strlen(buffer) + 4 <= FILE_NAME_MAX) strcat(buffer, ".QDL");
    return buffer;
}

bool file_exists(const char *name) {
    struct stat st;
    return stat(name, &st) == 0;
}

static bool answered_yes(const char *answer) {
    return answer[0] == 'y' || answer[0] == 'Y';
}

static bool ask_yes(int v, const char *question) {
    char answer[ANSWER_MAX + 1] = "";
    ask_question(v, question, answer);
    return answered_yes(answer);
}

// The summary of a load or an append that lost records, until the main loop
// has brought the window up to date: entering the region under the cursor
// may need memory the load used up, and the refusal's message must not be
// what stays on the message line.
static struct {
    int view; // -1: none
    LoadLoss loss;
} summary = {-1, {}};

void file_commands_reset() {
    summary.view = -1;
    for (const Document &D : region_state.documents)
        forget_file_seen(D);
}

void show_loss(int v, const LoadLoss &l) {
    if (anything_lost(l)) summary = {v, l};
    if (l.read_error) {
        show_message(v, "Error reading file.");
    } else if (l.lost > 0) {
        char text[64];
        snprintf(text, sizeof text, "%s: %d of %d regions lost.",
                 l.memory       ? "Memory full"
                 : l.too_far    ? "Past row 32767"
                 : l.bad_header ? "Bad record header"
                 : l.name_cut   ? "Name too long"
                 : l.too_large  ? "Equation too large"
                 : l.text_cut   ? "Text too long"
                                : "Nested too deep",
                 l.lost, l.records);
        show_message(v, text);
    } else if (l.skipped_lines > 0) {
        // Lines that are no record: the file holds text the window does not.
        show_message(v, "Document file syntax error");
    }
}

void report_load_loss(int v) {
    show_loss(window_index(v), load_loss(view_document(window_index(v))));
}

void repeat_loss_summary() {
    if (summary.view < 0) return;
    int v = summary.view;
    show_loss(v, summary.loss);
    summary.view = -1;
}

// Whether name is the file the window was loaded from without all of it.
static bool replaces_partial_source(int v, const char *name) {
    const LoadLoss &l = load_loss(view_document(v));
    struct stat st;
    return anything_lost(l) && l.known_file && stat(name, &st) == 0 && st.st_dev == l.dev &&
           st.st_ino == l.ino;
}

// False unless saving to name may go on: a window that was not read whole
// may replace the file it came from only after a second "y".
static bool confirm_partial_save(int v, const char *name) {
    if (!replaces_partial_source(v, name)) return true;
    const LoadLoss &l = load_loss(view_document(v));
    char question[64];
    if (l.read_error || l.lost == 0)
        snprintf(question, sizeof question, "File was not read whole! Overwrite it? ");
    else
        snprintf(question, sizeof question, "%d regions not loaded! Overwrite file? ", l.lost);
    return ask_yes(v, question);
}

// False unless saving to name may go on: the file the window was loaded from
// or last saved to, changed since (another program wrote it, or put another
// file in its place), is replaced only after a second "y".
static bool confirm_changed_save(int v, const char *name) {
    return !changed_since_seen(view_document(v), name) ||
           ask_yes(v, "File changed on disk! Overwrite it? ");
}

// 1 when the window has changes that the user does not want to discard.
static int keep_changes(int v) {
    if (view_of(v)->saved == 1 || document_empty(view_document(v))) return 0;
    return ask_yes(v, DISCARD_QUESTION) ? 0 : 1;
}

int confirm_discard(int v) {
    v = window_index(v);
    if (v == 1 && view_state.split_row == 0) return 0;
    return keep_changes(v);
}

// Asks for a file name (offering what name holds) and normalises it. False
// when the answer is empty, or too long for a window's name, or when a
// character typed could not go into it (one of the PC character set beyond
// ASCII, which the prompt does not take): such a name is refused rather than
// cut, so nothing is ever saved under a name not typed.
static bool ask_file_name(int v, const char *prompt, char *name) {
    char answer[EDIT_LINE_MAX + 1];
    snprintf(answer, sizeof answer, "%s", name);
    bool cancelled = ask_line_n(v, prompt, answer, sizeof answer) != 0;
    EditRefusals refused = edit_line_refused();
    if (!cancelled && refused.beyond_ascii > 0) {
        show_message(v, "Character not allowed in a file name.");
        return false;
    }
    if (!answer[0]) return false;
    if (strlen(answer) <= FILE_NAME_MAX) normalise_name(answer);
    if (strlen(answer) > FILE_NAME_MAX || !strchr(answer, '.') ||
        (!cancelled && refused.past_the_end > 0)) {
        show_message(v, "File name too long.");
        return false;
    }
    strcpy(name, answer);
    return true;
}

void load_command(int v) {
    v = window_index(v);
    char name[FILE_NAME_MAX + 1] = "";
    if (!ask_file_name(v, "Enter filename to load: ", name)) return;
    if (keep_changes(v)) return;
    reset_window(v);
    bool exists = file_exists(name);
    open_in_window(v, name);
    if (!exists) show_message(v, "new file");
}

void append_command(int v) {
    v = window_index(v);
    if (document_empty(view_document(v))) {
        load_command(v);
        return;
    }
    char name[FILE_NAME_MAX + 1] = "";
    if (!ask_file_name(v, "Enter filename to append: ", name)) return;
    if (!file_exists(name)) {
        show_message(v, "file not found");
        return;
    }
    if (append_document(view_document(v), name) != 0) {
        show_message(v, "Error reading file.");
        return;
    }
    redraw_view(v, 1);
    show_loss(v, append_loss());
}

void save_as_command(int v) {
    v = window_index(v);
    View *w = view_of(v);
    char name[FILE_NAME_MAX + 1] = "";
    if (!is_untitled(w->name)) snprintf(name, sizeof name, "%s", w->name);
    if (!ask_file_name(v, "Save as: ", name)) return;
    if (file_exists(name) && !ask_yes(v, OVERWRITE_QUESTION)) return;
    if (!confirm_changed_save(v, name) || !confirm_partial_save(v, name)) return;
    snprintf(w->name, sizeof w->name, "%s", name);
    bool over_source = replaces_partial_source(v, name);
    int failed = write_document(view_document(v), name);
    if (!failed) w->saved = 1;
    // The file now holds what the window holds.
    if (!failed && over_source) forget_load_loss(view_document(v));
    draw_status_line(v);
    if (failed) show_message(v, "Error writing file.");
}

void clear_command(int v) {
    v = window_index(v);
    if (keep_changes(v)) return;
    View *w = view_of(v);
    snprintf(w->name, sizeof w->name, "%s", untitled_name());
    forget_load_loss(view_document(v));
    forget_file_seen(view_document(v));
    reset_window(v);
    scroll_view(v, 0, 0, MOVE_ABSOLUTE);
    move_cursor(v, 0, 0, MOVE_ABSOLUTE);
}
