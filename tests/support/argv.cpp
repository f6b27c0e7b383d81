/*
 * Builds a null-terminated char* array over strings it owns, with the program name placed ahead of
 * the arguments.
 */
#include "argv.h"

#include <utility>

CStrings::CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
  // Taken after the strings reached their final place: changing strings_ later would leave these
  // pointers dangling.
  for (auto& s : strings_) pointers_.push_back(&s[0]);
  pointers_.push_back(nullptr);
}

namespace {

std::vector<std::string> programFirst(const std::string& program,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace

Argv::Argv(const std::vector<std::string>& args, const std::string& program)
    : CStrings(programFirst(program, args)) {}
