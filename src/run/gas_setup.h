// The gas mixture, its initial state, the output files and the problem sizes.
#pragma once

#include <nvector/nvector_serial.h>

struct UserData;

// Last step of parseInput: builds the gas, sets the initial state, creates
// the three output files, fixes Tign from the adiabatic equilibrium and sets
// nsp, nvar, neq. Returns 0, or -1 after reporting the failure on stderr.
int setupGas(UserData* data, const char* mech, const char* comp);

// Run set-up after parsing: the capacity (sampleCapacity), NEQ, the sample store, Y0, the
// index positions, nrxns and the state vector at the initial state. Returns
// 0, or -1 (reported) when the sample store cannot be allocated.
int setupInitialState(UserData* data, N_Vector* sampleStore, N_Vector* y);
