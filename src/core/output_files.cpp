#include "output_files.h"

#include <cerrno>
#include <cstring>

#include "core/output_names.h"
#include "core/user_data.h"

void closeOutputFile(UserData* data, FILE** file, const char* name) {
  if (*file == nullptr) {
    return;
  }
  bool failed = ferror(*file) != 0;
  int err = failed ? EIO : 0;
  errno = 0;
  if (fclose(*file) != 0) {
    failed = true;
    err = errno;
  }
  *file = nullptr;
  if (failed) {
    fflush(stdout);
    fprintf(stderr, "Error: writing '%s' failed: %s\n", name, strerror(err ? err : EIO));
    data->outputFailed = true;
  }
}

void closeOutputTables(UserData* data) {
  FILE** files[] = {&data->outputFile, &data->ignSensFile, &data->speciesSensFile};
  for (int i = 0; i < 3; i++) {
    closeOutputFile(data, files[i], outputTables[i]);
  }
}
