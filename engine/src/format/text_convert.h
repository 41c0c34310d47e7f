// Text conversions between stored names, UTF-8 and wide (UTF-32) text.
#ifndef ORVELLE_ENGINE_TEXT_CONVERT_H
#define ORVELLE_ENGINE_TEXT_CONVERT_H

#include <string>

namespace orvelle::engine {

// Invalid sequences become U+FFFD; nothing is dropped silently.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// A name in a host's 8-bit encoding: kept when it is valid UTF-8, else read as Latin-1.
std::string EightBitNameToUtf8(const std::string& stored);

// The name field of a RAR 1.5-4.x header with the Unicode flag: UTF-8 when it holds no zero byte,
// otherwise an 8-bit name, a zero and the compressed UTF-16 form. Returns UTF-8.
std::string DecodeRar4UnicodeName(const std::string& field);

}  // namespace orvelle::engine

#endif
