#include "band_lapack.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "core/memory_need.h"

extern "C" {
DgbtrfRoutine dgbtrf_;
DgbtrsRoutine dgbtrs_;
DswapRoutine dswap_;
DgemmRoutine dgemm_;
DtrxmRoutine dtrsm_;
DtrxmRoutine dtrmm_;
DgetrfRoutine dgetrf_;
DgetrsRoutine dgetrs_;
}

#ifndef TAUSENS_OPENBLAS_SERIAL
#define TAUSENS_OPENBLAS_SERIAL ""
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TAUSENS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAUSENS_ASAN 1
#endif
#endif

namespace {

BandLapack reference(const std::string& why) {
  BandLapack r;
  r.dgbtrf = dgbtrf_;
  r.dgbtrs = dgbtrs_;
  r.dswap = dswap_;
  r.dgemm = dgemm_;
  r.dtrsm = dtrsm_;
  r.dtrmm = dtrmm_;
  r.dgetrf = dgetrf_;
  r.dgetrs = dgetrs_;
  r.why = why;
  return r;
}

// RTLD_DEEPBIND makes the library's calls into BLAS bind to its own BLAS
// first. The sanitizers' runtime refuses it; there the library is loaded
// without it, and only when nothing loaded globally already defines the BLAS
// and LAPACK names it calls, so that its calls still reach its own.
int openFlags(std::string* why) {
#ifdef TAUSENS_ASAN
  for (const char* name : {"dgemm_", "dger_", "dtbsv_", "dgbtf2_", "ilaenv_"}) {
    if (dlsym(RTLD_DEFAULT, name) != nullptr) {
      *why = std::string("the program already exports ") + name;
      return -1;
    }
  }
  return RTLD_NOW | RTLD_LOCAL;
#else
  (void)why;
  return RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
}

// Debian's serial OpenBLAS shares its work buffers between the threads that
// call it: two runs on two threads of one process would corrupt each other's
// factorisations. The process's choice of routines (bandLapack) therefore
// calls the library's under one lock; the reference routines need none.
std::mutex libraryCalls;

template <class Routine>
struct Serialised;
template <class... Args>
struct Serialised<void(Args...)> {
  template <void (**original)(Args...)>
  static void call(Args... args) {
    std::lock_guard<std::mutex> lock(libraryCalls);
    (*original)(args...);
  }
};

// The library's own routines, behind the lock; set once, by bandLapack.
DgbtrfRoutine* libraryDgbtrf;
DgbtrsRoutine* libraryDgbtrs;
DswapRoutine* libraryDswap;
DgemmRoutine* libraryDgemm;
DtrxmRoutine* libraryDtrsm;
DtrxmRoutine* libraryDtrmm;
DgetrfRoutine* libraryDgetrf;
DgetrsRoutine* libraryDgetrs;

// Keeps *routine in *original and puts the locked call of it in its place.
template <class Routine, Routine** original>
void serialise(Routine** routine) {
  *original = *routine;
  *routine = Serialised<Routine>::template call<original>;
}

BandLapack serialised(BandLapack r) {
  if (r.library.empty()) return r;
  serialise<DgbtrfRoutine, &libraryDgbtrf>(&r.dgbtrf);
  serialise<DgbtrsRoutine, &libraryDgbtrs>(&r.dgbtrs);
  serialise<DswapRoutine, &libraryDswap>(&r.dswap);
  serialise<DgemmRoutine, &libraryDgemm>(&r.dgemm);
  serialise<DtrxmRoutine, &libraryDtrsm>(&r.dtrsm);
  serialise<DtrxmRoutine, &libraryDtrmm>(&r.dtrmm);
  serialise<DgetrfRoutine, &libraryDgetrf>(&r.dgetrf);
  serialise<DgetrsRoutine, &libraryDgetrs>(&r.dgetrs);
  return r;
}

// Debian's OpenBLAS (0.3.21 on x86-64) maps a work buffer of 128 MB at its
// first solve, and when the mapping fails it retries for ever (memory.c):
// it is loaded only with room for the buffer and some more, and maps the
// buffer at once, by a solve of one equation.
const double openBlasBufferBytes = 128.0 * (1 << 20);
const double roomBeyondBuffer = 16.0 * (1 << 20);

void mapWorkBuffer(const BandLapack& r) {
  int n = 1, bands = 0, nrhs = 1, pivot = 1, info = 0;
  double a = 1.0, b = 1.0;
  r.dgbtrs("N", &n, &bands, &bands, &nrhs, &a, &n, &pivot, &b, &n, &info, 1);
}

}  // namespace

BandLapack referenceBandLapack() { return reference(""); }

const char* openBlasSerialLibrary() { return TAUSENS_OPENBLAS_SERIAL; }

BandLapack loadBandLapack(const std::string& path, double headroom) {
  if (path.empty()) return reference("no library named");
  if (headroom < openBlasBufferBytes + roomBeyondBuffer) {
    return reference("less memory can be had than the 144 MB the library needs for its buffer");
  }
  std::string why;
  int flags = openFlags(&why);
  if (flags < 0) return reference(why);
  // Never closed: the routines are used until the process ends.
  void* handle = dlopen(path.c_str(), flags);
  if (handle == nullptr) {
    const char* error = dlerror();
    return reference(error != nullptr ? error : "cannot load " + path);
  }
  BandLapack r;
  r.dgbtrf = reinterpret_cast<DgbtrfRoutine*>(dlsym(handle, "dgbtrf_"));
  r.dgbtrs = reinterpret_cast<DgbtrsRoutine*>(dlsym(handle, "dgbtrs_"));
  r.dswap = reinterpret_cast<DswapRoutine*>(dlsym(handle, "dswap_"));
  r.dgemm = reinterpret_cast<DgemmRoutine*>(dlsym(handle, "dgemm_"));
  r.dtrsm = reinterpret_cast<DtrxmRoutine*>(dlsym(handle, "dtrsm_"));
  r.dtrmm = reinterpret_cast<DtrxmRoutine*>(dlsym(handle, "dtrmm_"));
  r.dgetrf = reinterpret_cast<DgetrfRoutine*>(dlsym(handle, "dgetrf_"));
  r.dgetrs = reinterpret_cast<DgetrsRoutine*>(dlsym(handle, "dgetrs_"));
  if (r.dgbtrf == nullptr || r.dgbtrs == nullptr || r.dswap == nullptr || r.dgemm == nullptr ||
      r.dtrsm == nullptr || r.dtrmm == nullptr || r.dgetrf == nullptr || r.dgetrs == nullptr) {
    dlclose(handle);
    return reference(path +
                     " lacks one of dgbtrf_, dgbtrs_, dswap_, dgemm_, dtrsm_, dtrmm_, dgetrf_, "
                     "dgetrs_");
  }
  r.library = path;
  mapWorkBuffer(r);
  return r;
}

const BandLapack& bandLapack() {
  static const BandLapack chosen = [] {
    // Only a switch, never a path: the program loads no library it is told of.
    if (std::getenv("TAUSENS_REFERENCE_BAND_LU") != nullptr) {
      return loadBandLapack("", measuredMemoryHeadroom());
    }
    return serialised(loadBandLapack(openBlasSerialLibrary(), measuredMemoryHeadroom()));
  }();
  return chosen;
}
