#include "ideal_gas_mix.h"

#include "cantera/base/ctexceptions.h"
#include "cantera/kinetics/Reaction.h"

IdealGasMix::IdealGasMix(const std::string& infile, const std::string& phaseId) {
  solution_ = Cantera::newSolution(infile, phaseId, "none");
  thermo_ = solution_->thermo().get();
  kinetics_ = solution_->kinetics().get();
  if (thermo_->type() != "ideal-gas") {
    throw Cantera::CanteraError("IdealGasMix",
                                "phase '{}' of '{}' is of type '{}', not an ideal gas",
                                thermo_->name(), infile, thermo_->type());
  }
  if (!kinetics_ || kinetics_->kineticsType() != "bulk") {
    throw Cantera::CanteraError("IdealGasMix", "phase '{}' of '{}' has no gas-phase kinetics",
                                thermo_->name(), infile);
  }
}

std::string IdealGasMix::reactionString(size_t i) { return kinetics_->reaction(i)->equation(); }
