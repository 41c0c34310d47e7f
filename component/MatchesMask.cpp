#include "MatchesMask.h"

#include <optional>
#include <utility>
#include <vector>

namespace orvelle::component {

namespace {

wchar_t FoldAsciiCase(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The same ASCII letter in the other case; any other character unchanged.
wchar_t OtherAsciiCase(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
  return c;
}

struct MaskToken {
  enum Kind { Literal, AnyOne, AnyRun, Set } token_kind = Literal;
  wchar_t literal = 0;                               // Literal: already case-folded
  std::vector<std::pair<wchar_t, wchar_t>> ranges;  // Set: inclusive ranges, as written
  bool negated = false;                              // Set: "[!...]"

  bool MatchesOne(wchar_t c) const {
    const wchar_t folded = FoldAsciiCase(c);
    switch (token_kind) {
      case Literal:
        return folded == literal;
      case AnyOne:
        return true;
      case Set: {
        // Ranges hold the characters as written: folding their ends would move "[A-z]" to "A".."Z"
        // and lose "_" between them, or turn "[_-a]" into "A".."_" and take in "B". A letter matches in
        // either case.
        const wchar_t other = OtherAsciiCase(c);
        bool in_set = false;
        for (const auto& [low, high] : ranges) {
          if ((c >= low && c <= high) || (other >= low && other <= high)) {
            in_set = true;
            break;
          }
        }
        return in_set != negated;
      }
      case AnyRun:
        break;
    }
    return false;
  }
};

std::optional<std::vector<MaskToken>> CompileMask(const std::wstring& mask) {
  std::vector<MaskToken> tokens;
  for (size_t i = 0; i < mask.size(); ++i) {
    MaskToken token;
    const wchar_t c = mask[i];
    if (c == L'*') {
      // Consecutive stars mean the same as one and would only slow the matcher.
      if (!tokens.empty() && tokens.back().token_kind == MaskToken::AnyRun) continue;
      token.token_kind = MaskToken::AnyRun;
    } else if (c == L'?') {
      token.token_kind = MaskToken::AnyOne;
    } else if (c == L'[') {
      token.token_kind = MaskToken::Set;
      size_t j = i + 1;
      if (j < mask.size() && mask[j] == L'!') {
        token.negated = true;
        ++j;
      }
      bool closed = false;
      while (j < mask.size()) {
        if (mask[j] == L']') {
          closed = true;
          break;
        }
        wchar_t low = mask[j];
        wchar_t high = low;
        // "a-c" is a range; a "-" right before the "]" is an ordinary member.
        if (j + 2 < mask.size() && mask[j + 1] == L'-' && mask[j + 2] != L']') {
          high = mask[j + 2];
          j += 2;
        }
        if (low > high) std::swap(low, high);
        token.ranges.emplace_back(low, high);
        ++j;
      }
      if (!closed || token.ranges.empty()) return std::nullopt;
      i = j;
    } else {
      token.literal = FoldAsciiCase(c);
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

MaskResult MatchesMask(const std::wstring& name, const std::wstring& mask) {
  const auto tokens = CompileMask(mask);
  if (!tokens) return MaskResult::Malformed;

  // Greedy matching with a single backtrack point at the last star: linear in practice and never
  // exponential, whatever the number of stars.
  size_t name_pos = 0, token_pos = 0;
  std::optional<size_t> star_token;
  size_t star_name_pos = 0;
  while (name_pos < name.size()) {
    if (token_pos < tokens->size() && (*tokens)[token_pos].token_kind == MaskToken::AnyRun) {
      star_token = token_pos++;
      star_name_pos = name_pos;
    } else if (token_pos < tokens->size() && (*tokens)[token_pos].MatchesOne(name[name_pos])) {
      ++token_pos;
      ++name_pos;
    } else if (star_token) {
      token_pos = *star_token + 1;
      name_pos = ++star_name_pos;
    } else {
      return MaskResult::NoMatch;
    }
  }
  while (token_pos < tokens->size() && (*tokens)[token_pos].token_kind == MaskToken::AnyRun) ++token_pos;
  return token_pos == tokens->size() ? MaskResult::Match : MaskResult::NoMatch;
}

}  // namespace orvelle::component
