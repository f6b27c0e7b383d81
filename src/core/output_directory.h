// The directory a run writes its files (and takes its lock) in: -o's,
// created if missing, or the working directory.
#pragma once

#include <string>

struct UserData;

// Creates `dir` and its missing parents, as mkdir -p does. Returns 0, or the
// errno of the step that failed (ENOTDIR when a part is no directory).
int createDirectories(const std::string& dir);

// Says on stderr that `dir` cannot be the output directory, for errno `err`.
void reportUnusableOutputDirectory(const std::string& dir, int err);

// Sets results.directory to the absolute path of options.outputDirectory,
// created if missing, or of the working directory without -o (left empty when
// that has gone). Returns true, or false after saying why on stderr.
bool settleOutputDirectory(UserData* data);
