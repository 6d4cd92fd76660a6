/*
 * Storage for the recording kind's call list and body counter.
 */
#include "app_fixture.h"

std::vector<KindCall> RecordingKind::calls;
int RecordingKind::bodies_made;
