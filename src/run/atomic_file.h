// Files that a reader sees whole or not at all: written under a temporary
// name in the same directory, then renamed over the final one.
#pragma once

#include <string>

// Writes `text` to `path` atomically. Returns 0, or the errno of the step
// that failed; the temporary file is removed then and `path` is untouched.
int writeFileAtomically(const std::string& path, const std::string& text);

// The template of the temporary names that writeFileAtomically uses for `path`.
std::string temporaryNameTemplate(const std::string& path);
