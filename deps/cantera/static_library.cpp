// Cantera asks this to know whether it runs from its shared library; this
// build is the static one.
#include "cantera/base/ct_defs.h"

namespace Cantera {
bool usingSharedLibrary() { return false; }
}  // namespace Cantera
