// Physical constants shared by the reactor equations and the input handling.
#pragma once

// Gas constant, J/(kmol K): the value of the ideal-gas pressure in both residuals.
constexpr double gasConstant = 8314.4621;

// Pascals per standard atmosphere: every pressure the user gives is in atm.
constexpr double oneAtmosphere = 101325.0;
