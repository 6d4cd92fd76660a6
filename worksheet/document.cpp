// The worksheet file container: records of a header line and the body lines
// of the region's kind, in document order. Header positions are the stored
// relative boxes, so writing walks the document and reading appends.
//
// Saving writes a new file beside the old one and renames it over the old one
// only after every write, the flush to disk and the close have succeeded, so a
// failed save (full disk, read-only directory) leaves the old file as it was.
// Loading and appending only ever open a file for reading. Every write, the
// flush, the close and the rename ask the file-fault seam first, so tests
// drive each of those failures.
#include "worksheet/document.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_faults.h"
#include "platform/platform.h"
#include "worksheet/memory.h"
#include "worksheet/region.h"
#include "worksheet/report.h"

static const char ERROR_MARK[] = ".ERROR: ";

// A document's place among the worksheet's documents, which keys what the
// container remembers of its file and of its last load.
static int slot_of(const Document &D) {
    for (int i = 0; i < WORKSHEET_DOCUMENTS; i++)
        if (&D == &region_state.documents[i]) return i;
    assert(!"a document the worksheet does not hold");
    return 0;
}

// The container's program-wide state, emptied by document_reset.
static struct DocumentState {
    // What was last seen of the file each document was loaded from or saved
    // to, by the document's place among the worksheet's (slot_of).
    FileSeen seen_files[WORKSHEET_DOCUMENTS];
    // What the last load into each document, and the last append into any,
    // could not keep.
    LoadLoss load_losses[WORKSHEET_DOCUMENTS], last_append_loss;
    // Records dropped because they lie beyond the 16-bit rows and columns:
    // their offsets, which the next record's own offset builds on, and the
    // region they followed. A worksheet can hold no position past
    // MAX_POSITION (a box's fields are 16-bit), so such a record is refused,
    // never wrapped around.
    struct {
        bool pending;        // the record before was refused
        const Region *after; // the last region when it was
        long top, left;
        uint32_t count; // every record ever refused so (read_records compares)
    } beyond;
    // Running counts of what reading left out, by reason (read_records
    // compares them around each record): lines passed over where a record
    // was expected (text no record holds), records lost for any reason, and
    // of those the ones cut short, too large, of a bad header, of a text cut.
    uint32_t lines_passed_over;
    uint32_t read_losses, read_cuts, read_too_large, read_bad_headers, read_text_cuts;
} document_state;

void document_reset() {
    document_state = DocumentState{};
}

