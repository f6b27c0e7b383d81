// A run's reactor as the equations take it (reactor_equations.h).
#pragma once

#include "core/options.h"
#include "reactor/reactor_equations.h"

struct UserData;

// The mode the options ask for; constant volume wins over an imposed history.
ReactorMode reactorMode(const Options& options);

// The record's gas, the mode of its options, its initial density and its
// scratch buffers.
Reactor reactorOf(UserData* data);

// The same without the buffers: enough for reactorSourceTerms and
// sourceTermsTranspose, which evaluate no state.
Reactor reactorOf(const UserData* data);
