// Standard input, output and error as a run relies on them.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before
// anything else: a file the run creates would otherwise take that number, and
// messages meant for the terminal would land inside it.
void openStandardDescriptors();

// Flushes standard output. When anything printed there was lost (a full
// disk, say), says so on stderr and turns a status of 0 into 74, as for an
// output file; other statuses are kept. Returns the exit status. A loss is
// reported once: a second check reports only what was lost after the first.
int checkStandardOutput(int status);
