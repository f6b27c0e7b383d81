// Command lines of the common cases, with overrides. Every change returns a
// new case, so that a base case can be shared by the rows of a table.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The hydrogen/air mixture of most cases, in mole amounts.
inline const std::string h2AirComposition = "H2:2,O2:1,N2:3.76";

class RunCase {
 public:
  // -T 1200 -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3
  static RunCase h2Air();
  // The example of the usage text:
  // -T 1200.0 -P 1.0 -m gri30.yaml -c H2:1.0,N2:3.76,O2:1.0 -t 1e-03
  static RunCase griUsageExample();

  RunCase temperature(const std::string& kelvin) const { return set("-T", kelvin); }
  RunCase temperature(double kelvin) const;
  RunCase pressure(const std::string& atm) const { return set("-P", atm); }
  RunCase mechanism(const std::string& file) const { return set("-m", file); }
  RunCase composition(const std::string& amounts) const { return set("-c", amounts); }
  RunCase endTime(const std::string& seconds) const { return set("-t", seconds); }
  // `option` with `value`: in place of the option's value if present, else added.
  RunCase set(const std::string& option, const std::string& value) const;
  // Leaves `option` out, so that the program's default (or its complaint) applies.
  RunCase without(const std::string& option) const;
  // Appends the flag `name` after the options when `on`.
  RunCase flag(const std::string& name, bool on = true) const;
  RunCase flags(const std::vector<std::string>& names) const;

  std::vector<std::string> args() const;
  operator std::vector<std::string>() const { return args(); }
  // The arguments joined by spaces, for traces.
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> flags_;
};
