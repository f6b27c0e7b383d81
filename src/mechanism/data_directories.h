// Cantera's data path, where a mechanism named without a directory is looked
// for: the working directory, CANTERA_DATA's directories, then the data the
// library was installed with.
#pragma once

#include <string>

// Adds `dir` to the end of the data path: a copy of Cantera's data carried
// along (a wheel's), found only where none of the usual places has the file,
// so that a user's own file of the same name still wins.
void appendDataDirectory(const std::string& dir);

// `relative` taken from the running executable's directory, or "" when that
// cannot be told.
std::string besideExecutable(const std::string& relative);
