#include "parse_input.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <sundials/sundials_math.h>

#include "pressure/pressure_history.h"
#include "run/constants.h"
#include "run/gas_setup.h"
#include "run/user_data.h"

namespace {

const size_t textCapacity = 1000;

// Keeps at most textCapacity - 1 characters, as a fixed buffer of the
// command-line text would.
void copyText(char* dst, const char* src) {
  strncpy(dst, src, textCapacity - 1);
  dst[textCapacity - 1] = '\0';
}

// -g: a whole number of solver steps, at least 1.
bool parseGridEvery(const char* text, int* value) {
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < 1 || v > INT_MAX) {
    fflush(stdout);
    fprintf(stderr,
            "Error: -g must be a positive whole number of solver steps between grid samples, "
            "not '%s'\n",
            text);
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

void echoInputs(const UserData* data, const char* mech, const char* comp, bool gridGiven) {
  printf("Required inputs provided:\n");
  printf("\natol: %15.6e\n", data->atol);
  printf("\nrtol: %15.6e\n", data->rtol);
  printf("\nftol: %15.6e\n", data->ftol);
  printf("\nT0  : %15.6e K\n", data->T0);
  printf("\nP   : %15.6e Pa\n", data->P);
  printf("\nmech: %s\n", mech);
  printf("\ncomp: %s\n", comp);
  printf("\nt1  : %15.6e s\n", data->t1);
  printf("\nconstantVolume  : %d\n", data->constantVolume);
  printf("\nimposedPdt  : %d\n", data->imposedPdt);
  printf("\nwriteSpeciesSensitivities  : %d\n", data->writeSpeciesSensitivities);
  if (gridGiven) {
    printf("\ngridEvery  : %d\n", data->gridEvery);
  }
  printf("Proceeding...\n\n");
}

}  // namespace

void printInstructions() {
  printf("\nInputs either incomplete or wrong!\n");
  printf("\n-a <absolute tolerance for IVP>\n");
  printf("\n-r <relative tolerance for IVP>\n");
  printf("\n-f <function tolerance for BVP>\n");
  printf("\n-T <Initial Temperature in Kelvin>\n");
  printf("\n-P <Initial Pressure in atm>\n");
  printf("\n-m <mechanism file (cti or xml)>\n");
  printf("\n-c <composition in mole fractions>\n");
  printf("\n-t <Total simulation time in seconds>\n");
  printf("\n-v :Enables constant volume simulation\n");
  printf("\n-s :Enables ignition delay sensitivity output\n");
  printf("\n-S :Enables species mass fraction sensitivity output (works only with -s)\n");
  printf("\n-d :Enables manual dPdt entryspecies sensitivity output\n");
  printf("\n-g <solver steps between grid samples of the BVP (default 10)>\n");
  printf("\nexample: <executable> ");
  printf("-T 1200.0 -P 1.0 -m gri30.cti");
  printf(" -c H2:1.0,N2:3.76,O2:1.0");
  printf(" -t 1e-03\n");
}

int parseInput(UserData* data, int argc, char* argv[]) {
  data->atol = 1e-14;
  data->rtol = 1e-14;
  data->ftol = 1e-13;
  data->t1 = 10.0;
  data->dPdt = 0.0;
  data->constantVolume = false;
  data->imposedPdt = false;
  data->writeSpeciesSensitivities = false;
  data->sensitivity = false;
  data->sensitivityMode = false;
  data->ivpSuccess = false;
  data->bvpSuccess = false;
  data->sensSuccess = false;
  data->sqrtEps = SUNRsqrt(2.220446049250313e-16);

  static char mech[textCapacity];
  // Any length: a cut composition would be another mixture.
  std::string comp;
  mech[0] = '\0';
  bool haveT = false, haveP = false, haveMech = false, haveComp = false, haveGrid = false;
  data->gridEvery = defaultGridEvery;

  // 0 makes GNU getopt start afresh, also after an earlier parse that stopped
  // inside a cluster of options.
  optind = 0;
  int opt;
  while ((opt = getopt(argc, argv, optionLetters)) != -1) {
    switch (opt) {
      case 'a': data->atol = strtod(optarg, nullptr); break;
      case 'r': data->rtol = strtod(optarg, nullptr); break;
      case 'f': data->ftol = strtod(optarg, nullptr); break;
      case 'T':
        data->T0 = strtod(optarg, nullptr);
        haveT = true;
        break;
      case 'P':
        data->P = strtod(optarg, nullptr) * oneAtmosphere;
        haveP = true;
        break;
      case 'm':
        copyText(mech, optarg);
        haveMech = true;
        break;
      case 'c':
        comp = optarg;
        haveComp = true;
        break;
      case 't': data->t1 = strtod(optarg, nullptr); break;
      case 'v': data->constantVolume = true; break;
      case 's': data->sensitivity = true; break;
      case 'S': data->writeSpeciesSensitivities = true; break;
      case 'd': data->imposedPdt = true; break;
      case 'g':
        if (!parseGridEvery(optarg, &data->gridEvery)) return -1;
        haveGrid = true;
        break;
      default: printInstructions(); return -1;
    }
  }

  const char* missing = nullptr;
  if (!haveT) {
    missing = "Not specified initial Temperature! Exiting...";
  } else if (!haveP) {
    missing = "Not specified Pressure! Exiting...";
  } else if (!haveMech) {
    missing = "Not specified Mechanism! Exiting...";
  } else if (!haveComp) {
    missing = "Not specified Composition! Exiting...";
  }
  if (missing) {
    printf("%s\n", missing);
    printInstructions();
    return -1;
  }

  if (data->imposedPdt && readPressureHistory(data) != 0) {
    return -1;
  }

  echoInputs(data, mech, comp.c_str(), haveGrid);
  return setupGas(data, mech, comp.c_str());
}
