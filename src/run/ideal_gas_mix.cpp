/*
 * Loads a mechanism through Cantera and accepts it only if it yields an ideal-gas phase with bulk
 * kinetics. The constructor opens the named or default phase, may swap it for the first ideal-gas
 * one, and then checks the result. solution_ keeps the Cantera objects alive, while thermo_ and
 * kinetics_ are plain pointers into it and must be fetched again whenever it is replaced.
 */
#include "ideal_gas_mix.h"

#include <cstdio>

#include "cantera/base/AnyMap.h"
#include "cantera/base/ctexceptions.h"
#include "cantera/kinetics/Reaction.h"

namespace {

// Name of the first ideal-gas phase of a YAML mechanism, or "" if none.
std::string firstIdealGasPhase(const std::string& infile) {
  Cantera::AnyMap root = Cantera::AnyMap::fromYamlFile(infile);
  if (root.hasKey("phases") && root["phases"].isVector<Cantera::AnyMap>()) {
    for (auto& phase : root["phases"].asVector<Cantera::AnyMap>()) {
      // A phase without a thermo entry is no match, and one without a name is passed over because
      // the caller reopens the file by name.
      if (phase.getString("thermo", "") == "ideal-gas" && phase.hasKey("name")) {
        return phase["name"].asString();
      }
    }
  }
  return "";
}

}  // namespace

IdealGasMix::IdealGasMix(const std::string& infile, const std::string& phaseId,
                         const std::string& shownName) {
  // For messages only; loading always uses infile.
  const std::string& shown = shownName.empty() ? infile : shownName;
  solution_ = Cantera::newSolution(infile, phaseId, "none");
  thermo_ = solution_->thermo().get();
  // Some mechanisms list a real-gas variant first (nDodecane_Reitz.yaml, say):
  // without a phase named, the first ideal-gas phase is the one meant.
  if (phaseId.empty() && thermo_->type() != "ideal-gas") {
    std::string ideal = firstIdealGasPhase(infile);
    if (!ideal.empty()) {
      fprintf(stderr,
              "Note: the first phase of '%s', '%s', is of type '%s'; using '%s', its first "
              "ideal-gas phase\n",
              shown.c_str(), thermo_->name().c_str(), thermo_->type().c_str(), ideal.c_str());
      solution_ = Cantera::newSolution(infile, ideal, "none");
      thermo_ = solution_->thermo().get();
    }
  }
  kinetics_ = solution_->kinetics().get();
  // Still fails here if the search found no ideal-gas phase, or if the caller named a phase of
  // another type.
  if (thermo_->type() != "ideal-gas") {
    throw Cantera::CanteraError("IdealGasMix",
                                "phase '{}' of '{}' is of type '{}', not an ideal gas",
                                thermo_->name(), shown, thermo_->type());
  }
  if (!kinetics_ || kinetics_->kineticsType() != "bulk") {
    throw Cantera::CanteraError("IdealGasMix", "phase '{}' of '{}' has no gas-phase kinetics",
                                thermo_->name(), shown);
  }
}

std::string IdealGasMix::reactionString(size_t i) { return kinetics_->reaction(i)->equation(); }
