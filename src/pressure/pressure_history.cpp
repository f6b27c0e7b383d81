#include "pressure_history.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/constants.h"
#include "core/input_limits.h"
#include "core/user_data.h"

namespace {

// Reads one line of any length, without its line end (a CR before the LF is
// dropped too, so CRLF files read like LF files). False at end of file, or
// once more than *budget bytes have been read (a file that keeps growing).
bool readLine(FILE* f, std::string& line, long* budget) {
  line.clear();
  int c;
  while ((c = fgetc(f)) != EOF && --*budget >= 0 && c != '\n') {
    line.push_back(static_cast<char>(c));
  }
  if (*budget < 0) {
    return false;
  }
  if (c == EOF && line.empty()) {
    return false;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return true;
}

bool isDataRow(const std::string& line) { return !line.empty() && line[0] != '#'; }

// Splits a data row at runs of ", \t"; returns the number of fields and the
// first three values (strtod semantics).
int splitRow(std::string line, double values[3]) {
  int fields = 0;
  char* save = nullptr;
  for (char* tok = strtok_r(&line[0], ", \t", &save); tok; tok = strtok_r(nullptr, ", \t", &save)) {
    if (fields < 3) {
      values[fields] = strtod(tok, nullptr);
    }
    ++fields;
  }
  return fields;
}

// Opens dPdt.dat for reading, or returns null with errno set. O_NONBLOCK: a
// FIFO without a writer would block the open for ever.
FILE* openHistory(struct stat* st) {
  int fd = open("dPdt.dat", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  if (fstat(fd, st) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "r");
  if (f == nullptr) {
    close(fd);
  }
  return f;
}

int reject(const char* what, int lineNo) {
  if (lineNo > 0) {
    fprintf(stderr, "Error: dPdt.dat, line %d: %s\n", lineNo, what);
  } else {
    fprintf(stderr, "Error: dPdt.dat: %s\n", what);
  }
  return -1;
}

}  // namespace

int readPressureHistory(UserData* data) {
  struct stat st;
  File file(openHistory(&st));
  if (!file) {
    printf("The dPdt.dat file wasn't found!\n");
    return -1;
  }
  FILE* f = file.get();
  // A device such as /dev/zero never ends, a pipe may never start, and the
  // whole file is held in memory.
  char tooLarge[96];
  snprintf(tooLarge, sizeof tooLarge, "larger than the limit of %ld MiB",
           maxPressureHistoryBytes >> 20);
  const char* unusable = nullptr;
  if (!S_ISREG(st.st_mode)) {
    unusable = "not a regular file";
  } else if (st.st_size > maxPressureHistoryBytes) {
    unusable = tooLarge;
  }
  if (unusable) {
    return reject(unusable, 0);
  }
  std::string line;
  int count = 0;
  long budget = maxPressureHistoryBytes;
  while (readLine(f, line, &budget)) {
    if (isDataRow(line)) {
      ++count;
    }
  }
  if (budget < 0) {
    return reject(strcat(tooLarge, " (it grew while it was read)"), 0);
  }
  printf("No: of rows with numbers: %d\n", count);

  rewind(f);
  data->history.nData = count;
  PressureTable& h = data->history;
  h.tData = newVector(count, data->sunctx.get());
  h.PData = newVector(count, data->sunctx.get());
  h.dPdtData = newVector(count, data->sunctx.get());
  double* t = values(h.tData);
  double* p = values(h.PData);
  double* r = values(h.dPdtData);

  int row = 0;
  int lineNo = 0;
  int badLine = 0;
  const char* badWhat = nullptr;
  budget = maxPressureHistoryBytes;
  while (row < count && readLine(f, line, &budget)) {
    ++lineNo;
    if (!isDataRow(line)) {
      printf("Comment! Skip Line!\n");
      continue;
    }
    double v[3] = {0.0, 0.0, 0.0};
    if (splitRow(line, v) < 3 && !badWhat) {
      badWhat = "a data row needs three fields: time (s), pressure (atm), dP/dt (atm/s)";
      badLine = lineNo;
    } else if (!std::isfinite(v[0]) && !badWhat) {
      badWhat = "the time must be a finite number of seconds";
      badLine = lineNo;
    } else if (row == 0 && v[0] > 0.0 && !badWhat) {
      badWhat = "the first time is after 0 s, where the integration starts";
      badLine = lineNo;
    } else if (row > 0 && !(v[0] > t[row - 1]) && !badWhat) {
      badWhat = "times must increase strictly from row to row";
      badLine = lineNo;
    } else if (!(v[1] > 0.0 && std::isfinite(v[1] * oneAtmosphere)) && !badWhat) {
      badWhat = "the pressure must be a positive finite number of atm";
      badLine = lineNo;
    } else if (!std::isfinite(v[2] * oneAtmosphere) && !badWhat) {
      badWhat = "the pressure-rise rate must be a finite number of atm/s";
      badLine = lineNo;
    }
    t[row] = v[0];
    p[row] = v[1];
    r[row] = v[2];
    ++row;
  }
  file.reset();
  if (row < count && !badWhat) {
    badWhat = "the file changed while it was read";
  }

  if (badWhat) {
    return reject(badWhat, badLine);
  }
  if (count < 3) {
    return reject("at least three data rows are needed", 0);
  }

  data->options.t1 = t[count - 1];
  data->options.P = oneAtmosphere * p[0];

  h.accP.reset(gsl_interp_accel_alloc());
  h.splineP.reset(gsl_spline_alloc(gsl_interp_steffen, count));
  h.accdPdt.reset(gsl_interp_accel_alloc());
  h.splinedPdt.reset(gsl_spline_alloc(gsl_interp_steffen, count));
  gsl_spline_init(h.splineP.get(), t, p, count);
  gsl_spline_init(h.splinedPdt.get(), t, r, count);
  return 0;
}

void imposedPressureAt(UserData* data, double t, double* P, double* dPdt) {
  const PressureTable& h = data->history;
  double p, r;
  if (t <= data->options.t1) {
    p = gsl_spline_eval(h.splineP.get(), t, h.accP.get());
    r = gsl_spline_eval(h.splinedPdt.get(), t, h.accdPdt.get());
  } else {
    // The splines' own copies of the last row: the columns may be released.
    p = h.splineP->y[h.splineP->size - 1];
    r = h.splinedPdt->y[h.splinedPdt->size - 1];
  }
  *P = p * oneAtmosphere;
  *dPdt = r * oneAtmosphere;
}
