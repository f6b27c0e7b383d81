#include "ideal_gas_mix.h"

#include <cstdio>

#include "cantera/base/AnyMap.h"
#include "cantera/base/ctexceptions.h"
#include "cantera/kinetics/Reaction.h"
#include "cantera/thermo/SpeciesThermoFactory.h"
#include "cantera/thermo/SpeciesThermoInterpType.h"
#include "cantera/thermo/ThermoFactory.h"
#include "core/diagnostics.h"

namespace {

// Name of the first ideal-gas phase of a YAML mechanism, or "" if none.
std::string firstIdealGasPhase(const Cantera::AnyMap& root) {
  if (root.hasKey("phases") && root["phases"].isVector<Cantera::AnyMap>()) {
    for (auto& phase : root["phases"].asVector<Cantera::AnyMap>()) {
      if (phase.getString("thermo", "") == "ideal-gas" && phase.hasKey("name")) {
        return phase["name"].asString();
      }
    }
  }
  return "";
}

// The first phase's name and canonical thermo type from the file itself, so
// that a real-gas first phase is never built only to be put aside; empty
// when the file does not say.
std::pair<std::string, std::string> firstPhase(const Cantera::AnyMap& root) {
  if (!root.hasKey("phases") || !root["phases"].isVector<Cantera::AnyMap>()) return {};
  auto& phases = root["phases"].asVector<Cantera::AnyMap>();
  if (phases.empty() || !phases[0].hasKey("thermo") || !phases[0].hasKey("name")) return {};
  try {
    std::string type =
        Cantera::ThermoFactory::factory()->canonicalize(phases[0]["thermo"].asString());
    return {phases[0]["name"].asString(), type};
  } catch (Cantera::CanteraError&) {
    return {};  // an unknown type: Cantera's own load reports it
  }
}

// The first species of the file's species list without thermodynamic data
// ("" when every one has them, or the file says nothing of them).
std::string speciesWithoutThermo(const Cantera::AnyMap& root) {
  if (!root.hasKey("species") || !root["species"].isVector<Cantera::AnyMap>()) return "";
  for (auto& species : root["species"].asVector<Cantera::AnyMap>()) {
    if (!species.hasKey("thermo")) return species.getString("name", "(without a name)");
  }
  return "";
}

}  // namespace

IdealGasMix::IdealGasMix(const std::string& infile, const std::string& phaseId,
                         const std::string& shownName) {
  const std::string& shown = shownName.empty() ? infile : shownName;
  std::string chosen = phaseId;
  // Some mechanisms list a real-gas variant first (nDodecane_Reitz.yaml, say):
  // without a phase named, the first ideal-gas phase is the one meant.
  if (phaseId.empty()) {
    // Parsed once: Cantera keeps the parsed file for the load below.
    Cantera::AnyMap root = Cantera::AnyMap::fromYamlFile(infile);
    auto [name, type] = firstPhase(root);
    std::string ideal = type.empty() || type == "ideal-gas" ? "" : firstIdealGasPhase(root);
    if (!ideal.empty()) {
      printDiagnostic(
          "Note: the first phase of '%s', '%s', is of type '%s'; using '%s', its first "
          "ideal-gas phase\n",
          shown.c_str(), name.c_str(), type.c_str(), ideal.c_str());
      chosen = ideal;
    }
  }
  try {
    solution_ = Cantera::newSolution(infile, chosen, "none");
  } catch (Cantera::CanteraError&) {
    // Cantera's complaint about such a species names its reference
    // pressure, not the species.
    const std::string species = speciesWithoutThermo(Cantera::AnyMap::fromYamlFile(infile));
    if (species.empty()) throw;
    throw Cantera::CanteraError("IdealGasMix",
                                "the species '{}' of '{}' has no thermodynamic data (no 'thermo' "
                                "entry): every species of the mechanism needs it",
                                species, shown);
  }
  thermo_ = solution_->thermo().get();
  kinetics_ = solution_->kinetics().get();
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

std::string IdealGasMix::reactionRateType(size_t i) {
  return kinetics_->reaction(i)->rate()->type();
}

std::shared_ptr<Cantera::Species> IdealGasMix::shiftEnthalpyOfFormation(size_t k, double dH) {
  std::shared_ptr<Cantera::Species> original = thermo_->species(k);
  // A fresh thermo object from the species' own parameters, so that the
  // original stays untouched for restoreSpecies.
  Cantera::AnyMap parameters = original->thermo->parameters();
  parameters.applyUnits();
  std::shared_ptr<Cantera::SpeciesThermoInterpType> thermo = Cantera::newSpeciesThermo(parameters);
  thermo->modifyOneHf298(k, thermo->reportHf298() + dH);
  auto shifted = std::make_shared<Cantera::Species>(original->name, original->composition,
                                                    original->charge, original->size);
  shifted->thermo = thermo;
  shifted->input = original->input;
  shifted->transport = original->transport;
  thermo_->modifySpecies(k, shifted);
  // The kinetics keys its equilibrium constants on the temperature alone.
  thermo_->invalidateCache();
  kinetics_->invalidateCache();
  return original;
}

void IdealGasMix::restoreSpecies(size_t k, const std::shared_ptr<Cantera::Species>& original) {
  thermo_->modifySpecies(k, original);
  thermo_->invalidateCache();
  kinetics_->invalidateCache();
}
