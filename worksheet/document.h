// The worksheet file container: a worksheet is a text file of records, one
// per region in document order. A record is a header line
// ".KIND top left rows cols " followed by the body lines the region's kind
// writes. Positions in a header are relative to the record before it, exactly
// as the document stores them, so writing is a walk and reading appends.
//
// The line reader is shared by every reader of these files (kind bodies, the
// help viewer): it accepts LF and CR LF line ends, skips ".ERROR: " lines and
// never writes past its buffer.
#pragma once
#include <cstdio>
#include <ctime>
#include <sys/types.h>

struct Document;

// Longest line read_line keeps (the longest line any body writer produces);
// its buffer must hold LINE_MAX_CHARS + 1 bytes. Longer lines are cut there and
// the rest of the line is dropped.
constexpr int LINE_MAX_CHARS = 132;
// The header reader's own line buffer, and the longest kind name it keeps;
// longer texts are cut.
constexpr int HEADER_LINE_CHARS = 131;
constexpr int KIND_NAME_MAX = 3;

// Reads one line into buffer, without its line end (LF or CR LF), skipping
// lines that begin with ".ERROR: ". A last line without a line end is still a
// line. 0 line read, 1 end of file, 2 read error ("Error reading file.").
int read_line(FILE *file, char *buffer);
// The same into a buffer of cap bytes (at most cap - 1 characters kept).
int read_line_n(FILE *file, char *buffer, int cap);
// Writes text and a line end; 1 when the file reports an error, else 0. A
// kind's body writer passes a failure on as its own result. A write to a file
// (not to a stream in memory) asks the file-fault seam first.
int write_line(FILE *file, const char *text);

// Writes document D to the file name. An empty document writes nothing and
// leaves any file of that name alone (0). The file is written beside the old
// one under a temporary name and renamed over it only when every write and the
// close succeeded, so a failed save never damages the file it would replace.
// 0 written, 1 the file could not be created or written.
int write_document(const Document &D, const char *name);
// Reads one record and appends its region to document D. A non-zero top
// replaces the header's top and left by top and left. 0 a record was read,
// 1 end of file or read error.
int read_record(Document &D, FILE *file, int top, int left);
// Loads a whole file into (empty) document D. The file is only opened for
// reading. 0, or 1 when it cannot be opened.
int load_document(Document &D, const char *name);
// Appends a whole file below the last region of (non-empty) document D.
// 0, or 1 when it cannot be opened.
int append_document(Document &D, const char *name);

// What a load or an append could not keep. A record counts as lost when
// memory was refused while it was read: the region was dropped or holds only
// part of what the file has. A document loaded with losses must never be
// taken for the file: the file commands say so, and ask before a save would
// replace the file it came from.
struct LoadLoss {
    int records;       // records read
    int lost;          // of those, records dropped or read only in part
    bool memory;       // memory was refused for some
    bool too_far;      // some lay beyond row or column MAX_POSITION
    bool name_cut;     // a name or number longer than an equation holds was cut
    bool too_large;    // an equation wider or taller than a 16-bit box was left out
    bool bad_header;   // a header's numbers did not make a box (out of range, too few)
    bool text_cut;     // a text region kept only part of its text
    int skipped_lines; // lines that were no record, passed over (not blank ones)
    bool read_error;   // reading stopped at a read error
    bool known_file;   // the file read is the one with this device and inode
    dev_t dev;
    ino_t ino;
};
// A kind's body reader calls this when it leaves out what it read for a
// reason of its own (an equation nested too deep): the record counts as lost.
void note_read_loss();
// The same for a record kept only in part because a name or number in it was
// longer than an equation holds.
void note_read_cut();
// The same for a record left out because it is too large to lay out.
void note_read_too_large();
// The same for a text region kept with only part of its text (a line longer
// than the widest region, more lines than a body holds).
void note_read_text_cut();
// Of the last load into document D (all zero after forget_load_loss).
const LoadLoss &load_loss(const Document &D);
void forget_load_loss(const Document &D);
// Puts back what an earlier load_loss(D) gave (undo of a load).
void restore_load_loss(const Document &D, const LoadLoss &loss);
// The records of document D written to, or read from, a stream in memory as a
// worksheet file holds them (the undo history keeps documents so; the
// file-fault seam is not asked). Writing gives 0, or 1 on a failed write;
// reading appends below what D holds, the first record at (top, left) when
// top is not 0, and counts in loss.
int write_records(const Document &D, FILE *file);
void read_records(Document &D, FILE *file, int top, int left, LoadLoss *loss);
// Of the last append into any document.
const LoadLoss &append_loss();
inline bool anything_lost(const LoadLoss &l) {
    return l.lost > 0 || l.read_error || l.skipped_lines > 0;
}

// What the program last saw of the file a document was loaded from or last
// saved to, so that a save can tell when someone else has changed that file
// since: its name as given, identity, size and modification time.
struct FileSeen {
    bool known;
    char name[4096];
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
};
// Empties what the container keeps between calls: what each document's last
// load could not keep, the last append's, the files last seen and the counts
// of what reading left out (start-up, tests).
void document_reset();

// Whether name is the file document D was last loaded from or saved to and
// it is not as it was then (another file in its place, another size or
// modification time). False when it is gone or was never seen.
bool changed_since_seen(const Document &D, const char *name);
void forget_file_seen(const Document &D);
