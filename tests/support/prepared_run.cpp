/*
 * Takes a run through set-up, ignition integration and boundary value set-up inside one captured
 * call, and keeps the record and solution vector for the test.
 */
#include "prepared_run.h"

#include <gtest/gtest.h>

#include "run/stages.h"
#include "support/argv.h"
#include "support/scratch.h"
#include "support/tool.h"

PreparedRun::PreparedRun(const std::vector<std::string>& args, const std::string& history) {
  ScratchDirectory scratch;
  dir = scratch.path();
  if (!history.empty()) writeFile(scratch.file("dPdt.dat"), history);
  Argv argv(args);
  record = createUserData();
  data = record.get();
  RunVectors v;
  // Starts at -1, so a set-up that never assigns it fails the expectation below.
  int status = -1, bvpStatus = 0;
  Output printed = scratch.run([&] {
    status = setUpRun(data, argv.argc(), argv.argv(), defaultSampleCapacity, &v);
    if (status == 0) {
      integrateIgnition(data, &v);
      bvpStatus = setUpBoundaryValueStage(data, &v);
    }
  });
  // Moved out because v ends with the constructor.
  u = std::move(v.u);
  out = printed.out;
  err = printed.err;
  EXPECT_EQ(bvpStatus, 0) << out << err;
  EXPECT_EQ(status, 0) << out << err;
}
