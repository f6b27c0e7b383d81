// Sizes of the run's vectors and where each value sits in them. A state of
// the integration is (T, Y_1 .. Y_nsp); a point of the boundary value
// problem (and a trajectory sample) is that state followed by tau (a sample:
// its time). Every offset into a store of points is taken here.
#pragma once

// The points of a vector of grid points, by point and value.
template <class V>
class GridPoints {
 public:
  GridPoints(V* values, int pointSize) : values_(values), size_(pointSize) {}
  V* point(int h) const { return values_ + static_cast<long>(h) * size_; }
  V& T(int h) const { return point(h)[0]; }
  V& Y(int h, int k) const { return point(h)[1 + k]; }
  V& tau(int h) const { return point(h)[size_ - 1]; }

 private:
  V* values_;
  int size_;
};

struct Layout {
  static constexpr int Tindex = 0;  // T in a state or point
  static constexpr int Yindex = 1;  // the first mass fraction
  int nsp = 0;                      // species (gas set-up)
  int nrxns = 0;                    // reactions (gas set-up)
  int neq = 0;                      // time-integration state size, nsp + 1
  int nvar = 0;                     // values of a point besides tau, nsp + 1
  int tauIndex = 0;                 // tau (a sample: its time) in a point, nsp + 1
  int sampleCapacity = 0;           // samples the trajectory store holds (run set-up)
  // The boundary value grid, from its set-up on (a refined grid replaces it).
  int npts = 0;  // grid points
  int NEQ = 0;   // (nvar + 1) * npts, the solution vector's size

  void setSpecies(int species, int reactions) {
    nsp = species;
    nrxns = reactions;
    neq = nvar = tauIndex = species + 1;
  }
  void setPoints(int points) {
    npts = points;
    NEQ = pointSize() * points;
  }
  int pointSize() const { return nvar + 1; }
  long offset(int h) const { return static_cast<long>(h) * pointSize(); }
  GridPoints<double> points(double* values) const { return {values, pointSize()}; }
  GridPoints<const double> points(const double* values) const { return {values, pointSize()}; }
};