// Reads one physical line; keeps at most cap - 1 characters. 0 line, 1 end of
// file before any character, 2 read error. *dropped tells whether anything but
// blanks was cut off the end of the line.
static int read_physical_line(FILE *file, char *buffer, int cap, bool *dropped) {
    int n = 0, c;
    bool any = false, stored_cr = false; // the last character read was a kept CR
    bool lost = false, held_cr = false;  // text dropped; a dropped CR not yet judged
    while ((c = getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        stored_cr = c == '\r' && n < cap - 1;
        if (n < cap - 1) {
            buffer[n++] = static_cast<char>(c);
        } else {
            // A dropped CR is text only when more follows it before the line end.
            if (held_cr) lost = true;
            held_cr = c == '\r';
            if (!held_cr && c != ' ' && c != '\t') lost = true;
        }
    }
    if (c == EOF && ferror(file)) {
        buffer[0] = 0;
        if (dropped) *dropped = false;
        return 2;
    }
    if (c == '\n' && stored_cr) n--; // CR LF line end
    buffer[n] = 0;
    if (dropped) *dropped = lost;
    return any ? 0 : 1;
}

// read_line_n that also says whether the line kept was cut short.
static int read_line_cut(FILE *file, char *buffer, int cap, bool *dropped) {
    if (cap < 1) return 1;
    for (;;) {
        int r = read_physical_line(file, buffer, cap, dropped);
        if (r == 2) report_message("Error reading file.");
        if (r != 0) return r;
        if (strncmp(buffer, ERROR_MARK, sizeof ERROR_MARK - 1) != 0) return 0;
    }
}

int read_line_n(FILE *file, char *buffer, int cap) {
    return read_line_cut(file, buffer, cap, nullptr);
}

int read_line(FILE *file, char *buffer) {
    return read_line_n(file, buffer, LINE_MAX_CHARS + 1);
}

// Only a write to a file asks the file-fault seam: a stream in memory (the
// undo history's, which has no descriptor) is no disk that fills, and its
// writes leave the seam's count that of the saves.
static bool write_fault(FILE *file) {
    return fileno(file) >= 0 && file_fault();
}

int write_line(FILE *file, const char *text) {
    if (write_fault(file) || fputs(text, file) == EOF || putc('\n', file) == EOF || ferror(file))
        return 1;
    return 0;
}

// Writing -------------------------------------------------------------------

// The mode a new file gets: the old file's, or what the umask allows.
static mode_t new_file_mode(const char *name) {
    struct stat st;
    if (stat(name, &st) == 0) return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int write_records(const Document &D, FILE *file) {
    for (Region *r = D.first; r; r = r->next) {
        const Box &b = r->box;
        if (write_fault(file) || fprintf(file, ".%s %d %d %d %d \n", kind_name(r->kind), b.top,
                                         b.left, b.bottom - b.top + 1, b.right - b.left + 1) < 0)
            return 1;
        RegionKind &k = kind_row(r->kind);
        if (k.write_body && k.write_body(file, r->body) != 0) return 1;
        if (ferror(file)) return 1;
        platform_end_if_signalled();
    }
    return 0;
}

// The temporary name: ".NAME.XXXXXX" in the directory of name, hidden.
static bool temp_name_for(const char *name, char *out, size_t size) {
    const char *slash = strrchr(name, '/');
    int dir = slash ? static_cast<int>(slash - name + 1) : 0;
    int n = snprintf(out, size, "%.*s.%s.XXXXXX", dir, name, name + dir);
    return n > 0 && static_cast<size_t>(n) < size;
}

static void note_seen(const Document &D, const char *name, const struct stat &st) {
    FileSeen &f = document_state.seen_files[slot_of(D)];
    f.known = strlen(name) < sizeof f.name;
    if (!f.known) return;
    strcpy(f.name, name);
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime = st.st_mtim;
}

void forget_file_seen(const Document &D) {
    document_state.seen_files[slot_of(D)].known = false;
}

bool changed_since_seen(const Document &D, const char *name) {
    const FileSeen &f = document_state.seen_files[slot_of(D)];
    struct stat st;
    if (!f.known || strcmp(f.name, name) != 0 || stat(name, &st) != 0) return false;
    return st.st_dev != f.dev || st.st_ino != f.ino || st.st_size != f.size ||
           st.st_mtim.tv_sec != f.mtime.tv_sec || st.st_mtim.tv_nsec != f.mtime.tv_nsec;
}

int write_document(const Document &D, const char *name) {
    if (document_empty(D)) return 0;
    const char *asked = name;
    // A name that is a link is saved into the file it points to, so the link
    // stays a link.
    char target[4096];
    struct stat st;
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, target)) name = target;
    char temp[4096];
    if (!temp_name_for(name, temp, sizeof temp)) return 1;
    // A signal that ends the program from here on removes the temporary file.
    int fd = platform_create_temp_file(temp);
    if (fd < 0) return 1;
    fchmod(fd, new_file_mode(name));
    FILE *file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        unlink(temp);
        platform_forget_temp_file();
        return 1;
    }
    int failed = write_records(D, file);
    if (file_fault() || fflush(file) != 0) failed = 1;
    if (file_fault() || fsync(fileno(file)) != 0) failed = 1;
    struct stat written;
    bool stated = fstat(fileno(file), &written) == 0;
    int closed = fclose(file);
    if (file_fault() || closed != 0) failed = 1;
    // A signal that came while the file was written ends the program before
    // the rename: the old file stays as it was.
    if (!failed) platform_end_if_signalled();
    if (!failed && (file_fault() || rename(temp, name) != 0)) failed = 1;
    if (failed) unlink(temp);
    platform_forget_temp_file();
    if (!failed && stated) note_seen(D, asked, written);
    if (!failed && !stated) forget_file_seen(D);
    if (!failed) platform_files_changed();
    platform_end_if_signalled();
    return failed;
}

// Reading -------------------------------------------------------------------

enum HeaderForm { NOT_HEADER, HEADER, BAD_HEADER };

