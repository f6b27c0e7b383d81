// Examines the result of a SUNDIALS call: in pointer mode (0) a null pointer,
// in flag mode (1) a negative int return code is a failure. A failure is
// reported on standard error and yields 1, anything else 0.
#pragma once

#include <string>

int check_flag(void* flagvalue, const char* funcname, int opt);

// The text check_flag reports for a negative flag of funcname.
std::string flagFailure(const char* funcname, int flag);

// One statistic of a SUNDIALS solver: its getter, the name a failure is
// reported under, and where it goes.
template <class Statistics>
struct StatisticGetter {
  int (*get)(void* mem, long* value);
  const char* name;
  long Statistics::*field;
};

// Calls every getter on mem in turn, reporting each failure.
template <class Statistics, int N>
void readStatistics(void* mem, const StatisticGetter<Statistics> (&getters)[N], Statistics* s) {
  for (const StatisticGetter<Statistics>& g : getters) {
    int flag = g.get(mem, &(s->*g.field));
    check_flag(&flag, g.name, 1);
  }
}
