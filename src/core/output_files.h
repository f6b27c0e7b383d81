// Closing the output files: a write that failed (a full disk, say) must not
// pass for success.
#pragma once

#include "core/exit_statuses.h"

#include "core/handles.h"

struct UserData;

// Closes *file (if open) and clears it. When anything written to it was lost,
// says so on stderr, naming the file, and sets the record's outputFailed.
void closeOutputFile(UserData* data, File* file, const char* name);

// Closes the three tables (output_names.h) that are still open, as above.
void closeOutputTables(UserData* data);

