#include "number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The powers of ten below need a 64-bit significand (x87's extended format).
static_assert(std::numeric_limits<long double>::digits >= 64, "long double too narrow");

// Decimal exponents of 7 significant digits of any finite double, and the
// scale 10^(6 - e) each needs.
constexpr int lowestScale = 6 - 309;
constexpr int highestScale = 6 + 324 + 1;

// 10^k ~ significand 2^exponent, the significand's top bit set: from
// repeated long-double products, exact up to 10^27, then one rounding per
// product, so at most 340 * 2^-64 = 1.9e-17 relative error.
struct PowersOfTen {
  struct Power {
    uint64_t significand;
    int exponent;
  };
  std::array<Power, highestScale - lowestScale + 1> p;
  PowersOfTen() {
    long double up = 1.0L;
    for (int k = 0; k <= std::max(highestScale, -lowestScale); k++) {
      if (k <= highestScale) p[k - lowestScale] = split(up);
      if (-k >= lowestScale) p[-k - lowestScale] = split(1.0L / up);
      up *= 10.0L;
    }
  }
  static Power split(long double x) {
    int e;
    long double f = std::frexp(x, &e);  // in [0.5, 1)
    return {static_cast<uint64_t>(std::ldexp(f, 64)), e - 64};
  }
  const Power& operator[](int k) const { return p[k - lowestScale]; }
};

const PowersOfTen& powersOfTen() {
  static const PowersOfTen table;
  return table;
}

// |v| = m 2^q scaled by 10^k: the integer part of x = |v| 10^k and whether
// its fraction is within 1.2e-7 of one half; false when x would not fit.
struct Scaled {
  uint64_t whole;
  bool roundUp, nearHalf;
};

Scaled scaled(uint64_t m, int q, int k) {
  const PowersOfTen::Power& p = powersOfTen()[k];
  const unsigned __int128 product = static_cast<unsigned __int128>(m) * p.significand;
  const int shift = -(q + p.exponent);  // x = product 2^-shift, 2^19 < x < 2^25 here
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  const unsigned __int128 fraction = product & ((half << 1) - 1);
  const unsigned __int128 distance = fraction > half ? fraction - half : half - fraction;
  return {static_cast<uint64_t>(product >> shift), fraction > half, distance < (half >> 22)};
}

// The exact path: correctly rounded, ties to even, as printf is.
int formatExact(char* buf, double v) {
  char digits[32];
  auto res = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::scientific, 6);
  int len = static_cast<int>(res.ptr - digits);
  int pad = len < 15 ? 15 - len : 0;
  memset(buf, ' ', pad);
  memcpy(buf + pad, digits, len);
  return pad + len;
}

// The count (even) last decimal digits of n, two at a time, ending at end.
void putDigits(char* end, uint32_t n, int count) {
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  for (int i = 0; i < count; i += 2) {
    end -= 2;
    memcpy(end, pairs + 2 * (n % 100), 2);
    n /= 100;
  }
}

}  // namespace

int formatE15(char* buf, double v) {
  if (!std::isfinite(v)) {
    char tmp[32];
    int n = snprintf(tmp, sizeof tmp, "%15.6e", v);
    memcpy(buf, tmp, n);
    return n;
  }
  // x = |v| 10^(6 - e) in [1e6, 1e7) within 1.9e-17 relative, so 2e-10
  // absolute: its rounding to an integer is printf's unless the fraction lies
  // that near one half, which the exact path then decides. Off by one decade
  // at the ends, x rounds to the same digits in either.
  uint32_t n = 0;
  int e = 0;
  if (v != 0.0) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    int q = biased - 1075;
    if (biased == 0) {
      q = -1074;  // subnormal
    } else {
      m |= uint64_t{1} << 52;
    }
    const int log2 = q + 63 - __builtin_clzll(m);  // floor(log2 |v|)
    // About floor(log2 log10(2)); a decade off, the checks on x correct it.
    e = (log2 * 78913) >> 18;
    Scaled x = scaled(m, q, 6 - e);
    if (x.whole >= 10000000) x = scaled(m, q, 6 - ++e);
    if (x.whole < 1000000) x = scaled(m, q, 6 - --e);
    if (x.nearHalf) return formatExact(buf, v);
    n = static_cast<uint32_t>(x.whole) + (x.roundUp ? 1 : 0);
    if (n == 10000000) {
      n = 1000000;
      e++;
    }
  }
  // [-]d.dddddde(+|-)dd[d], right-aligned in 15 characters.
  const uint32_t exponent = static_cast<uint32_t>(std::abs(e));
  const int len = (std::signbit(v) ? 1 : 0) + (exponent >= 100 ? 13 : 12);
  char* p = buf;
  memcpy(p, "   ", 3);  // at most three, at least one
  p += 15 - len;
  if (std::signbit(v)) *p++ = '-';
  *p++ = static_cast<char>('0' + n / 1000000);
  *p++ = '.';
  putDigits(p + 6, n % 1000000, 6);
  p += 6;
  *p++ = 'e';
  *p++ = e < 0 ? '-' : '+';
  if (exponent >= 100) *p++ = static_cast<char>('0' + exponent / 100);
  putDigits(p + 2, exponent % 100, 2);
  return 15;
}

void writeE15Field(FILE* f, double v) {
  char field[32];
  int n = formatE15(field, v);
  field[n++] = '\t';
  // One thread writes each file: the stream lock would only cost time.
  fwrite_unlocked(field, 1, n, f);
}

void writeE15Fields(FILE* f, const double* v, int count) {
  constexpr int perWrite = 64;
  char text[perWrite * 16];
  for (int start = 0; start < count; start += perWrite) {
    char* p = text;
    for (int i = start; i < count && i < start + perWrite; i++) {
      p += formatE15(p, v[i]);
      *p++ = '\t';
    }
    fwrite_unlocked(text, 1, p - text, f);
  }
}
