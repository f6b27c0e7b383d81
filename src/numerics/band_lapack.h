// LAPACK's band LU routines for the boundary value and sensitivity solves:
// Debian's serial OpenBLAS, loaded at run time on its own so that its BLAS
// never meets the reference BLAS linked into the program (which the
// integration's dense LU keeps, so that its steps stay as they are), or, when
// that library is absent, the reference routines (same results to rounding).
#pragma once

#include <cstddef>
#include <string>

// Fortran calling convention: everything by pointer, the hidden length of a
// character argument at the end.
using DgbtrfRoutine = void(const int* m, const int* n, const int* kl, const int* ku, double* ab,
                           const int* ldab, int* ipiv, int* info);
using DgbtrsRoutine = void(const char* trans, const int* n, const int* kl, const int* ku,
                           const int* nrhs, const double* ab, const int* ldab, const int* ipiv,
                           double* b, const int* ldb, int* info, std::size_t transLength);

// The dense LU of the same library, for the blocks of a point-structured band matrix.
using DgetrfRoutine = void(const int* m, const int* n, double* a, const int* lda, int* ipiv,
                           int* info);
using DgetrsRoutine = void(const char* trans, const int* n, const int* nrhs, const double* a,
                           const int* lda, const int* ipiv, double* b, const int* ldb, int* info,
                           std::size_t transLength);

// The BLAS of the same library, for solves with many right-hand sides.
using DswapRoutine = void(const int* n, double* x, const int* incx, double* y, const int* incy);
using DgemmRoutine = void(const char* transa, const char* transb, const int* m, const int* n,
                          const int* k, const double* alpha, const double* a, const int* lda,
                          const double* b, const int* ldb, const double* beta, double* c,
                          const int* ldc, std::size_t, std::size_t);
// dtrsm and dtrmm share their argument list.
using DtrxmRoutine = void(const char* side, const char* uplo, const char* transa, const char* diag,
                          const int* m, const int* n, const double* alpha, const double* a,
                          const int* lda, double* b, const int* ldb, std::size_t, std::size_t,
                          std::size_t, std::size_t);

struct BandLapack {
  DgbtrfRoutine* dgbtrf = nullptr;
  DgbtrsRoutine* dgbtrs = nullptr;
  DswapRoutine* dswap = nullptr;
  DgemmRoutine* dgemm = nullptr;
  DtrxmRoutine* dtrsm = nullptr;
  DtrxmRoutine* dtrmm = nullptr;
  DgetrfRoutine* dgetrf = nullptr;
  DgetrsRoutine* dgetrs = nullptr;
  std::string library;  // the file the routines come from; empty for the reference ones
  std::string why;      // with the reference routines: why no library was used
};

// The reference LAPACK linked into the program.
BandLapack referenceBandLapack();

// The routines of the shared library at `path`; the reference ones (with the
// reason) when it cannot be loaded, lacks them, or the process cannot get
// the memory OpenBLAS's work buffer takes: `headroom` bytes, as
// measuredMemoryHeadroom (memory_need.h) gives them.
BandLapack loadBandLapack(const std::string& path, double headroom);

// Where Debian's serial OpenBLAS is installed (libopenblas0-serial).
const char* openBlasSerialLibrary();

// Chosen once per process: Debian's serial OpenBLAS, or the reference routines
// when TAUSENS_REFERENCE_BAND_LU is set (or OpenBLAS cannot be used). The
// library's routines are called under one lock, so that runs on several
// threads can share them.
const BandLapack& bandLapack();
