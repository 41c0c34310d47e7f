// Pure path decisions of the output: how a stored name becomes a path and which link targets are safe.
// No I/O here, so every rule can be checked with a table.
#ifndef ORVELLE_ENGINE_OUTPUT_OUTPUT_PATHS_H
#define ORVELLE_ENGINE_OUTPUT_OUTPUT_PATHS_H

#include <string>
#include <vector>

namespace orvelle::engine::output_paths {

// Splits a "/"-separated name into its components, leaving out empty and "." ones. ".." is kept.
std::vector<std::string> SplitComponents(const std::string& name);

// The stored name in the form used to remember extracted files: "\" read as "/", no root, no empty or
// "." components. ".." components are kept so that such a name never matches a safe one.
std::string NormalizeStoredName(const std::string& stored_name);

// True when link_target ("\" read as "/") is relative and climbs with ".." at most depth folders, and
// only at its start: a ".." after a named component could step back out through a link the name
// passes, which no lexical check can see.
bool LinkTargetStaysInside(int depth, const std::string& link_target);

}  // namespace orvelle::engine::output_paths

#endif
