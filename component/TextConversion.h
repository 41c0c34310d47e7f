// 8-bit text is UTF-8 and wide text UTF-32. Bytes that are not valid UTF-8 (Linux file names may hold
// any bytes) become U+DC80..U+DCFF on the way in and the same bytes on the way out, so a path survives a
// round trip unchanged.
#ifndef ORVELLE_TEXT_CONVERSION_H
#define ORVELLE_TEXT_CONVERSION_H

#include <string>

namespace orvelle::component {

std::wstring WideFromNarrow(const std::string& text);
std::string NarrowFromWide(const std::wstring& text);

}  // namespace orvelle::component

#endif
