#ifndef CT_CONFIG_H
#define CT_CONFIG_H

// Cantera configuration for a build against the system's Eigen, fmt and
// yaml-cpp, without LAPACK and without HDF5.
#define CANTERA_VERSION "3.2.0"
#define CANTERA_SHORT_VERSION "3.2"

typedef double doublereal;
typedef int integer;
typedef int ftnlen;
#define STRING_LEN_AT_END
#define FTN_TRAILING_UNDERSCORE 1

#define LAPACK_FTN_STRING_LEN_AT_END 1
#define LAPACK_FTN_TRAILING_UNDERSCORE 1
#define CT_USE_LAPACK 0

#define CT_USE_SYSTEM_EIGEN 1
#define CT_USE_SYSTEM_FMT 1
#define CT_USE_SYSTEM_YAMLCPP 1

#define CT_SUNDIALS_USE_LAPACK 0

#define CT_USE_HDF5 0

// Default data directory (gri30.yaml, h2o2.yaml, ...), filled in at configure time.
#define CANTERA_DATA "@CANTERA_DATA_DIR@"

#endif
