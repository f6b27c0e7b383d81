// Mechanism files: YAML is read by Cantera directly; legacy CTI and XML files
// are converted to YAML first with Cantera's own cti2yaml / ctml2yaml.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/input_limits.h"

class IdealGasMix;
class TemporaryPaths;

// Builds the gas from `path`; a legacy file's converter runs under `limits`,
// its private files registered in `temporaries`, and is stopped once `stop`
// (when not null) is set. Throws CanteraError with a message naming the file
// when it cannot be read, converted or built. Cantera's own reading of a file
// cannot be stopped.
std::unique_ptr<IdealGasMix> loadMechanism(const std::string& path, const ConverterLimits& limits,
                                           TemporaryPaths* temporaries,
                                           const std::atomic<bool>* stop = nullptr);
