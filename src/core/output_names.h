// The names of the files a run writes in its working directory.
#pragma once

// The three tables, opened at the gas set-up and written row by row; every
// run that gets past the set-up replaces all three (empty ones included).
inline const char* const timeHistoryName = "output.dat";
inline const char* const ignitionSensitivitiesName = "ignitionSensitivities.dat";
inline const char* const speciesSensitivitiesName = "speciesSensitivities.dat";
inline const char* const outputTables[] = {timeHistoryName, ignitionSensitivitiesName,
                                           speciesSensitivitiesName};

// The run's record, staged after every other output and renamed after them.
inline const char* const summaryName = "summary.json";

// The reports written whole (stageOutput) by some runs only: a run that
// does not write one has commitOutputs remove that of an earlier run.
inline const char* const sensitivitiesCsvName = "sensitivities.csv";
inline const char* const mergedSensitivitiesCsvName = "sensitivities-merged.csv";
inline const char* const sensitivityDensityName = "sensitivityDensity.dat";
inline const char* const thermoSensitivitiesName = "thermoSensitivities.dat";
inline const char* const thermoSensitivitiesCsvName = "thermo-sensitivities.csv";
inline const char* const uncertaintyJsonName = "uncertainty.json";
inline const char* const wholeReports[] = {sensitivitiesCsvName,       mergedSensitivitiesCsvName,
                                           sensitivityDensityName,     thermoSensitivitiesName,
                                           thermoSensitivitiesCsvName, uncertaintyJsonName};

// Whether `name` is one of the above.
bool isOutputName(const char* name);
