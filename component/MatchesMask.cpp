#include "MatchesMask.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

wchar_t FoldAsciiCase(wchar_t C) { return (C >= L'a' && C <= L'z') ? static_cast<wchar_t>(C - L'a' + L'A') : C; }

// The same ASCII letter in the other case; any other character unchanged.
wchar_t OtherAsciiCase(wchar_t C) {
  if (C >= L'a' && C <= L'z') return static_cast<wchar_t>(C - L'a' + L'A');
  if (C >= L'A' && C <= L'Z') return static_cast<wchar_t>(C - L'A' + L'a');
  return C;
}

struct TMaskToken {
  enum Kind { Literal, AnyOne, AnyRun, Set } TokenKind = Literal;
  wchar_t Char = 0;                                  // Literal: already case-folded
  std::vector<std::pair<wchar_t, wchar_t>> Ranges;  // Set: inclusive ranges, as written
  bool Negated = false;                              // Set: "[!...]"

  bool MatchesOne(wchar_t C) const {
    const wchar_t Folded = FoldAsciiCase(C);
    switch (TokenKind) {
      case Literal:
        return Folded == Char;
      case AnyOne:
        return true;
      case Set: {
        // Ranges hold the characters as written: folding their ends would move "[A-z]" to "A".."Z"
        // and lose "_" between them, or turn "[_-a]" into "A".."_" and take in "B". A letter matches in
        // either case.
        const wchar_t Other = OtherAsciiCase(C);
        bool InSet = false;
        for (const auto& [Low, High] : Ranges) {
          if ((C >= Low && C <= High) || (Other >= Low && Other <= High)) {
            InSet = true;
            break;
          }
        }
        return InSet != Negated;
      }
      case AnyRun:
        break;
    }
    return false;
  }
};

std::optional<std::vector<TMaskToken>> CompileMask(const std::wstring& Mask) {
  std::vector<TMaskToken> Tokens;
  for (size_t I = 0; I < Mask.size(); ++I) {
    TMaskToken Token;
    const wchar_t C = Mask[I];
    if (C == L'*') {
      // Consecutive stars mean the same as one and would only slow the matcher.
      if (!Tokens.empty() && Tokens.back().TokenKind == TMaskToken::AnyRun) continue;
      Token.TokenKind = TMaskToken::AnyRun;
    } else if (C == L'?') {
      Token.TokenKind = TMaskToken::AnyOne;
    } else if (C == L'[') {
      Token.TokenKind = TMaskToken::Set;
      size_t J = I + 1;
      if (J < Mask.size() && Mask[J] == L'!') {
        Token.Negated = true;
        ++J;
      }
      bool Closed = false;
      while (J < Mask.size()) {
        if (Mask[J] == L']') {
          Closed = true;
          break;
        }
        wchar_t Low = Mask[J];
        wchar_t High = Low;
        // "a-c" is a range; a "-" right before the "]" is an ordinary member.
        if (J + 2 < Mask.size() && Mask[J + 1] == L'-' && Mask[J + 2] != L']') {
          High = Mask[J + 2];
          J += 2;
        }
        if (Low > High) std::swap(Low, High);
        Token.Ranges.emplace_back(Low, High);
        ++J;
      }
      if (!Closed || Token.Ranges.empty()) return std::nullopt;
      I = J;
    } else {
      Token.Char = FoldAsciiCase(C);
    }
    Tokens.push_back(std::move(Token));
  }
  return Tokens;
}

}  // namespace

TMaskResult MatchesMask(const std::wstring& Name, const std::wstring& Mask) {
  const auto Tokens = CompileMask(Mask);
  if (!Tokens) return TMaskResult::Malformed;

  // Greedy matching with a single backtrack point at the last star: linear in practice and never
  // exponential, whatever the number of stars.
  size_t NamePos = 0, TokenPos = 0;
  std::optional<size_t> StarToken;
  size_t StarNamePos = 0;
  while (NamePos < Name.size()) {
    if (TokenPos < Tokens->size() && (*Tokens)[TokenPos].TokenKind == TMaskToken::AnyRun) {
      StarToken = TokenPos++;
      StarNamePos = NamePos;
    } else if (TokenPos < Tokens->size() && (*Tokens)[TokenPos].MatchesOne(Name[NamePos])) {
      ++TokenPos;
      ++NamePos;
    } else if (StarToken) {
      TokenPos = *StarToken + 1;
      NamePos = ++StarNamePos;
    } else {
      return TMaskResult::NoMatch;
    }
  }
  while (TokenPos < Tokens->size() && (*Tokens)[TokenPos].TokenKind == TMaskToken::AnyRun) ++TokenPos;
  return TokenPos == Tokens->size() ? TMaskResult::Match : TMaskResult::NoMatch;
}
