#include "run_summary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "bvp/bvp_gate.h"
#include "core/diagnostics.h"
#include "core/output_commit.h"
#include "core/output_files.h"
#include "core/constants.h"
#include "core/results.h"
#include "core/user_data.h"
#include "run/option_table.h"
#include "run/run_outcome.h"
#include "run/run_request.h"
#include "sensitivity/ranked_report.h"

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// An absent value and a non-finite one both come out as null, so a reader of the summary cannot
// tell them apart.
Json number(const std::optional<double>& v) { return v ? number(*v) : Json(nullptr); }

const char* modeName(const UserData* data) {
  // Constant volume takes precedence over an imposed pressure.
  if (data->options.constantVolume) return "constant-volume";
  if (followsVolumeHistory(data->options)) return "volume-history";
  if (data->options.imposedPdt) return "imposed-pressure";
  return "constant-pressure";
}

// The options of the table that summary.json keeps, as the run used them,
// and what follows from them: the pressure in atm, the mechanism and
// composition as recorded, the reactor's mode.
Json inputs(const UserData* data) {
  const Results& r = data->results;
  RunRequest used;
  used.options = data->options;
  Json j = Json::object();
  for (const OptionRow& row : optionTable()) {
    if (!row.summaryKey) continue;
    const OptionValue value = row.get(used);
    if (const double* v = std::get_if<double>(&value)) {
      j[row.summaryKey] = number(*v);
    } else if (const int* v = std::get_if<int>(&value)) {
      j[row.summaryKey] = *v;
    } else if (const bool* v = std::get_if<bool>(&value)) {
      j[row.summaryKey] = *v;
    } else {
      j[row.summaryKey] = std::get<std::string>(value);
    }
  }
  j["P_atm"] = number(data->options.P / oneAtmosphere);
  j["mechanism"] = r.mechanism;
  j["phase"] = r.phase;
  j["composition"] = r.composition;
  j["mode"] = modeName(data);
  // The facilities, null without them.
  const Options& o = data->options;
  j["volume_history"] = o.volumeHistory.empty() ? Json(nullptr) : Json(o.volumeHistory);
  j["end_of_compression_s"] =
      followsVolumeHistory(o) ? number(data->volume.endOfCompression) : Json(nullptr);
  j["pressure_rise_per_s"] = number(o.pressureRise);
  return j;
}

// The ignition definition's delay beside the threshold's ignition_delay_s.
Json ignition(const UserData* data) {
  const Results& r = data->results;
  std::optional<double> afterCompression;
  if (r.definitionDelay && r.endOfCompression) {
    afterCompression = *r.definitionDelay - *r.endOfCompression;
  }
  const std::string& proxy = data->ignition.proxy;
  return {{"definition", data->options.ignition.text},
          {"delay_s", number(r.definitionDelay)},
          {"first_stage_delay_s", number(r.firstStageDelay)},
          {"delay_after_compression_s", number(afterCompression)},
          {"proxy", proxy.empty() ? Json(nullptr) : Json(proxy)}};
}

// Serves the forward integration and the backward one alike. An integration that left no counts
// gives null, not an object of zeros.
Json cvodeCounts(const std::optional<CvodeStatistics>& counts) {
  if (!counts) return nullptr;
  const CvodeStatistics& s = *counts;
  Json j = {{"nst", s.nst},     {"nfe", s.nfe},   {"nsetups", s.nsetups},
            {"nfeLS", s.nfeLS}, {"nje", s.nje},   {"nni", s.nni},
            {"ncfn", s.ncfn},   {"netf", s.netf}, {"nge", s.nge}};
  // The forward integration's solver (the backward one's has none named).
  if (!s.linearSolver.empty()) {
    j["linear_solver"] = s.linearSolver;
    j["jacobian"] = s.jacobian;
  }
  return j;
}

Json statistics(const Results& r) {
  // kinsol stays null unless a solve left its counts; both keys are present either way.
  Json cvode = cvodeCounts(r.cvode), kinsol = nullptr;
  if (r.kinsol) {
    const KinsolStatistics& s = *r.kinsol;
    kinsol = {{"nni", s.nni},         {"nfe", s.nfe},     {"nbcfails", s.nbcfails},
              {"nbacktr", s.nbacktr}, {"nje", s.nje},     {"nfeB", s.nfeB},
              {"lenrw", s.lenrw},     {"leniw", s.leniw}, {"lenrwB", s.lenrwB},
              {"leniwB", s.leniwB}};
  }
  return {{"cvode", cvode}, {"kinsol", kinsol}};
}

