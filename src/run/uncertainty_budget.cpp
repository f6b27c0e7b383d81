/*
 * Turns a table of rate constants' uncertainties into an error bar on the ignition delay. The
 * table is read once the gas exists, since its rows are matched against the mechanism's equations
 * and reaction types, and every accepted value becomes one unit, sigma(ln k). The result waits in
 * data->rateUncertainties until the ranked S_k and the delay are known. Then each S_k is
 * multiplied by its sigma, the squares are added up, and the sum gives the interval and each
 * reaction's share, printed in short and staged in full as JSON.
 */
#include "uncertainty_budget.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cantera/kinetics/Reaction.h"
#include "core/console.h"
#include "core/diagnostics.h"
#include "core/ideal_gas_mix.h"
#include "core/output_names.h"
#include "core/user_data.h"
#include "sensitivity/ranked_report.h"

namespace {

// Inputs shown in the block on standard output.
const int budgetSummaryLength = 10;
// The two-sided 95 % quantile of the normal distribution.
const double z95 = 1.959963984540054;

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  // A blank string has no first character to keep, and substr from npos would throw.
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Lets "H+O2<=>O+OH" match "H + O2 <=> O + OH"; the species' order and the arrow must still agree.
std::string withoutSpaces(const std::string& s) {
  std::string t;
  for (char c : s) {
    if (c != ' ' && c != '\t') t += c;
  }
  return t;
}

// One CSV line's fields (RFC 4180 quoting); false on an unclosed quote.
bool splitFields(const std::string& line, std::vector<std::string>* fields) {
  // Starts with one empty field, so that back() is valid from the first character on.
  fields->assign(1, "");
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one: "a ""b""",2 gives the fields a "b" and 2.
      // This test must precede the closing quote's.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields->back() += '"';
        i++;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields->back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields->emplace_back();
    } else {
      fields->back() += c;
    }
  }
  // Trims after unquoting, so blanks at the ends of a quoted field go too, as does the \r of a
  // CRLF line.
  for (std::string& f : *fields) f = trimmed(f);
  return !quoted;
}

// The empty string is excluded by hand because all_of is true of it. A sign is no digit, so "-1"
// is looked up as an equation and refused there.
bool wholeNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether reaction type `type` is `wanted` or of its family ("falloff" for "falloff-Troe").
bool ofType(const std::string& type, const std::string& wanted) {
  // The hyphen keeps families whole: "falloff" takes "falloff-Troe", but "fall" does not.
  return type == wanted || type.rfind(wanted + "-", 0) == 0;
}

}  // namespace

