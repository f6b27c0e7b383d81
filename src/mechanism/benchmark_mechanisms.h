// The detailed mechanisms of real fuels that the benchmarks run (n-heptane,
// iso-octane, 3-methylheptane, n-hexadecane, ...): YAML files shipped inside
// the cantera-adaptive-testing pip package, whose directory the build asked
// Python for.
#pragma once

#include <string>

// That directory; empty when the package was not installed at build time.
const std::string& benchmarkMechanismDirectory();

// The path of the bare file name `name` in that directory when the file is
// there; empty for a name with a directory part, or not found.
std::string benchmarkMechanism(const std::string& name);
