#include "user_data.h"

#include "core/ideal_gas_mix.h"
#include "core/output_commit.h"

void destroyVector(N_Vector* v) {
  if (*v) {
    N_VDestroy_Serial(*v);
    *v = nullptr;
  }
}

void releaseUserData(UserData* data) {
  discardOutputs(data);
  for (N_Vector* v : {&data->Y0, &data->grid, &data->Pgrid, &data->dPdtGrid, &data->tData,
                      &data->PData, &data->dPdtData}) {
    destroyVector(v);
  }
  for (FILE* f : {data->outputFile, data->ignSensFile, data->speciesSensFile, data->dPdtFile}) {
    if (f) {
      fclose(f);
    }
  }
  gsl_interp_accel_free(data->accP);
  gsl_interp_accel_free(data->accdPdt);
  gsl_spline_free(data->splineP);
  gsl_spline_free(data->splinedPdt);
  delete data->gas;
  SUNContext_Free(&data->sunctx);
  delete data;
}

UserData* createUserData() {
  UserData* data = new UserData();
  if (SUNContext_Create(nullptr, &data->sunctx) != 0) {
    delete data;
    return nullptr;
  }
  return data;
}

const char* linearSolverName(LinearSolverChoice choice) {
  switch (choice) {
    case LinearSolverChoice::dense: return "dense";
    case LinearSolverChoice::sparse: return "sparse";
    default: return "auto";
  }
}
