// Names of the volumes that follow a given one, in both naming schemes.
#ifndef ORVELLE_ENGINE_VOLUME_NAMES_H
#define ORVELLE_ENGINE_VOLUME_NAMES_H

#include <string>

namespace orvelle::engine {

// New scheme: the number right before the extension goes up by one keeping its digit count
// (name.part1.rar -> name.part2.rar, part09 -> part10, part99 -> part100); a first volume named .exe or
// .sfx continues as .rar. Empty when the name has no such number.
std::string NextVolumeNameNewScheme(const std::string& path);

// Old scheme: .rar (or .exe/.sfx) -> .r00 ... .r99 -> .s00 ... Empty when the extension does not fit.
std::string NextVolumeNameOldScheme(const std::string& path);

}  // namespace orvelle::engine

#endif
