// In-process calls of the program's functions, with what they print captured
// and, when they read or write files, a scratch directory to work in.
#pragma once

#include <functional>
#include <string>

// What a call printed.
struct Output {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `call` with standard output and standard error captured. Check its
// results after it returns: gtest prints a failure inside it into the capture.
Output captureOutput(const std::function<void()>& call);

// A new empty directory (see scratchDir) to run calls in.
class ScratchDirectory {
 public:
  ScratchDirectory();

  const std::string& path() const { return path_; }
  // The path of the file `name` in the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Runs `call` with this directory as the working directory, then returns to
  // the previous one; its output is captured. If the directory cannot be
  // entered, the test fails and `call` is not run.
  Output run(const std::function<void()>& call) const;

 private:
  std::string path_;
};
