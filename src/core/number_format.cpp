#include "number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

int formatE15(char* buf, double v) {
  if (!std::isfinite(v)) {
    char tmp[32];
    int n = snprintf(tmp, sizeof tmp, "%15.6e", v);
    memcpy(buf, tmp, n);
    return n;
  }
  char digits[32];
  // Shortest-path conversion with a precision is correctly rounded, as printf is.
  auto res = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::scientific, 6);
  int len = static_cast<int>(res.ptr - digits);
  int pad = len < 15 ? 15 - len : 0;
  memset(buf, ' ', pad);
  memcpy(buf + pad, digits, len);
  return pad + len;
}

void writeE15Field(FILE* f, double v) {
  char field[32];
  int n = formatE15(field, v);
  field[n++] = '\t';
  // One thread writes each file: the stream lock would only cost time.
  fwrite_unlocked(field, 1, n, f);
}