Json adjoint(const Results& r) {
  return {{"attempted", r.adjointAttempted},
          {"solved", r.adjointSolved},
          {"ignition_delay_s", number(r.adjointDelay)},
          {"skipped", r.adjointSkipped ? Json(r.adjointSkipped) : Json(nullptr)},
          {"statistics", cvodeCounts(r.adjoint)}};
}

// Why a solve asked for did not run, or why one that ran counts as failed.
Json bvpSkipped(BvpSkip why) {
  // The word is a null pointer when there is no reason to give, and a JSON string must not be
  // built from one, so that case becomes a JSON null.
  const char* word = boundaryValueSkipWord(why);
  return word ? Json(word) : Json(nullptr);
}

Json bvpFailure(const UserData* data) {
  if (!data->results.bvpAttempted) {
    return nullptr;
  }
  switch (data->results.bvpFailure) {
    case BvpFailure::solver: return "solver";
    case BvpFailure::delayMismatch: return "delay mismatch";
    case BvpFailure::memory: return "memory";
    case BvpFailure::budget: return "budget";
    case BvpFailure::stopped: return "stopped";
    case BvpFailure::none: break;
  }
  return nullptr;
}

// The keys a reaction adds to its entry: its index from 0 and number from 1,
// and whether it is a duplicate; then, under `groupKey`, its group: the
// first member's number ("duplicate_group") or every member's ("members",
// of a merged entry, the reaction's own number when it stands alone); last
// the estimate of S's error ("S_error", null without one).
void addReactionKeys(Json* entry, const RankedSensitivity& s, const char* groupKey) {
  // The key also picks the form of the value: "members" gives an array, another key gives a single
  // number or null.
  const bool merged = std::string(groupKey) == "members";
  Json group = nullptr;
  if (merged) {
    group = Json::array();
    // Members {4, 7} give [5, 8]; a lone reaction 2 gives [3]. The conditional yields a temporary
    // vector, which the range loop keeps alive until it ends.
    for (int k : s.members.empty() ? std::vector<int>{s.reaction} : s.members) {
      group.push_back(k + 1);
    }
  } else if (!s.members.empty()) {
    // Members {4, 7} give 5, the same for each reaction of the group, so that a reader can join
    // them by it. A reaction without duplicates keeps null.
    group = s.members.front() + 1;
  }
  (*entry)["index_from_0"] = s.reaction;
  (*entry)["number_from_1"] = s.reaction + 1;
  (*entry)["duplicate"] = !s.members.empty();
  (*entry)[groupKey] = group;
  (*entry)["S_error"] = number(s.error);
}

// A ranked list as objects {"rank", number key, name key, value key} (with
// `groupKey`, a list of reactions: addReactionKeys); null when the run has
// none.
Json rankedList(const std::optional<std::vector<RankedSensitivity>>& ranked, const char* numberKey,
                const char* nameKey, const char* valueKey, const char* groupKey = nullptr) {
  // Null means that no ranking was made; a ranking without entries gives an empty array instead.
  if (!ranked) {
    return nullptr;
  }
  Json list = Json::array();
  // The rank is the position in the list, from 1. Nothing is sorted here, so the list must arrive
  // in ranked order.
  int rank = 1;
  for (const RankedSensitivity& s : *ranked) {
    // The list of species uses the same record type: its `reaction` and `equation` then go out
    // under the species keys.
    Json entry = {
        {"rank", rank++}, {numberKey, s.reaction}, {nameKey, s.equation}, {valueKey, number(s.S)}};
    if (groupKey) addReactionKeys(&entry, s, groupKey);
    list.push_back(entry);
  }
  return list;
}

