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

// Number of folders above a link stored as stored_name, counted from the destination: "a/b/link" is 2.
// -1 when the stored name itself holds "..", so that no ".." in a target can be allowed.
int StoredNameDepth(const std::string& stored_name);

// True when link_target ("\" read as "/") is relative and climbs with ".." at most depth folders, and
// only at its start: a ".." after a named component could step back out through a link the name
// passes, which no lexical check can see.
bool LinkTargetStaysInside(int depth, const std::string& link_target);

// The depth a link may climb when it is written at target_path: the stored name's depth when the
// target ends with the stored name's folders, else 0 (the link was put elsewhere, for example straight
// into the destination folder, and nothing proves how many of its parents belong to the destination).
int EffectiveLinkDepth(const std::string& target_path, const std::string& stored_name);

}  // namespace orvelle::engine::output_paths

#endif
