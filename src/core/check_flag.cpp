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
    if (errflag < 0) {
      printDiagnostic("\nSUNDIALS_ERROR: %s() failed with flag = %d\n\n", funcname, errflag);
      return 1;
    }
  }
  return 0;
}