// One blank-separated field of a header: an optional sign and digits. False at
// the end of the line or at anything else; a number too large for a long is
// still a field (its value is then out of range).
static bool header_field(const char **p, long *out) {
    const char *s = *p;
    if (*s != ' ' && *s != '\t') return false;
    while (*s == ' ' || *s == '\t')
        s++;
    const char *digits = s + (*s == '-' || *s == '+');
    if (*digits < '0' || *digits > '9') return false;
    const char *end = digits;
    while (*end >= '0' && *end <= '9')
        end++;
    if (*end && *end != ' ' && *end != '\t') return false;
    errno = 0;
    long v = strtol(s, nullptr, 10);
    *out = errno == 0 ? v : LONG_MAX;
    *p = end;
    return true;
}

// ".NAME top left rows cols" with an optional trailing space. The name is cut
// to KIND_NAME_MAX characters and may be empty (an empty kind written back).
// A line of a name and numbers only that is no good header (other than four
// numbers, one beyond the 16-bit fields, a size below 1, or a line cut
// short) is a record all the same, which the reader cannot keep: BAD_HEADER.
// Any other line is no header.
static HeaderForm parse_header(const char *line, bool cut, char *name, int v[4]) {
    if (line[0] != '.') return NOT_HEADER;
    const char *p = line + 1;
    int n = 0;
    for (; *p && *p != ' ' && *p != '\t'; p++)
        if (n < KIND_NAME_MAX) name[n++] = *p;
    name[n] = 0;
    int fields = 0;
    bool fit = true;
    long f;
    while (header_field(&p, &f)) {
        if (fields < 4) v[fields] = static_cast<int>(f < SHRT_MIN || f > SHRT_MAX ? 0 : f);
        fit = fit && f >= SHRT_MIN && f <= SHRT_MAX;
        fields++;
    }
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p || fields == 0) return NOT_HEADER;
    if (cut || fields != 4 || !fit || v[2] < 1 || v[3] < 1) return BAD_HEADER;
    return HEADER;
}

static void note_read_bad_header();

// Lines of blanks (and the end-of-file mark of old editors, Ctrl-Z) hold
// nothing a load could lose.
static bool blank_line(const char *s) {
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\x1a') return false;
    return true;
}

static void note_line_passed_over() {
    document_state.lines_passed_over++;
}

int read_record(Document &D, FILE *file, int top, int left) {
    char line[HEADER_LINE_CHARS + 1];
    char name[KIND_NAME_MAX + 1];
    int v[4];
    HeaderForm form;
    do {
        bool cut;
        if (read_line_cut(file, line, sizeof line, &cut) != 0) return 1;
        form = parse_header(line, cut, name, v);
        if (form == NOT_HEADER && !blank_line(line)) note_line_passed_over();
    } while (form == NOT_HEADER);
    if (top != 0) {
        v[0] = top;
        v[1] = left;
    }
    int kind = kind_lookup(name);
    RegionKind &k = kind_row(kind);
    void *body = nullptr;
    if (k.read_body) k.read_body(file, &body);
    if (form == BAD_HEADER) {
        // Its body is read and let go, so its lines are not taken for
        // records; it has no place, so the next record builds on the last
        // one kept.
        if (body && k.free_body) k.free_body(body);
        note_read_bad_header();
        return 0;
    }
    long dtop = v[0], dleft = v[1];
    auto &beyond = document_state.beyond;
    if (beyond.pending && beyond.after == D.last) {
        dtop += beyond.top;
        dleft += beyond.left;
    }
    beyond.pending = false;
    long at_top = dtop + (D.first ? D.last_box.top : 0),
         at_left = dleft + (D.first ? D.last_box.left : 0);
    if (at_top < 0 || at_left < 0 || at_top + v[2] - 1 > MAX_POSITION ||
        at_left + v[3] - 1 > MAX_POSITION || dtop < SHRT_MIN || dtop > SHRT_MAX ||
        dleft < SHRT_MIN || dleft > SHRT_MAX) {
        if (body && k.free_body) k.free_body(body);
        beyond.pending = true;
        beyond.after = D.last;
        beyond.top = dtop;
        beyond.left = dleft;
        beyond.count++;
        note_read_loss();
        return 0;
    }
    Box box = {static_cast<int16_t>(dtop), static_cast<int16_t>(dleft),
               static_cast<int16_t>(dtop + v[2] - 1), static_cast<int16_t>(dleft + v[3] - 1)};
    Region *before = D.last;
    append_region(D, &box, kind, body);
    if (D.last == before && body && k.free_body) k.free_body(body);
    return 0;
}

