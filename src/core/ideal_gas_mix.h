// IdealGasMix: an ideal-gas phase and its gas kinetics in one object, over a
// Cantera Solution, with the calls the program makes on its gas.
#pragma once

#include <memory>
#include <string>

#include "cantera/base/Solution.h"
#include "cantera/thermo/Species.h"
#include "cantera/kinetics/Kinetics.h"
#include "cantera/thermo/ThermoPhase.h"

class IdealGasMix {
 public:
  // Loads the phase `phaseId` ("" for the first) from a YAML mechanism;
  // throws CanteraError when the file cannot be read or the phase is not an
  // ideal gas. Messages name the file `shownName` (the user's file, when
  // `infile` is a converted copy of it), or `infile` when that is empty.
  IdealGasMix(const std::string& infile, const std::string& phaseId,
              const std::string& shownName = "");

  void setState_TPX(double T, double P, const std::string& X) { thermo_->setState_TPX(T, P, X); }
  void setEquivalenceRatio(double phi, const std::string& fuel, const std::string& oxidizer) {
    thermo_->setEquivalenceRatio(phi, fuel, oxidizer);
  }
  void setMassFractions_NoNorm(const double* y) { thermo_->setMassFractions_NoNorm(y); }
  void setTemperature(double T) { thermo_->setTemperature(T); }
  void setDensity(double rho) { thermo_->setDensity(rho); }
  void setPressure(double P) { thermo_->setPressure(P); }
  void equilibrate(const std::string& XY, const std::string& solver, double rtol, int maxSteps,
                   int maxIter, int estimateEquil, int logLevel) {
    thermo_->equilibrate(XY, solver, rtol, maxSteps, maxIter, estimateEquil, logLevel);
  }
  // The adiabatic equilibrium of the current state as the run finds it:
  // internal energy and volume held at constant volume, else enthalpy and
  // pressure; Cantera's automatic solver, relative tolerance 1e-9, at most
  // 50000 steps and 100 iterations, no initial estimate, no log.
  void equilibrateAdiabatic(bool constantVolume) {
    equilibrate(constantVolume ? "UV" : "HP", "auto", 1e-9, 50000, 100, 0, 0);
  }

  double temperature() const { return thermo_->temperature(); }
  double pressure() const { return thermo_->pressure(); }
  double density() const { return thermo_->density(); }
  double molarDensity() const { return thermo_->molarDensity(); }
  double cp_mole() const { return thermo_->cp_mole(); }
  double cv_mole() const { return thermo_->cv_mole(); }
  double meanMolecularWeight() const { return thermo_->meanMolecularWeight(); }
  double massFraction(size_t k) const { return thermo_->massFraction(k); }
  double moleFraction(size_t k) const { return thermo_->moleFraction(k); }
  double molecularWeight(size_t k) const { return thermo_->molecularWeight(k); }
  void getEnthalpy_RT(double* hrt) const { thermo_->getEnthalpy_RT(hrt); }
  void getCp_R(double* cpr) const { thermo_->getCp_R(cpr); }
  void getMassFractions(double* y) const { thermo_->getMassFractions(y); }
  size_t nSpecies() const { return thermo_->nSpecies(); }
  std::string speciesName(size_t k) const { return thermo_->speciesName(k); }
  size_t speciesIndex(const std::string& name) const { return thermo_->speciesIndex(name); }
  std::shared_ptr<Cantera::Species> species(size_t k) const { return thermo_->species(k); }
  std::string phaseName() const { return thermo_->name(); }
  // The temperatures within which the thermodynamic data of every species are valid.
  double minTemp() const { return thermo_->minTemp(); }
  double maxTemp() const { return thermo_->maxTemp(); }

