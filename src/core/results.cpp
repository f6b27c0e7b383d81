/*
 * Copies the gas set-up's inputs and temperatures into the run's results, and builds output paths
 * from the directory held there.
 */
#include "results.h"

#include <cstdlib>
#include <unistd.h>

#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

void recordInputs(UserData* data, const char* mech, const char* comp, double Teq, double Tign) {
  Results& r = data->results;
  r.gasReady = true;
  r.mechanism = mech;
  r.phase = data->gas->phaseName();
  r.composition = comp;
  r.Teq = Teq;
  r.Tign = Tign;
}

std::string outputDirectory(const UserData* data) {
  if (!data->results.directory.empty()) {
    return data->results.directory;
  }
  // The buffer comes from malloc, hence the free below once dir holds a copy.
  char* cwd = getcwd(nullptr, 0);
  std::string dir = cwd ? cwd : ".";
  free(cwd);
  return dir;
}

std::string outputPath(const UserData* data, const char* name) {
  return outputDirectory(data) + "/" + name;
}
