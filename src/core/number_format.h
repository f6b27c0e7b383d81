// Fast "%15.6e" formatting for the large output tables; the text is the
// same as printf's.
#pragma once

#include <cstdio>

// Writes v as printf's "%15.6e" would into buf (at least 32 bytes), without
// a terminating NUL; returns the number of characters written.
int formatE15(char* buf, double v);

// Writes v as "%15.6e" followed by a tab: one field of the output tables.
void writeE15Field(FILE* f, double v);

// Writes count fields of writeE15Field's form, a few writes for them all.
void writeE15Fields(FILE* f, const double* v, int count);
