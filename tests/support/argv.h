// Command lines and environments for in-process calls and child processes.
#pragma once

#include <string>
#include <vector>

// Owns strings and the null-terminated char* array over them, the form of
// argv and envp. Not copyable: the array points into the strings.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> strings);
  CStrings(const CStrings&) = delete;
  CStrings& operator=(const CStrings&) = delete;

  int size() const { return static_cast<int>(strings_.size()); }
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// An argv as main receives it: `program`, then `args`.
class Argv : public CStrings {
 public:
  explicit Argv(const std::vector<std::string>& args, const std::string& program = "tausens");

  int argc() const { return size(); }
  char** argv() { return data(); }
};
