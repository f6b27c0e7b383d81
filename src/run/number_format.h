// Fast "%15.6e" formatting for the large output tables; the text is the
// same as printf's.
#pragma once

// Writes v as printf's "%15.6e" would into buf (at least 32 bytes), without
// a terminating NUL; returns the number of characters written.
int formatE15(char* buf, double v);
