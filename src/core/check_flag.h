// Examines the result of a SUNDIALS call: in pointer mode (0) a null pointer,
// in flag mode (1) a negative int return code is a failure. A failure is
// reported on standard error and yields 1, anything else 0.
#pragma once

int check_flag(void* flagvalue, const char* funcname, int opt);
