// The screen behind the model layers' reporter (worksheet/report.h).
#pragma once

// Fills every slot of the reporter: messages and questions on the current
// window's message line, block reports on window 0's "<sys> " prompt, the
// calculation indicator on the status line, the windows drawn again.
void install_reporter();
