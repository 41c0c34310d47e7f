// Wildcard masks as the extraction selection uses them: "*", "?", "[set]" with ranges and "!" negation.
#ifndef ORVELLE_MATCHES_MASK_H
#define ORVELLE_MATCHES_MASK_H

#include <string>

namespace orvelle::component {

enum class MaskResult { NoMatch, Match, Malformed };

// Whether the whole Name matches the whole Mask. ASCII letters compare without regard to case, every
// other character exactly. A mask with a "[" that is never closed or an empty set is Malformed, whatever
// the name; the mask is checked completely before any matching.
MaskResult MatchesMask(const std::wstring& name, const std::wstring& mask);

}  // namespace orvelle::component

#endif
