// The command line: defaults, options, the required inputs, the echo, and
// the gas set-up that ends a successful parse.
#pragma once

struct UserData;

// The single-letter options, in getopt's notation.
inline constexpr char optionLetters[] = "a:r:f:T:P:m:c:t:vsSdg:";

// Returns 0 when the run can go on, -1 when it cannot (the reason printed).
int parseInput(UserData* data, int argc, char* argv[]);

// Usage text, on standard output.
void printInstructions();
