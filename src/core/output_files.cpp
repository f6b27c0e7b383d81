/*
 * Closes output streams and turns a lost write into a message and the outputFailed flag, which
 * keeps commitOutputs from replacing earlier results.
 */
#include "output_files.h"

#include <cerrno>
#include <cstring>

#include "core/diagnostics.h"
#include "core/output_names.h"
#include "core/user_data.h"

void closeOutputFile(UserData* data, File* file, const char* name) {
  if (!*file) {
    return;
  }
  FILE* f = file->release();
  // ferror must be read before fclose ends the stream; fclose can still fail by itself when it
  // flushes buffered data.
  bool failed = ferror(f) != 0;
  int err = failed ? EIO : 0;
  errno = 0;
  if (fclose(f) != 0) {
    failed = true;
    err = errno;
  }
  if (failed) {
    printDiagnostic("Error: writing '%s' failed: %s\n", name, strerror(err ? err : EIO));
    data->gates.outputFailed = true;
  }
}

void closeOutputTables(UserData* data) {
  File* files[] = {&data->outputs.outputFile, &data->outputs.ignSensFile,
                   &data->outputs.speciesSensFile};
  // The names pair with files by index, so both lists must keep the same order.
  for (int i = 0; i < 3; i++) {
    closeOutputFile(data, files[i], outputTables[i]);
  }
}
