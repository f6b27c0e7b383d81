/*
 * Reads a table of times and volumes from a text file, checks it row by row and fits a Steffen
 * spline, from which a run takes the volume relative to that at time 0 and two derivatives.
 * volumeRatioAt relies on the spline, V0 and tLast, so it needs a readVolumeHistory that returned
 * 0. A rejected file gives a message and -1, and tSmallest may already have been written by then.
 */
#include "volume_history.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/diagnostics.h"

namespace {

int reject(const std::string& path, const std::string& what, int line = 0) {
  if (line > 0) {
    printDiagnostic("Error: the volume history '%s', line %d: %s\n", path.c_str(), line,
                    what.c_str());
  } else {
    printDiagnostic("Error: the volume history '%s': %s\n", path.c_str(), what.c_str());
  }
  return -1;
}

// A field as a whole finite number.
bool finiteField(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = strtod(text, &end);
  // The whole field must be used up: "1.5x" stops at the x and fails. "nan" and "1e999" fail too,
  // as strtod turns them into values that are not finite.
  return end != text && *end == '\0' && std::isfinite(*value);
}

// The whole file, or an error number; non-blocking open, so that a FIFO
// without a writer cannot hang the run.
int readWhole(const std::string& path, std::string* text, bool* tooLarge) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // readVolumeHistory turns this number into its own message about the kind of file.
    return EINVAL;
  }
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    text->append(buffer, n);
    // Tested after each append, so a file that keeps growing ends the loop at most one buffer
    // beyond the limit.
    if (static_cast<long>(text->size()) > maxVolumeTableBytes) {
      *tooLarge = true;
      break;
    }
  }
  // Taken before close, which may change errno. After the break n is positive, so an oversized
  // file is told by *tooLarge alone.
  const int err = n < 0 ? errno : 0;
  close(fd);
  return err;
}

}  // namespace

int readVolumeHistory(const std::string& path, double endTime, VolumeTable* h) {
  std::string text;
  bool tooLarge = false;
  if (int err = readWhole(path, &text, &tooLarge)) {
    return reject(path, err == EINVAL ? "not a regular file" : strerror(err));
  }
  if (tooLarge) {
    return reject(path,
                  "larger than the limit of " + std::to_string(maxVolumeTableBytes >> 20) + " MiB");
  }
  std::vector<double> t, V;
  int line = 0;
  size_t at = 0;
  double smallest = INFINITY;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    // Skipped lines still count in line, so messages give the file's own numbering. A # marks a
    // comment only in the first column; after a blank it is read as a field and rejected.
    if (row.find_first_not_of(" \t,") == std::string::npos || row[0] == '#') continue;
    if (static_cast<int>(t.size()) == maxVolumeTableRows) {
      return reject(path, "more than the limit of " + std::to_string(maxVolumeTableRows) + " rows");
    }
    double v[2];
    int fields = 0;
    char* save = nullptr;
    // strtok_r writes into row, which is a copy of the line. Fields after the second are not
    // looked at: "0 1.5 abc" passes.
    for (char* tok = strtok_r(&row[0], ", \t", &save); tok && fields < 2;
         tok = strtok_r(nullptr, ", \t", &save), fields++) {
      if (!finiteField(tok, &v[fields])) {
        return reject(path, std::string("'") + tok + "' is not a finite number", line);
      }
    }
    if (fields < 2) {
      return reject(path, "a row needs two fields: time (s) and volume (any unit)", line);
    }
    if (t.empty() && v[0] > 0.0) {
      return reject(path, "the first time is after 0 s, where the integration starts", line);
    }
    if (!t.empty() && !(v[0] > t.back())) {
      return reject(path, "times must increase strictly from row to row", line);
    }
    if (!(v[1] > 0.0)) return reject(path, "the volume must be positive", line);
    // The strict comparison keeps the earliest of equal minima: volumes 5, 2, 2 at 0, 1, 2 s give
    // tSmallest = 1.
    if (v[1] < smallest) {
      smallest = v[1];
      h->tSmallest = v[0];
    }
    t.push_back(v[0]);
    V.push_back(v[1]);
  }
  if (t.empty()) return reject(path, "no data rows");
  if (t.size() < 3) return reject(path, "at least three data rows are needed");
  if (t.back() < endTime) {
    char m[160];
    snprintf(m, sizeof m, "it ends at %.6e s, before the end time -t %.6e s", t.back(), endTime);
    return reject(path, m);
  }
  const int n = static_cast<int>(t.size());
  h->rows = n;
  h->tFirst = t.front();
  h->tLast = t.back();
  h->acc.reset(gsl_interp_accel_alloc());
  h->spline.reset(gsl_spline_alloc(gsl_interp_steffen, n));
  gsl_spline_init(h->spline.get(), t.data(), V.data(), n);
  // Time 0 need not be a row: with rows at -0.01 and 0.01 s, V0 is the spline's value between
  // them.
  h->V0 = gsl_spline_eval(h->spline.get(), 0.0, h->acc.get());
  return 0;
}

VolumeRatio volumeRatioAt(const VolumeTable& h, double t) {
  // GSL does not evaluate a spline beyond its last point, so later times take the last volume from
  // the spline's own copy.
  if (t > h.tLast) return {h.spline->y[h.rows - 1] / h.V0, 0.0, 0.0};
  gsl_spline* s = h.spline.get();
  return {gsl_spline_eval(s, t, h.acc.get()) / h.V0,
          gsl_spline_eval_deriv(s, t, h.acc.get()) / h.V0,
          gsl_spline_eval_deriv2(s, t, h.acc.get()) / h.V0};
}