const LoadLoss &load_loss(const Document &D) {
    return document_state.load_losses[slot_of(D)];
}
void forget_load_loss(const Document &D) {
    document_state.load_losses[slot_of(D)] = LoadLoss{};
}
void restore_load_loss(const Document &D, const LoadLoss &loss) {
    document_state.load_losses[slot_of(D)] = loss;
}
const LoadLoss &append_loss() {
    return document_state.last_append_loss;
}

void note_read_loss() {
    document_state.read_losses++;
}

void note_read_cut() {
    document_state.read_losses++;
    document_state.read_cuts++;
}

void note_read_too_large() {
    document_state.read_losses++;
    document_state.read_too_large++;
}

void note_read_text_cut() {
    document_state.read_losses++;
    document_state.read_text_cuts++;
}

// A record whose header gives no box: its body was read and let go.
static void note_read_bad_header() {
    document_state.read_losses++;
    document_state.read_bad_headers++;
}

// Reads records until the end of the file, counting those read and those
// memory was refused for. The first record may be placed at (top, left).
void read_records(Document &D, FILE *file, int top, int left, LoadLoss *loss) {
    // Each read places its records from its own first one: a record refused
    // at the end of an earlier read moves nothing of this one.
    document_state.beyond.pending = false;
    const DocumentState &st = document_state;
    uint32_t passed_over = st.lines_passed_over;
    for (;;) {
        uint32_t refusals = memory_state.refusals, losses = st.read_losses, far = st.beyond.count,
                 cuts = st.read_cuts, large = st.read_too_large, bad = st.read_bad_headers,
                 text = st.read_text_cuts;
        platform_end_if_signalled();
        if (read_record(D, file, top, left) != 0) break;
        if (st.beyond.count != far) loss->too_far = true;
        if (st.read_cuts != cuts) loss->name_cut = true;
        if (st.read_too_large != large) loss->too_large = true;
        if (st.read_bad_headers != bad) loss->bad_header = true;
        if (st.read_text_cuts != text) loss->text_cut = true;
        top = left = 0;
        loss->records++;
        if (memory_state.refusals != refusals) loss->memory = true;
        if (memory_state.refusals != refusals || st.read_losses != losses) loss->lost++;
    }
    loss->skipped_lines = static_cast<int>(st.lines_passed_over - passed_over);
    loss->read_error = ferror(file) != 0;
}

// Only a regular file is read: a directory, a device or a pipe is a read
// error with nothing read (a device such as /dev/zero would never end). The
// open does not wait, so a pipe nobody writes to cannot hold the program.
static FILE *open_for_reading(const char *name, LoadLoss *loss, struct stat *st) {
    *loss = LoadLoss{};
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE *file = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (fd >= 0 && !file) close(fd);
    if (file && fstat(fileno(file), st) == 0) {
        loss->known_file = true;
        loss->dev = st->st_dev;
        loss->ino = st->st_ino;
        loss->read_error = !S_ISREG(st->st_mode);
    }
    return file;
}

int load_document(Document &D, const char *name) {
    if (!document_empty(D)) clear_document(D);
    forget_file_seen(D);
    struct stat st;
    LoadLoss &loss = document_state.load_losses[slot_of(D)];
    FILE *file = open_for_reading(name, &loss, &st);
    if (!file) return 1;
    if (loss.known_file && !loss.read_error) note_seen(D, name, st);
    if (!loss.read_error) read_records(D, file, 0, 0, &loss);
    fclose(file);
    return 0;
}

int append_document(Document &D, const char *name) {
    if (document_empty(D)) return load_document(D, name);
    struct stat st;
    FILE *file = open_for_reading(name, &document_state.last_append_loss, &st);
    if (!file) return 1;
    const Box &last = D.last_box;
    // Relative to the last region: the row below its bottom, column 0.
    if (!document_state.last_append_loss.read_error)
        read_records(D, file, last.bottom - last.top + 1, -last.left,
                     &document_state.last_append_loss);
    fclose(file);
    return 0;
}
