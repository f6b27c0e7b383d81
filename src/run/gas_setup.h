// The gas mixture, its initial state, the output files and the problem sizes.
#pragma once

#include "core/handles.h"

#include <string>

#include <nvector/nvector_serial.h>

struct UserData;

// Last step of parseInput: builds the gas, sets the initial state, creates
// the three output files, fixes Tign from the adiabatic equilibrium and sets
// nsp, nvar, neq. Returns 0, or -1 after reporting the failure on stderr.
// A gas already built (by setupMixture) is used as it is.
int setupGas(UserData* data, const char* mech, const char* comp);

// --phi/--fuel/--oxidizer: builds the gas from `mech` and writes the mole
// fractions of Cantera's equivalence-ratio mixture into `comp`, as species:X
// pairs that read back as the same numbers. Returns 0, or -1 after reporting
// the failure on stderr.
int setupMixture(UserData* data, const char* mech, double phi, const char* fuel,
                 const char* oxidizer, std::string* comp);

// Run set-up after parsing: the sample store with first room for `sampleCapacity`
// samples, Y0 and the state vector at the initial state. Returns 0, or -1
// (reported) when the sample store cannot be allocated.
int setupInitialState(UserData* data, int sampleCapacity, Vector* sampleStore, Vector* y);
