// The exit statuses of a run, in one place: the command line's, the run
// object's (run/run.h) and the Python package's (tausens._core.exit_statuses).
// doc/exit-statuses.md says when each one comes.
#pragma once

// Every run that reaches its teardown, whatever its later stages achieved.
const int successStatus = 0;
// The inputs make no run: -1 to the program, 255 to the shell.
const int rejectedStatus = -1;
// A stage could not get the memory it needed (memory_need.h).
const int memoryShortfallStatus = 1;
// An output file could not be written completely (output_files.h).
const int outputWriteFailedStatus = 74;
// Another run holds the output directory, or its lock cannot be taken (run/run_lock.h).
const int directoryBusyStatus = 75;
// Ended by a signal: this plus the signal's number (signals.h).
const int firstSignalStatus = 128;
// SIGINT's, and that of a run stopped through its hooks (run/run.h).
const int stoppedStatus = firstSignalStatus + 2;
