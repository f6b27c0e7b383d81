// Every run has an id of its own, named in its commit journal and in its
// summary.json, so that the files of one set can be told from another's.
#pragma once

#include <string>

// 16 lowercase hexadecimal digits from the kernel's random source (or, if it
// fails, from the clock and the process id).
std::string newRunId();