// Two passes: the rows first, then the defaults for reactions that no row names, so a default may
// stand above or below the rows that override it. `equations` and `types` run parallel, by
// reaction index from 0. On false, *why is set and *out may already hold the column, so a caller
// should discard it.
bool parseRateUncertainties(const std::string& text, const std::vector<std::string>& equations,
                            const std::vector<std::string>& types, RateUncertainties* out,
                            std::string* why) {
  std::istringstream in(text);
  std::string line;
  int row = 0;
  bool header = false;
  std::vector<std::string> fields;
  const int n = static_cast<int>(equations.size());
  std::vector<double> sigma(n, 0.0);
  // Also the mark of a reaction already given: empty means that no row has named it yet.
  std::vector<std::string> source(n);
  std::map<std::string, std::pair<double, int>> defaults;  // "*" or a type: sigma, row
  auto fail = [&](const std::string& m) {
    *why = "row " + std::to_string(row) + ": " + m;
    return false;
  };
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so that messages give the line's number in the file.
    row++;
    if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
    if (!splitFields(line, &fields)) return fail("a quoted field is not closed");
    if (!header) {
      for (size_t i = 0; i < fields.size(); i++) {
        const bool known = (i == 0 && fields[i] == "reaction") ||
                           (i == 1 && (fields[i] == "f" || fields[i] == "UF"));
        if (!known) {
          return fail("unknown column '" + fields[i] +
                      "': the header is reaction, then f (log10(k0/kmin) at 3 sigma) or UF "
                      "(k0/kmin at 2 sigma)");
        }
      }
      // A third column has already been refused as unknown, so this catches a header of one
      // column.
      if (fields.size() != 2) {
        return fail(
            "the header is reaction, then f (log10(k0/kmin) at 3 sigma) or UF "
            "(k0/kmin at 2 sigma)");
      }
      out->column = fields[1];
      header = true;
      continue;
    }
    if (fields.size() != 2) {
      return fail("has " + std::to_string(fields.size()) + " fields, not 2 (reaction," +
                  out->column + ")");
    }
    const std::string& who = fields[0];
    const std::string& value = fields[1];
    if (who == "T0" || who == "P0") {
      return fail("the uncertainty of " + who +
                  " is not taken yet: only rate constants' uncertainties are budgeted");
    }
    // strtod sets errno only on failure, so an older ERANGE would otherwise condemn a good number.
    errno = 0;
    char* end = nullptr;
    const double factor = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(factor)) {
      return fail("'" + value + "' is not a finite number");
    }
    double s = 0.0;
    if (out->column == "f") {
      if (!(factor > 0.0)) return fail("f must be positive, not " + value);
      // f spans 3 sigma in log10, hence the ln 10: f = 0.3 gives 0.3 * 2.3026 / 3 = 0.2303.
      s = factor * std::log(10.0) / 3.0;
    } else {
      if (!(factor > 1.0)) return fail("UF is k0/kmin and must be above 1, not " + value);
      // UF spans 2 sigma as a plain ratio: UF = 2 gives ln 2 / 2 = 0.3466. At UF = 1 sigma would
      // be zero, and below it negative.
      s = std::log(factor) / 2.0;
    }
    if (who == "*" || who.rfind("*:", 0) == 0) {
      const std::string type = who == "*" ? "*" : trimmed(who.substr(2));
      if (type != "*" && std::none_of(types.begin(), types.end(),
                                      [&](const std::string& t) { return ofType(t, type); })) {
        std::string known;
        for (const std::string& t : types) {
          // Searching with the quotes on compares whole names, so 'falloff' is still listed after
          // 'falloff-Troe'.
          if (known.find("'" + t + "'") == std::string::npos)
            known += (known.empty() ? "" : ", ") + ("'" + t + "'");
        }
        return fail("no reaction of the mechanism is of type '" + type + "' (its types: " + known +
                    ")");
      }
      auto [it, added] = defaults.emplace(type, std::make_pair(s, row));
      if (!added)
        return fail("repeats the default '" + who + "' of row " +
                    std::to_string(it->second.second));
      continue;
    }
    std::vector<int> reactions;
    if (wholeNumber(who)) {
      const long k = std::strtol(who.c_str(), nullptr, 10);
      // At most nine digits, so that the value fits a long of 32 bits and the cast to int.
      if (who.size() > 9 || k < 1 || k > n) {
        return fail("there is no reaction " + who + ": the mechanism's are numbered 1 to " +
                    std::to_string(n));
      }
      reactions.push_back(static_cast<int>(k - 1));
    } else {
      const std::string wanted = withoutSpaces(who);
      for (int k = 0; k < n; k++) {
        // Duplicate reactions can share one equation; the row then gives its sigma to each of
        // them.
        if (withoutSpaces(equations[k]) == wanted) reactions.push_back(k);
      }
      if (reactions.empty()) return fail("no reaction of the mechanism is '" + who + "'");
    }
    for (int k : reactions) {
      // Catches a reaction named twice in any way, such as by number in one row and by equation in
      // another.
      if (!source[k].empty()) {
        return fail("gives reaction " + std::to_string(k + 1) + " (" + equations[k] +
                    ") again, after " + source[k]);
      }
      sigma[k] = s;
      source[k] = "row " + std::to_string(row);
    }
  }
  if (!header) {
    *why = "it is empty: give a header (reaction,f or reaction,UF), then a row per reaction";
    return false;
  }
  for (int k = 0; k < n; k++) {
    if (source[k].empty()) {
      // The most specific default: an exact type, its family, then "*".
      const std::pair<double, int>* best = nullptr;
      std::string bestKey;
      for (const auto& [key, d] : defaults) {
        const bool exact = key == types[k];
        const bool fits = key == "*" || ofType(types[k], key);
        if (!fits) continue;
        // With both "*" and "*:falloff" given, a "falloff-Troe" reaction ranks them 0 and 1 and
        // takes the family's; "*:falloff-Troe" would rank 2 and win. The -1 below lets the first
        // default that fits in.
        const int rank = exact ? 2 : (key == "*" ? 0 : 1);
        const int bestRank = !best ? -1 : (bestKey == types[k] ? 2 : (bestKey == "*" ? 0 : 1));
        if (rank > bestRank) {
          best = &d;
          bestKey = key;
        }
      }
      // Without a row or a default the reaction stays out of the list, and so out of the budget.
      if (!best) continue;
      sigma[k] = best->first;
      source[k] = "row " + std::to_string(best->second) + " (" +
                  (bestKey == "*" ? std::string("*") : "*:" + bestKey) + ")";
    }
    out->rates.push_back({k, sigma[k], source[k]});
  }
  return true;
}

