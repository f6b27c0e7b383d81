/*
 * Turns the two ways a SUNDIALS call can fail, a null pointer or a negative flag, into one printed
 * message and a return of 1.
 */
#include "check_flag.h"

#include <cstdio>

#include "core/diagnostics.h"

int check_flag(void* flagvalue, const char* funcname, int opt) {
  if (opt == 0 && flagvalue == nullptr) {
    printDiagnostic("\nSUNDIALS_ERROR: %s() failed - returned NULL pointer\n\n", funcname);
    return 1;
  }
  if (opt == 1) {
    int errflag = *static_cast<int*>(flagvalue);
    // Positive flags are SUNDIALS warnings or notices and pass as success.
    if (errflag < 0) {
      printDiagnostic("%s", flagFailure(funcname, errflag).c_str());
      return 1;
    }
  }
  return 0;
}

std::string flagFailure(const char* funcname, int flag) {
  char text[256];
  snprintf(text, sizeof text, "\nSUNDIALS_ERROR: %s() failed with flag = %d\n\n", funcname, flag);
  return text;
}
