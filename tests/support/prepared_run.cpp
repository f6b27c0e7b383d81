#include "prepared_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "bvp/bvp_setup.h"
#include "reactor/ignition_run.h"
#include "reactor/time_history.h"
#include "run/gas_setup.h"
#include "run/ideal_gas_mix.h"
#include "run/parse_input.h"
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
  data = new UserData();
  SUNContext_Create(nullptr, &data->sunctx);
  int status = parseInput(data, static_cast<int>(store.size()), argv.data());
  if (status == 0) {
    N_Vector samples = nullptr, y = nullptr;
    EXPECT_EQ(setupInitialState(data, &samples, &y), 0);
    writeTimeHistoryHeader(data, y);
    runIgnition(data, samples, y);
    if (data->ivpSuccess) {
      EXPECT_EQ(setupBoundaryValueProblem(data, samples, &u), 0);
    }
    N_VDestroy_Serial(samples);
  }
  fflush(stdout);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(status, 0) << out;
}

PreparedRun::~PreparedRun() {
  destroyVector(&u);
  releaseUserData(data);
}
