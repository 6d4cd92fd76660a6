// Where the memory manager's block reports go. By default a report is shown
// as the answer of a "<sys> " prompt on window 0, which waits for Enter or
// Esc; a test installs its own function to see the reports.
#pragma once

using MemoryReport = void (*)(const char *text);
extern MemoryReport memory_report;
// The default: the "<sys> " prompt on window 0.
void show_memory_report(const char *text);
