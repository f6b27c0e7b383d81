#include "results.h"

#include <cstdlib>
#include <unistd.h>

#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

void recordInputs(UserData* data, const char* mech, const char* comp, double Teq, double Tign) {
  Results& r = data->results;
  r.gasReady = true;
  // The summary files go beside the others even if the process moves on.
  char* cwd = getcwd(nullptr, 0);
  r.directory = cwd ? cwd : ".";
  free(cwd);
  r.mechanism = mech;
  r.phase = data->gas->phaseName();
  r.composition = comp;
  r.Teq = Teq;
  r.Tign = Tign;
}

std::string outputPath(const UserData* data, const char* name) {
  const std::string& dir = data->results.directory;
  return (dir.empty() ? std::string(".") : dir) + "/" + name;
}