// The staged outputs by name (those kept in memory too), with their sizes in
// bytes.
Json stagedFiles(const UserData* data) {
  // Gathered as pairs first, so that outputs in memory and on disk can be sorted together by name.
  std::vector<std::pair<std::string, long long>> files;
  for (const MemoryOutput& m : data->outputs.inMemory) {
    files.emplace_back(m.name, static_cast<long long>(m.size));
  }
  for (const auto& [final, staged] : data->outputs.pending) {
    struct stat st;
    // The size is that of the staged file, since the final name may still hold an earlier run's
    // output until the commit. A file that cannot be examined is listed with -1 bytes.
    long long bytes = stat(staged.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    // Keeps what follows the last slash: "out/a.dat" gives "a.dat". Without a slash rfind returns
    // npos, and npos + 1 wraps to 0, so the whole name is kept.
    files.emplace_back(final.substr(final.rfind('/') + 1), bytes);
  }
  std::sort(files.begin(), files.end());
  Json list = Json::array();
  for (const auto& [name, bytes] : files) {
    list.push_back({{"name", name}, {"bytes", bytes}});
  }
  return list;
}

// The method the S_k come from (the adjoint where it stood in for the
// boundary value method); null without S_k.
Json sensitivityMethod(const UserData* data) {
  const Results& r = data->results;
  if (!r.ranked) return nullptr;
  const bool adjoint = data->options.method == SensitivityMethod::adjoint || r.adjointStoodIn;
  return adjoint ? "adjoint" : "bvp";
}

Json memoryShortfall(const Results& r) {
  if (!r.memoryShortfall) {
    return nullptr;
  }
  const MemoryShortfall& m = *r.memoryShortfall;
  // Converting a NaN or an infinity to an integer is undefined in C++, so those become null before
  // the cast. A fraction is dropped: 1536.7 gives 1536.
  auto bytes = [](double v) {
    return std::isfinite(v) ? Json(static_cast<long long>(v)) : Json(nullptr);
  };
  return {{"what", m.what}, {"bytes", bytes(m.bytes)}, {"available_bytes", bytes(m.available)}};
}

}  // namespace

Json runSummary(const UserData* data, int status) {
  const Results& r = data->results;
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - r.wallStart).count();
  double cpu = r.cpuSeconds();
  Json bvp = {{"attempted", r.bvpAttempted},
              {"solved", r.bvpAttempted && data->gates.bvpSuccess},
              {"ignition_delay_s", data->gates.bvpSuccess ? number(r.kinsolDelay) : Json(nullptr)},
              {"residual_norm", number(r.bvpResidualNorm)},
              {"skipped", bvpSkipped(data->results.bvpSkip)},
              {"failure", bvpFailure(data)},
              {"rejected_ignition_delay_s",
               r.bvpFailure == BvpFailure::delayMismatch ? number(r.kinsolDelay) : Json(nullptr)}};
  std::string message;
  const Outcome outcome = runOutcome(data, status, &message);
  Json j = {
      {"version", TAUSENS_VERSION},
      {"status", status},
      {"outcome", outcomeWord(outcome)},
      {"message", message.empty() ? Json(nullptr) : Json(message)},
      {"wall_time_s", number(wall)},
      {"cpu_time_s", number(cpu)},
      {"inputs", inputs(data)},
      {"n_species", data->layout.nsp},
      {"n_reactions", data->layout.nrxns},
      {"Teq_K", number(r.Teq)},
      {"Tign_K", number(r.Tign)},
      {"integration_completed", r.ignitionRan && data->gates.ivpSuccess},
      {"ignition_delay_s", number(r.ignitionDelay)},
      {"samples", r.ignitionRan ? Json(r.samplesKept) : Json(nullptr)},
      {"ignition", ignition(data)},
      {"bvp", bvp},
      {"adjoint", adjoint(r)},
      {"statistics", statistics(r)},
      {"sensitivities", rankedList(r.ranked, "reaction", "equation", "S", "duplicate_group")},
      {"sensitivities_merged",
       rankedList(r.ranked ? std::optional(mergeDuplicates(*r.ranked)) : std::nullopt, "reaction",
                  "equation", "S", "members")},
      {"error_estimate", r.errorReference ? Json(r.errorReference->method) : Json(nullptr)},
      {"sensitivity_method", sensitivityMethod(data)},
      {"sensitivities_verified", r.ranked ? Json(r.errorReference.has_value()) : Json(nullptr)},
      {"thermo_sensitivities", rankedList(r.thermoRanked, "species", "name", "dlntau_dHf")},
      {"memory_shortfall", memoryShortfall(r)},
      {"run_id", r.runId},
      {"files", stagedFiles(data)}};
  return j;
}

void writeRunSummary(UserData* data, int status) {
  // Returning here also asks for no removals, so a run that ends this early leaves the reports of
  // an earlier one alone.
  if (!data->results.gasReady) {
    return;
  }
  // The reports of an earlier -s run must not pass for this run's.
  const Results& r = data->results;
  for (const char* name : wholeReports) {
    // Only marked here; the old report stays in place until the outputs are committed.
    if (r.reportsWritten.count(name) == 0) {
      removeAtCommit(data, outputPath(data, name));
    }
  }
  // The summary is built before it is staged, so its file list does not include summary.json
  // itself.
  int err = stageOutput(data, summaryName, runSummary(data, status).dump(2) + "\n");
  if (err != 0) {
    printDiagnostic("Error: writing 'summary.json' failed: %s\n", strerror(err));
    // The status inside the summary is already fixed by now; finishRun looks at this flag again
    // afterwards for the exit status.
    data->gates.outputFailed = true;
  }
}
