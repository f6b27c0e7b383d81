#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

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

}  // namespace