  size_t nReactions() const { return kinetics_->nReactions(); }
  void getNetProductionRates(double* wdot) { kinetics_->getNetProductionRates(wdot); }
  void getNetRatesOfProgress(double* q) { kinetics_->getNetRatesOfProgress(q); }
  void getRevRatesOfProgress(double* q) { kinetics_->getRevRatesOfProgress(q); }
  // Derivatives of the net production rates by the pressure and by each
  // species concentration, the other variables of (T, P, C_1..C_n) held.
  void getNetProductionRates_ddP(double* d) { kinetics_->getNetProductionRates_ddP(d); }
  Eigen::SparseMatrix<double> netProductionRates_ddCi() {
    return kinetics_->netProductionRates_ddCi();
  }
  // The same of the net rates of progress (reactions by species).
  Eigen::SparseMatrix<double> netRatesOfProgress_ddCi() {
    return kinetics_->netRatesOfProgress_ddCi();
  }
  // Whether netProductionRates_ddCi includes the third-body concentrations'
  // share (Cantera's default), which makes every concentration's column
  // reach every three-body reaction's species.
  void setThirdBodyDerivatives(bool on) {
    Cantera::AnyMap settings;
    settings["skip-third-bodies"] = !on;
    kinetics_->setDerivativeSettings(settings);
    thirdBodyDerivatives_ = on;
  }
  bool thirdBodyDerivatives() const { return thirdBodyDerivatives_; }
  // Net stoichiometric coefficients (products less reactants), species by reactions.
  Eigen::SparseMatrix<double> netStoichCoeffs() const {
    return kinetics_->productStoichCoeffs() - kinetics_->reactantStoichCoeffs();
  }
  void setMultiplier(size_t i, double f) { kinetics_->setMultiplier(i, f); }
  double multiplier(size_t i) const { return kinetics_->multiplier(i); }
  std::string reactionString(size_t i);
  std::shared_ptr<Cantera::Reaction> reaction(size_t i) const { return kinetics_->reaction(i); }
  std::string reactionRateType(size_t i);
  void setState_TPY(double T, double P, const double* y) { thermo_->setState_TPY(T, P, y); }
  double nAtoms(size_t k, size_t m) const { return thermo_->nAtoms(k, m); }
  size_t nElements() const { return thermo_->nElements(); }

  // Installs species k with its enthalpy of formation raised by dH (J/kmol),
  // through Cantera's species-thermo API: a new thermo object built from the
  // species' own parameters, shifted there. Returns the species as it was, for
  // restoreSpecies. Throws CanteraError when the parameterisation cannot be
  // shifted (then nothing has changed).
  std::shared_ptr<Cantera::Species> shiftEnthalpyOfFormation(size_t k, double dH);
  // Puts back the very species object that shiftEnthalpyOfFormation returned,
  // so that the thermo is exactly the original again.
  void restoreSpecies(size_t k, const std::shared_ptr<Cantera::Species>& original);

 private:
  std::shared_ptr<Cantera::Solution> solution_;
  // Raw views kept for the residual functions' hot paths.
  Cantera::ThermoPhase* thermo_ = nullptr;
  Cantera::Kinetics* kinetics_ = nullptr;
  bool thirdBodyDerivatives_ = true;  // Cantera's default
};

// The gas's third-body derivatives set `on` while it lives, then as they were.
class ThirdBodyDerivativesSetting {
 public:
  ThirdBodyDerivativesSetting(IdealGasMix* gas, bool on)
      : gas_(gas), before_(gas->thirdBodyDerivatives()) {
    if (on != before_) gas_->setThirdBodyDerivatives(on);
  }
  ~ThirdBodyDerivativesSetting() {
    if (gas_->thirdBodyDerivatives() != before_) gas_->setThirdBodyDerivatives(before_);
  }
  ThirdBodyDerivativesSetting(const ThirdBodyDerivativesSetting&) = delete;
  ThirdBodyDerivativesSetting& operator=(const ThirdBodyDerivativesSetting&) = delete;

 private:
  IdealGasMix* gas_;
  bool before_;
};