bool loadRateUncertainties(UserData* data) {
  const std::string& path = data->options.uncertaintyFile;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // An empty file fails only the insertion into `text`, not `file`, so it reaches the parser and
  // gets its message.
  if (file) text << file.rdbuf();
  if (!file || file.bad()) {
    printDiagnostic("Error: cannot read the uncertainty file '%s': %s\n", path.c_str(),
                    strerror(errno));
    return false;
  }
  IdealGasMix& gas = *data->gas;
  std::vector<std::string> equations, types;
  for (size_t k = 0; k < gas.nReactions(); k++) {
    equations.push_back(gas.reactionString(k));
    types.push_back(gas.reaction(k)->type());
  }
  // Parsed into a local and moved into the record only on success, so a refused file leaves the
  // record as it was.
  RateUncertainties read;
  read.path = path;
  std::string why;
  if (!parseRateUncertainties(text.str(), equations, types, &read, &why)) {
    printDiagnostic("Error: the uncertainty file '%s': %s\n", path.c_str(), why.c_str());
    return false;
  }
  // A header without rows parses well but would budget nothing.
  if (read.rates.empty()) {
    printDiagnostic("Error: the uncertainty file '%s' gives no reaction an uncertainty\n",
                    path.c_str());
    return false;
  }
  data->rateUncertainties = std::move(read);
  return true;
}

// Adds the variances as for independent inputs, to first order in ln k. With S = -0.5, sigma =
// 0.2303 and S = 0.2, sigma = 0.3466 the variances are 0.01325 and 0.00480, so sigma(ln tau) =
// sqrt(0.01806) = 0.134 and the shares are 73 % and 27 %.
UncertaintyBudget budgetUncertainty(const RateUncertainties& rates,
                                    const std::vector<RankedSensitivity>& ranked) {
  std::map<int, const RankedSensitivity*> byReaction;
  for (const RankedSensitivity& s : ranked) byReaction[s.reaction] = &s;
  UncertaintyBudget b;
  double total = 0.0;
  for (const RateUncertainty& u : rates.rates) {
    auto it = byReaction.find(u.reaction);
    // A reaction without an S_k in the ranking adds nothing to the total.
    if (it == byReaction.end()) continue;
    UncertaintyShare s;
    s.reaction = u.reaction;
    s.equation = it->second->equation;
    s.sigma = u.sigma;
    s.S = it->second->S;
    s.variance = (s.S * s.sigma) * (s.S * s.sigma);
    s.source = u.source;
    total += s.variance;
    b.shares.push_back(s);
  }
  // Needs the finished total, hence a second loop; a total of zero gives shares of 0 instead of
  // 0/0.
  for (UncertaintyShare& s : b.shares) s.share = total > 0.0 ? s.variance / total : 0.0;
  std::stable_sort(
      b.shares.begin(), b.shares.end(),
      [](const UncertaintyShare& a, const UncertaintyShare& c) { return a.variance > c.variance; });
  b.sigmaLnTau = std::sqrt(total);
  return b;
}

