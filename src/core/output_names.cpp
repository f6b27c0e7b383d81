/*
 * Compares a name exactly, case included, with the summary, table and report names, so a path with
 * a directory part does not match.
 */
#include "output_names.h"

#include <cstring>

bool isOutputName(const char* name) {
  if (strcmp(name, summaryName) == 0) return true;
  for (const char* table : outputTables) {
    if (strcmp(name, table) == 0) return true;
  }
  for (const char* report : wholeReports) {
    if (strcmp(name, report) == 0) return true;
  }
  return false;
}
