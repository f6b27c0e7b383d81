// libFuzzer harness: the command line up to and including the gas set-up.
// The input is split at newlines into arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/diagnostics.h"
#include "run/parse_input.h"
#include "core/user_data.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/tausens-fuzz-XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) abort();
  // A history for -d to read.
  FILE* f = fopen("dPdt.dat", "w");
  fputs("# t P dPdt\n0 1 0\n1e-3 1.5 500\n2e-3 2 500\n", f);
  fclose(f);
  installDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::vector<std::string> args = {"tausens"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 40; i++) {
    if (bytes[i] == '\n') {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(bytes[i]));
    }
  }
  args.push_back(current);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  std::unique_ptr<UserData> record = createUserData();
  UserData* data = record.get();
  parseInput(data, static_cast<int>(args.size()), argv.data());
  return 0;
}