void reportUncertaintyBudget(UserData* data) {
  const RateUncertainties& rates = data->rateUncertainties;
  const Results& r = data->results;
  // Silent when no file was loaded or the run has no S_k or no delay; both optionals are
  // dereferenced below.
  if (rates.rates.empty() || !r.ranked || !r.ignitionDelay) return;
  const UncertaintyBudget b = budgetUncertainty(rates, *r.ranked);
  const double tau = *r.ignitionDelay;
  // Symmetric in ln tau, so the limits are factors: sigma 0.134 puts them at about tau / 1.30 and
  // tau * 1.30.
  const double lo = tau * std::exp(-z95 * b.sigmaLnTau), hi = tau * std::exp(z95 * b.sigmaLnTau);

  const char* meaning =
      rates.column == "f" ? "f = log10(k0/kmin) at 3 sigma" : "UF = k0/kmin at 2 sigma";
  char line[512];
  snprintf(line, sizeof line,
           "\nUncertainty of the ignition delay from %d rate constants ('%s', %s):\n"
           "sigma(ln tau) = %.4g; tau = %.6e s, its 95 %% interval %.6e to %.6e s\n",
           static_cast<int>(b.shares.size()), rates.path.c_str(), meaning, b.sigmaLnTau, tau, lo,
           hi);
  std::string text = line;
  const int shown = std::min(budgetSummaryLength, static_cast<int>(b.shares.size()));
  snprintf(line, sizeof line,
           "Top %d of %d by share of the variance (rank, number from 1, equation, sigma(ln k), "
           "S_k, share):\n",
           shown, static_cast<int>(b.shares.size()));
  text += line;
  size_t width = 0;
  // Measured over the rows shown only, so a long equation further down does not widen the table.
  for (int i = 0; i < shown; i++) width = std::max(width, b.shares[i].equation.size());
  for (int i = 0; i < shown; i++) {
    const UncertaintyShare& s = b.shares[i];
    snprintf(line, sizeof line, "%3d %5d  %-*s  %10.4g  %11.4e  %6.2f %%\n", i + 1, s.reaction + 1,
             static_cast<int>(width), s.equation.c_str(), s.sigma, s.S, 100.0 * s.share);
    text += line;
  }
  writeResult(text);

  nlohmann::ordered_json j;
  j["file"] = rates.path;
  j["column"] = rates.column;
  j["ignition_delay_s"] = tau;
  j["sigma_ln_tau"] = b.sigmaLnTau;
  j["interval_95_s"] = {lo, hi};
  // Set before the loop so that a budget without shares is written as [] and not null.
  j["inputs"] = nlohmann::json::array();
  int rank = 1;
  // Every input goes in, not just the top ones printed, and `share` is a fraction here where the
  // table shows percent.
  for (const UncertaintyShare& s : b.shares) {
    nlohmann::ordered_json e;
    e["rank"] = rank++;
    e["reaction"] = s.reaction;
    e["number_from_1"] = s.reaction + 1;
    e["equation"] = s.equation;
    e["sigma_ln_k"] = s.sigma;
    e["S"] = s.S;
    e["variance"] = s.variance;
    e["share"] = s.share;
    e["from"] = s.source;
    j["inputs"].push_back(e);
  }
  stageReport(data, uncertaintyJsonName, j.dump(2) + "\n");
}
