// Helpers for the end-to-end tests: run the real binary in a scratch
// directory and look at what it printed and wrote.
#pragma once

#include <string>
#include <vector>

struct ToolResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  int signal = 0;   // terminating signal, if any
  std::string out;
  std::string err;
};

// A new empty directory, removed with its contents when the test binary ends.
std::string scratchDir();

// Runs tausens with `args` in `dir`. `env` entries ("NAME=value") are added
// to (or replace in) the environment.
ToolResult runTool(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env = {});

std::string fixture(const std::string& name);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
std::vector<std::string> splitLines(const std::string& text);
// Number of lines of `text` equal to `line`.
int countLines(const std::string& text, const std::string& line);
// The value printed after `label` on its first line in `text` (NaN if absent).
double valueAfter(const std::string& text, const std::string& label);
