// Owning handles of the C libraries the run uses: each releases its object
// when it goes out of scope or is reset.
#pragma once

#include <cstdio>
#include <memory>

#include <gsl/gsl_spline.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

struct VectorDeleter {
  void operator()(N_Vector v) const { N_VDestroy(v); }
};
struct MatrixDeleter {
  void operator()(SUNMatrix m) const { SUNMatDestroy(m); }
};
struct LinearSolverDeleter {
  void operator()(SUNLinearSolver s) const { SUNLinSolFree(s); }
};
struct ContextDeleter {
  void operator()(SUNContext c) const { SUNContext_Free(&c); }
};
struct SplineDeleter {
  void operator()(gsl_spline* s) const { gsl_spline_free(s); }
};
struct AcceleratorDeleter {
  void operator()(gsl_interp_accel* a) const { gsl_interp_accel_free(a); }
};
struct FileDeleter {
  void operator()(FILE* f) const { fclose(f); }
};

using Vector = std::unique_ptr<std::remove_pointer_t<N_Vector>, VectorDeleter>;
using Matrix = std::unique_ptr<std::remove_pointer_t<SUNMatrix>, MatrixDeleter>;
using LinearSolver = std::unique_ptr<std::remove_pointer_t<SUNLinearSolver>, LinearSolverDeleter>;
using Context = std::unique_ptr<std::remove_pointer_t<SUNContext>, ContextDeleter>;
using Spline = std::unique_ptr<gsl_spline, SplineDeleter>;
using Accelerator = std::unique_ptr<gsl_interp_accel, AcceleratorDeleter>;
using File = std::unique_ptr<FILE, FileDeleter>;

// A serial vector of n values, empty when it cannot be allocated.
inline Vector newVector(long n, SUNContext ctx) { return Vector(N_VNew_Serial(n, ctx)); }

// The array behind a vector.
inline double* values(const Vector& v) { return N_VGetArrayPointer(v.get()); }

// The memory of a CVODE or KINSOL solver, released by its own free function.
template <void (*Free)(void**)>
struct SolverMemoryDeleter {
  void operator()(void* mem) const {
    if (mem) Free(&mem);
  }
};
template <void (*Free)(void**)>
using SolverMemory = std::unique_ptr<void, SolverMemoryDeleter<Free>>;
