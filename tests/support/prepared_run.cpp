#include "prepared_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "run/stages.h"
#include "support/tool.h"

PreparedRun::PreparedRun(const std::vector<std::string>& args, const std::string& history) {
  std::vector<std::string> store = {"tausens"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  dir = scratchDir();
  if (!history.empty()) writeFile(dir + "/dPdt.dat", history);
  EXPECT_EQ(chdir(dir.c_str()), 0);
  testing::internal::CaptureStdout();
  data = createUserData();
  RunVectors v;
  int status = setUpRun(data, static_cast<int>(store.size()), argv.data(), &v);
  if (status == 0) {
    integrateIgnition(data, &v);
    EXPECT_EQ(setUpBoundaryValueStage(data, &v), 0);
  }
  u = v.u;
  destroyVector(&v.sampleStore);
  destroyVector(&v.y);
  fflush(stdout);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(status, 0) << out;
}

PreparedRun::~PreparedRun() {
  destroyVector(&u);
  releaseUserData(data);
}
