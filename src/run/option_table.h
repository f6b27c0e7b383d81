// Every option of a run, once: its letter and long name, its keyword in
// Python, what its value is and where it goes in the request, its entry in
// --help, in the echo of the inputs and in summary.json's inputs, and the
// rule its value keeps. The getopt tables, the parse loop, the scan for the
// info options, --help, the echo, the summary and the Python binding all
// walk this table; a new option is one row here plus its use.
#pragma once

#include <getopt.h>

#include <string>
#include <variant>
#include <vector>

struct RunRequest;

enum class OptionKind {
  flag,     // no value: sets a bool
  counter,  // no value: counts its occurrences (-q, -qq)
  real,     // a number, times toSI
  whole,    // a whole number, at least `least`
  text,     // any text
  word,     // one of `words`
  info,     // answers and ends the run (--help, --version, --limits)
};

// When the echo of the inputs lists an option.
enum class EchoWhen { never, always, given, changed };

// The names messages give an option: the command line's (-g, --density-top)
// or Python's keyword (grid_every, density_top).
enum class Spelling { commandLine, python };

// A value as the request holds it: flags as bool, whole numbers and counts
// as int, numbers as double (in SI), texts and words as strings.
using OptionValue = std::variant<bool, int, double, std::string>;

struct OptionRow {
  char letter = 0;                // -x; 0 for a long option only
  const char* name = nullptr;     // --name; null for a letter only
  const char* keyword = nullptr;  // tausens.ignition's keyword; null: none
  OptionKind kind = OptionKind::flag;
  OptionValue (*get)(const RunRequest&) = nullptr;
  void (*set)(RunRequest*, const OptionValue&) = nullptr;

  // The value's rule, "must be ...": the message of a word that does not
  // convert, and (for whole numbers, below `least`) of checkRequest.
  const char* rule = nullptr;
  int least = 0;
  std::vector<const char*> words;  // a word's words
  // A real number: its unit in the request's (SI), and what the messages call it.
  double toSI = 1.0;
  const char* what = nullptr;
  const char* unit = "";
  // A range checkRequest keeps, inclusive (none when lo > hi), and the
  // quantity its message names.
  double lo = 1.0, hi = 0.0;
  const char* quantity = nullptr;
  // A long option without its value: "--NAME needs <needs>"; null: getopt's complaint.
  const char* needs = nullptr;

  // Its entry in --help, as printed ("%s" stands for its default).
  std::string help;
  // The echo: a printf format of its value, when and where among the others.
  const char* echo = nullptr;
  EchoWhen echoWhen = EchoWhen::never;
  int echoRank = 0;
  // Its key among summary.json's inputs; null for none.
  const char* summaryKey = nullptr;

  bool takesValue() const {
    return kind == OptionKind::real || kind == OptionKind::whole || kind == OptionKind::text ||
           kind == OptionKind::word;
  }
  // What RunRequest::given holds for it: its long name, else its letter.
  std::string id() const { return name ? name : std::string(1, letter); }
};

// The rows, in the order of --help.
const std::vector<OptionRow>& optionTable();

// The row of letter or long name `id` (RunRequest::given's names), of
// Python keyword `keyword`; null when there is none.
const OptionRow* optionById(const std::string& id);
const OptionRow* optionByKeyword(const std::string& keyword);

// What messages call the option: "-g", "--density-top", or "grid_every".
std::string optionName(const OptionRow& row, Spelling spelling);
std::string optionName(const char* id, Spelling spelling);

// getopt_long's tables made from the rows: the letters ("a:r:..."), the
// long options (ending with the null entry), each returning its letter or,
// without one, longOptionValue(row).
struct GetoptTables {
  std::string letters;
  std::vector<option> longOptions;
};
GetoptTables getoptTables();
// What getopt_long returns for a long option without a letter, and back.
int longOptionValue(const OptionRow& row);
const OptionRow* optionOfGetoptValue(int value);

// The value's text: numbers as %g, flags 0 or 1.
std::string valueText(const OptionValue& value);

// The default of every row, as Options{} and RunRequest{} hold it, in its
// place in the --help entry.
std::string helpEntry(const OptionRow& row);
