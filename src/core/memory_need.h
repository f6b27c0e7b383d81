// Large allocations are weighed before they are made: a need the process
// cannot meet ends its stage with one message naming what needed how much,
// instead of a cascade of failing library calls (or the kernel's OOM killer
// once the memory is touched).
#pragma once

#include "core/exit_statuses.h"

#include <functional>
#include <limits>
#include <string>

struct UserData;


// Bytes this process can still get: the least of its address-space limit
// less what it maps, the memory and swap the system has available, and its
// control group's limit less its usage; infinity when none can be read.
double measuredMemoryHeadroom();

// Where a run learns its headroom: measuredMemoryHeadroom, or what a test
// makes it (RunLimits carries it).
using MemoryHeadroom = std::function<double()>;

// Whether `bytes` for `what` (a noun phrase, such as "boundary value
// matrix") fit in the run's headroom (data->limits.memoryHeadroom); if not,
// reports the shortfall and returns false.
bool memoryFits(UserData* data, const char* what, double bytes);

// `what` needs `bytes` (NaN: unknown) that the run cannot have (`available`:
// what it could still get, NaN when an allocation failed): says so on
// stderr unless an earlier shortfall of the run did, and keeps it for
// summary.json.
void reportMemoryShortfall(UserData* data, const char* what, double bytes,
                           double available = std::numeric_limits<double>::quiet_NaN());

// Bytes free to this process's user in the file system of `dir`; infinity
// when that cannot be read. What a test makes it instead: FreeSpace.
double measuredFreeSpace(const std::string& dir);
using FreeSpace = std::function<double(const std::string& dir)>;

// `bytes` for a reader: "11.2 GB", "350.0 MB", "12.0 kB".
std::string byteText(double bytes);
