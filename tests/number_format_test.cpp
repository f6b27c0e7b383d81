#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/number_format.h"

namespace {

void expectSameAsPrintf(double v) {
  char want[64], got[64];
  snprintf(want, sizeof want, "%15.6e", v);
  int n = formatE15(got, v);
  got[n] = '\0';
  ASSERT_STREQ(got, want) << std::hexfloat << v;
}

TEST(NumberFormat, MatchesPrintfE15) {
  const double special[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            1.5e3,
                            9.9999995e10,
                            9.99999949999e-5,
                            1e-31,
                            2.5e-308,
                            4.9e-324,
                            1.7976931348623157e308,
                            1e100,
                            123456.5,
                            1.0000005,
                            1.00000050000001,
                            -3.14159265358979,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            NAN,
                            -NAN};
  for (double v : special) expectSameAsPrintf(v);
  std::mt19937_64 rng(42);
  for (int i = 0; i < 200000; i++) {
    uint64_t bits = rng();
    double v;
    memcpy(&v, &bits, sizeof v);
    expectSameAsPrintf(v);
    expectSameAsPrintf(std::ldexp(static_cast<double>(bits >> 11), -40));
  }
}

// Values whose eighth significant digit is a 5: exact ties (ties go to the
// even digit) and the doubles nearest to decimal ties, just above or below
// one half of the last digit, across the whole exponent range.
TEST(NumberFormat, MatchesPrintfNearTies) {
  const double ties[] = {1234567.5,  1234568.5, 12345675000.0, 99999995.0,        0.5,
                         2.5e-7 * 4, 9999999.5, 1000000.5,     0.0000152587890625 /* 2^-16 */};
  for (double v : ties) {
    expectSameAsPrintf(v);
    expectSameAsPrintf(-v);
  }
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<long> mantissa(10000000, 99999999);
  std::uniform_int_distribution<int> exponent(-330, 308);
  char text[64];
  for (int i = 0; i < 200000; i++) {
    snprintf(text, sizeof text, "%ld5e%d", mantissa(rng) / 10, exponent(rng));
    double v = strtod(text, nullptr);
    expectSameAsPrintf(v);
    expectSameAsPrintf(std::nextafter(v, 0.0));
    expectSameAsPrintf(std::nextafter(v, INFINITY));
  }
}

// Powers of ten and their neighbours, where the decimal exponent changes,
// and the subnormal range.
TEST(NumberFormat, MatchesPrintfAtDecades) {
  char text[32];
  for (int k = -324; k <= 308; k++) {
    snprintf(text, sizeof text, "1e%d", k);
    double v = strtod(text, nullptr);
    for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY), 9.9999995 * v,
                     9.9999994999 * v}) {
      expectSameAsPrintf(w);
    }
  }
  for (int b = -1074; b <= -1000; b++) {
    expectSameAsPrintf(std::ldexp(1.0, b));
    expectSameAsPrintf(3 * std::ldexp(1.0, b));
    expectSameAsPrintf(std::nextafter(std::ldexp(1.0, b), 0.0));
  }
  expectSameAsPrintf(std::numeric_limits<double>::denorm_min());
  expectSameAsPrintf(std::numeric_limits<double>::min());
}

// A row of fields: each as formatE15 writes it, a tab after each, across
// more than one write.
TEST(NumberFormat, FieldsAsOneFieldEach) {
  std::vector<double> v;
  for (int i = 0; i < 150; i++) v.push_back(std::pow(-1.7, i) * 1e-3);
  std::string want;
  char field[64];
  for (double x : v) {
    snprintf(field, sizeof field, "%15.6e\t", x);
    want += field;
  }
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  writeE15Fields(f, v.data(), static_cast<int>(v.size()));
  writeE15Fields(f, v.data(), 0);
  fclose(f);
  EXPECT_EQ(std::string(text, size), want);
  free(text);
}

}  // namespace
