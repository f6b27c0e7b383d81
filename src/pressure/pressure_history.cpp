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

#include "core/console.h"
#include "core/constants.h"
#include "core/diagnostics.h"
#include "core/input_limits.h"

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

int reject(const RowSource& source, const char* what, int place) {
  if (place > 0) {
    printDiagnostic("Error: %s, %s %d: %s\n", source.name, source.place, place, what);
  } else {
    printDiagnostic("Error: %s: %s\n", source.name, what);
  }
  return -1;
}

// What is wrong with `row`, after `previous` (null for the first), or null.
const char* rowProblem(const PressureRow& row, const PressureRow* previous) {
  if (row.fields < 3) {
    return "a data row needs three fields: time (s), pressure (atm), dP/dt (atm/s)";
  } else if (!std::isfinite(row.t)) {
    return "the time must be a finite number of seconds";
  } else if (!previous && row.t > 0.0) {
    return "the first time is after 0 s, where the integration starts";
  } else if (previous && !(row.t > previous->t)) {
    return "times must increase strictly from row to row";
  } else if (!(row.P > 0.0 && std::isfinite(row.P * oneAtmosphere))) {
    return "the pressure must be a positive finite number of atm";
  } else if (!std::isfinite(row.dPdt * oneAtmosphere)) {
    return "the pressure-rise rate must be a finite number of atm/s";
  }
  return nullptr;
}

const RowSource pressureFile = {"dPdt.dat", "line"};

// Reads the data rows of dPdt.dat in the working directory into `rows`
// (printing the count and each comment line skipped), with `*incomplete` set
// to the reason when the file lost rows while it was read. Returns 0, or -1
// after printing why the file cannot be read.
int readPressureFile(std::vector<PressureRow>* rows, const char** incomplete) {
  struct stat st;
  File file(openHistory(&st));
  if (!file) {
    printOut("The dPdt.dat file wasn't found!\n");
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
    return reject(pressureFile, unusable, 0);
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
    return reject(pressureFile, strcat(tooLarge, " (it grew while it was read)"), 0);
  }
  printOut("No: of rows with numbers: %d\n", count);

  rewind(f);
  int lineNo = 0;
  budget = maxPressureHistoryBytes;
  while (static_cast<int>(rows->size()) < count && readLine(f, line, &budget)) {
    ++lineNo;
    if (!isDataRow(line)) {
      printOut("Comment! Skip Line!\n");
      continue;
    }
    double v[3] = {0.0, 0.0, 0.0};
    int fields = splitRow(line, v);
    rows->push_back({v[0], v[1], v[2], fields, lineNo});
  }
  *incomplete =
      static_cast<int>(rows->size()) < count ? "the file changed while it was read" : nullptr;
  return 0;
}

}  // namespace

std::optional<PressureHistory> readPressureHistory(SUNContext ctx) {
  std::vector<PressureRow> rows;
  const char* incomplete = nullptr;
  if (readPressureFile(&rows, &incomplete) != 0) {
    return std::nullopt;
  }
  return usePressureRows(rows, pressureFile, ctx, incomplete);
}

std::optional<PressureHistory> usePressureRows(const std::vector<PressureRow>& rows,
                                               const RowSource& source, SUNContext ctx,
                                               const char* incomplete) {
  for (size_t i = 0; i < rows.size(); i++) {
    if (const char* problem = rowProblem(rows[i], i > 0 ? &rows[i - 1] : nullptr)) {
      reject(source, problem, rows[i].place);
      return std::nullopt;
    }
  }
  if (incomplete) {
    reject(source, incomplete, 0);
    return std::nullopt;
  }
  const int count = static_cast<int>(rows.size());
  if (count < 3) {
    reject(source, "at least three data rows are needed", 0);
    return std::nullopt;
  }
  PressureHistory history;
  PressureTable& h = history.table;
  h.nData = count;
  h.tData = newVector(count, ctx);
  h.PData = newVector(count, ctx);
  h.dPdtData = newVector(count, ctx);
  double* t = values(h.tData);
  double* p = values(h.PData);
  double* r = values(h.dPdtData);
  for (int i = 0; i < count; i++) {
    t[i] = rows[i].t;
    p[i] = rows[i].P;
    r[i] = rows[i].dPdt;
  }

  history.endTime = t[count - 1];
  history.firstPressure = oneAtmosphere * p[0];

  h.accP.reset(gsl_interp_accel_alloc());
  h.splineP.reset(gsl_spline_alloc(gsl_interp_steffen, count));
  h.accdPdt.reset(gsl_interp_accel_alloc());
  h.splinedPdt.reset(gsl_spline_alloc(gsl_interp_steffen, count));
  gsl_spline_init(h.splineP.get(), t, p, count);
  gsl_spline_init(h.splinedPdt.get(), t, r, count);
  return history;
}

void imposedPressureAt(const PressureTable& h, double t, double* P, double* dPdt) {
  // The splines' own copies of the rows: the columns may be released.
  const gsl_spline* last = h.splineP.get();
  double p, r;
  if (t <= last->x[last->size - 1]) {
    p = gsl_spline_eval(h.splineP.get(), t, h.accP.get());
    r = gsl_spline_eval(h.splinedPdt.get(), t, h.accdPdt.get());
  } else {
    p = h.splineP->y[h.splineP->size - 1];
    r = h.splinedPdt->y[h.splinedPdt->size - 1];
  }
  *P = p * oneAtmosphere;
  *dPdt = r * oneAtmosphere;
}
