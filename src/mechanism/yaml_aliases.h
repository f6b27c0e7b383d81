// YAML aliases: Cantera copies what every alias stands for when it reads a
// file, so a few kB of nested aliases ("billion laughs") ask for gigabytes,
// even under a key it never reads. The scan here counts those nodes from the
// parser's events, without building or expanding anything.
#pragma once

#include <string>

// Throws CanteraError, naming `shownName`, when the aliases of the first
// document of the YAML file `path` stand for more than maxYamlAliasNodes
// nodes. A file the scan cannot parse is left to Cantera to report.
void refuseAliasExpansion(const std::string& path, const std::string& shownName);
