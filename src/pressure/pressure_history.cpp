#include "pressure_history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/constants.h"
#include "run/user_data.h"

namespace {

// Reads one line of any length, without its line end (a CR before the LF is
// dropped too, so CRLF files read like LF files). False at end of file.
bool readLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  while ((c = fgetc(f)) != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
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
  data->dPdtFile = fopen("dPdt.dat", "r");
  if (data->dPdtFile == nullptr) {
    printf("The dPdt.dat file wasn't found!\n");
    return -1;
  }
  FILE* f = data->dPdtFile;
  std::string line;
  int count = 0;
  while (readLine(f, line)) {
    if (isDataRow(line)) {
      ++count;
    }
  }
  printf("No: of rows with numbers: %d\n", count);

  rewind(f);
  data->nData = count;
  data->tData = N_VNew_Serial(count, data->sunctx);
  data->PData = N_VNew_Serial(count, data->sunctx);
  data->dPdtData = N_VNew_Serial(count, data->sunctx);
  double* t = N_VGetArrayPointer(data->tData);
  double* p = N_VGetArrayPointer(data->PData);
  double* r = N_VGetArrayPointer(data->dPdtData);

  int row = 0;
  int lineNo = 0;
  int badLine = 0;
  const char* badWhat = nullptr;
  while (row < count && readLine(f, line)) {
    ++lineNo;
    if (!isDataRow(line)) {
      printf("Comment! Skip Line!\n");
      continue;
    }
    double v[3] = {0.0, 0.0, 0.0};
    if (splitRow(line, v) < 3 && !badWhat) {
      badWhat = "a data row needs three fields: time (s), pressure (atm), dP/dt (atm/s)";
      badLine = lineNo;
    } else if (row == 0 && v[0] > 0.0 && !badWhat) {
      badWhat = "the first time is after 0 s, where the integration starts";
      badLine = lineNo;
    } else if (row > 0 && !(v[0] > t[row - 1]) && !badWhat) {
      badWhat = "times must increase strictly from row to row";
      badLine = lineNo;
    }
    t[row] = v[0];
    p[row] = v[1];
    r[row] = v[2];
    ++row;
  }
  fclose(f);
  data->dPdtFile = nullptr;

  if (badWhat) {
    return reject(badWhat, badLine);
  }
  if (count < 3) {
    return reject("at least three data rows are needed", 0);
  }

  data->t1 = t[count - 1];
  data->P = oneAtmosphere * p[0];

  data->accP = gsl_interp_accel_alloc();
  data->splineP = gsl_spline_alloc(gsl_interp_steffen, count);
  data->accdPdt = gsl_interp_accel_alloc();
  data->splinedPdt = gsl_spline_alloc(gsl_interp_steffen, count);
  gsl_spline_init(data->splineP, t, p, count);
  gsl_spline_init(data->splinedPdt, t, r, count);
  return 0;
}

void imposedPressureAt(UserData* data, double t, double* P, double* dPdt) {
  double p, r;
  if (t <= data->t1) {
    p = gsl_spline_eval(data->splineP, t, data->accP);
    r = gsl_spline_eval(data->splinedPdt, t, data->accdPdt);
  } else {
    p = NV_Ith_S(data->PData, data->nData - 1);
    r = NV_Ith_S(data->dPdtData, data->nData - 1);
  }
  *P = p * oneAtmosphere;
  *dPdt = r * oneAtmosphere;
}
