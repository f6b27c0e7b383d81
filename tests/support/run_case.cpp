/*
 * Builds argument lists by value: each modifier copies the case, changes the copy and returns it.
 * Options and flags stay in separate lists until args() joins them, so options come before flags
 * whatever the order of the calls.
 */
#include "run_case.h"

#include <algorithm>
#include <cstdio>

RunCase RunCase::h2Air() {
  return RunCase()
      .set("-T", "1200")
      .set("-P", "1")
      .set("-m", "h2o2.yaml")
      .set("-c", h2AirComposition)
      .set("-t", "1e-3");
}

RunCase RunCase::griUsageExample() {
  return RunCase()
      .set("-T", "1200.0")
      .set("-P", "1.0")
      .set("-m", "gri30.yaml")
      .set("-c", "H2:1.0,N2:3.76,O2:1.0")
      .set("-t", "1e-03");
}

// 17 significant digits bring the same double back when the text is parsed; 1200 still prints as
// "1200", while 0.1 becomes "0.10000000000000001".
RunCase RunCase::temperature(double kelvin) const {
  char text[32];
  snprintf(text, sizeof text, "%.17g", kelvin);
  return set("-T", text);
}

// Replacing in place keeps an option's position and keeps it from appearing twice:
// h2Air().set("-T", "1500") still starts with -T.
RunCase RunCase::set(const std::string& option, const std::string& value) const {
  RunCase c = *this;
  auto it = std::find_if(c.options_.begin(), c.options_.end(),
                         [&](const auto& o) { return o.first == option; });
  if (it != c.options_.end()) {
    it->second = value;
  } else {
    c.options_.emplace_back(option, value);
  }
  return c;
}

RunCase RunCase::without(const std::string& option) const {
  RunCase c = *this;
  c.options_.erase(std::remove_if(c.options_.begin(), c.options_.end(),
                                  [&](const auto& o) { return o.first == option; }),
                   c.options_.end());
  return c;
}

// Flags are not checked for duplicates, unlike options: a flag added twice is passed twice.
RunCase RunCase::flag(const std::string& name, bool on) const {
  RunCase c = *this;
  if (on) c.flags_.push_back(name);
  return c;
}

RunCase RunCase::flags(const std::vector<std::string>& names) const {
  RunCase c = *this;
  c.flags_.insert(c.flags_.end(), names.begin(), names.end());
  return c;
}

std::vector<std::string> RunCase::args() const {
  std::vector<std::string> args;
  for (const auto& [option, value] : options_) args.insert(args.end(), {option, value});
  args.insert(args.end(), flags_.begin(), flags_.end());
  return args;
}

std::string RunCase::text() const {
  std::string text;
  for (const auto& a : args()) text += (text.empty() ? "" : " ") + a;
  return text;
}
