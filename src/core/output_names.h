// The names of the files a run writes in its working directory.
#pragma once

// The three tables, opened at the gas set-up and written row by row; every
// run that gets past the set-up replaces all three (empty ones included).
inline const char* const outputTables[] = {"output.dat", "ignitionSensitivities.dat",
                                           "speciesSensitivities.dat"};

// The run's record, staged after every other output and renamed after them.
inline const char* const summaryName = "summary.json";

// The reports written whole (stageOutput) by some runs only: a run that
// does not write one has commitOutputs remove that of an earlier run.
inline const char* const wholeReports[] = {"sensitivities.csv", "sensitivities-merged.csv",
                                           "sensitivityDensity.dat", "thermoSensitivities.dat",
                                           "thermo-sensitivities.csv", "uncertainty.json"};

// Whether `name` is one of the above.
bool isOutputName(const char* name);
