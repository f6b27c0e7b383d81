/*
 * Loads a directory's output files into a map from name to text, and judges sets from that map
 * alone without going back to the disk. The summary is the one entry parsed as JSON. setProblem
 * holds the other entries against its file list, while sameResults compares it by value, after
 * dropping the details that differ from run to run.
 */
#include "result_set.h"

#include "core/output_names.h"
#include "support/guarded_run.h"
#include "support/tool.h"

using json = nlohmann::json;

json readJson(const std::string& path) { return json::parse(readFile(path)); }

namespace {

std::vector<std::string> outputNames() {
  std::vector<std::string> names(std::begin(outputTables), std::end(outputTables));
  names.insert(names.end(), std::begin(wholeReports), std::end(wholeReports));
  names.push_back(summaryName);
  return names;
}

// With exceptions off, malformed text parses to a discarded value. That is not an object, so it
// skips erase by key, which throws on other types.
json withoutRunDetails(const std::string& summary) {
  json j = json::parse(summary, nullptr, false);
  if (j.is_object()) {
    for (const char* key : {"wall_time_s", "cpu_time_s", "run_id"}) j.erase(key);
  }
  return j;
}

}  // namespace

ResultSet readResultSet(const std::string& dir) {
  ResultSet set;
  for (const std::string& name : outputNames()) {
    // An absent file gets no entry, since readFile would return the same empty text for it as for
    // an empty file.
    if (fileExists(dir + "/" + name)) set[name] = readFile(dir + "/" + name);
  }
  return set;
}

void writeResultSet(const std::string& dir, const ResultSet& set) {
  for (const auto& [name, text] : set) writeFile(dir + "/" + name, text);
}

std::string setProblem(const ResultSet& set) {
  auto summary = set.find(summaryName);
  if (summary == set.end()) return "no summary.json";
  json j = json::parse(summary->second, nullptr, false);
  if (!j.is_object() || !j.contains("files") || !j["files"].is_array()) {
    return "summary.json lists no files";
  }
  // Works as a tick list: each listed file is erased once its size matches, so a name listed twice
  // is reported as missing the second time, and whatever is left at the end was never listed.
  ResultSet unlisted = set;
  unlisted.erase(summaryName);
  for (const json& f : j["files"]) {
    const std::string name = f.value("name", "");
    auto file = unlisted.find(name);
    if (file == unlisted.end()) return "'" + name + "' is listed but missing";
    if (f.value("bytes", -1LL) != static_cast<long long>(file->second.size())) {
      return "'" + name + "' has " + std::to_string(file->second.size()) + " bytes, not " +
             f["bytes"].dump();
    }
    unlisted.erase(file);
  }
  return unlisted.empty() ? "" : "'" + unlisted.begin()->first + "' is not listed";
}

bool sameResults(const ResultSet& a, const ResultSet& b) {
  // Names are unique in a map, so with equal sizes, finding each name of `a` in `b` is enough; no
  // pass the other way is needed.
  if (a.size() != b.size()) return false;
  for (const auto& [name, text] : a) {
    auto other = b.find(name);
    if (other == b.end()) return false;
    bool same = name == summaryName ? withoutRunDetails(text) == withoutRunDetails(other->second)
                                    : text == other->second;
    if (!same) return false;
  }
  return true;
}

std::vector<std::string> commitLeftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : listDir(dir)) {
    if (name[0] == '.' && name != ".tausens.lock") found.push_back(name);
  }
  return found;
}
