/*
 * Parses JSON text into a JsonValue tree with a recursive-descent Parser. ParseJson resets the
 * output and hands the text to a Parser, whose ParseValue looks at the first non-space character
 * to choose between objects, arrays, strings, literals and numbers, recursing for members and
 * items with a depth count. The parser shares one position into the referenced text and the first
 * failure reason among all its methods. ParseDocument then demands that only whitespace follows
 * the value and appends the offset where parsing stopped to the reason. The const operator[] lets
 * callers walk through absent members, getting a shared null value.
 */
#include "json_reader.h"

#include <cstdlib>

namespace orvelle::test_support {

namespace {

class Parser {
 public:
  // Only a reference to text is kept, so the string must outlive the parser; ParseJson's Parser
  // lives just for the call.
  explicit Parser(const std::string& text) : text_(text) {}

  bool ParseDocument(JsonValue* value, std::string* error) {
    bool parsed = ParseValue(value, 0);
    SkipSpace();
    // For "{} x" the value ends at offset 2, SkipSpace moves to 3, and 3 differs from the size 4,
    // giving "text after the value at offset 3".
    if (parsed && position_ != text_.size()) parsed = Fail("text after the value");
    if (!parsed) *error = error_ + " at offset " + std::to_string(position_);
    return parsed;
  }

 private:
  bool Fail(const std::string& reason) {
    // Keeps the first reason recorded; later calls on the way out do not replace it.
    if (error_.empty()) error_ = reason;
    return false;
  }

  void SkipSpace() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\n' ||
                                        text_[position_] == '\r' || text_[position_] == '\t'))
      ++position_;
  }

  bool Literal(const char* word) {
    std::string expected(word);
    // compare clips the length at the end of the text, so a truncated "tru" compares unequal
    // instead of reading past the end.
    if (text_.compare(position_, expected.size(), expected) != 0) return Fail("unknown literal");
    position_ += expected.size();
    return true;
  }

  // Encodes in one to four bytes by range: 0xE9 becomes 0xC3 0xA9 (0xC0 | 3, 0x80 | 0x29), 0x20AC
  // becomes 0xE2 0x82 0xAC.
  static void AppendUtf8(uint32_t code_point, std::string* out) {
    if (code_point < 0x80) {
      *out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      *out += static_cast<char>(0xC0 | (code_point >> 6));
      *out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      *out += static_cast<char>(0xE0 | (code_point >> 12));
      *out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code_point >> 18));
      *out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
  }

  bool Hex4(uint32_t* value) {
    if (position_ + 4 > text_.size()) return Fail("short \\u escape");
    *value = 0;
    // Four digits shifted in four bits at a time: "00e9" gives 0xE9.
    for (int i = 0; i < 4; ++i) {
      char c = text_[position_++];
      *value <<= 4;
      if (c >= '0' && c <= '9')
        *value |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        *value |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        *value |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }

  bool ParseString(std::string* out) {
    // Callers reach this only on a '"', so skipping one character drops the quote.
    ++position_;  // opening quote
    while (position_ < text_.size()) {
      char c = text_[position_++];
      // Any other character, including raw UTF-8 bytes, is copied unchanged.
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and ends as an unterminated string.
      if (position_ >= text_.size()) break;
      char escape = text_[position_++];
      switch (escape) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          uint32_t code_point;
          if (!Hex4(&code_point)) return false;
          if (code_point >= 0xD800 && code_point < 0xDC00 && text_.compare(position_, 2, "\\u") == 0) {
            position_ += 2;
            uint32_t low;
            if (!Hex4(&low)) return false;
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(code_point, out);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }

  bool ParseValue(JsonValue* value, int depth) {
    // Bounds recursion; the root value is parsed at depth 0, so at most 65 levels of nesting are
    // read.
    if (depth > 64) return Fail("nested too deeply");
    SkipSpace();
    if (position_ >= text_.size()) return Fail("unexpected end");
    char c = text_[position_];
    if (c == '{') {
      value->kind = JsonValue::Kind::Object;
      ++position_;
      SkipSpace();
      // An empty object is finished here, so "{}" does not demand a member name.
      if (position_ < text_.size() && text_[position_] == '}') {
        ++position_;
        return true;
      }
      while (true) {
        SkipSpace();
        if (position_ >= text_.size() || text_[position_] != '"') return Fail("expected a member name");
        std::string name;
        if (!ParseString(&name)) return false;
        SkipSpace();
        if (position_ >= text_.size() || text_[position_] != ':') return Fail("expected ':'");
        ++position_;
        // members[name] creates the member before its value is parsed into it in place.
        if (!ParseValue(&value->members[name], depth + 1)) return false;
        SkipSpace();
        if (position_ < text_.size() && text_[position_] == ',') {
          ++position_;
          continue;
        }
        if (position_ < text_.size() && text_[position_] == '}') {
          ++position_;
          return true;
        }
        return Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      value->kind = JsonValue::Kind::Array;
      ++position_;
      SkipSpace();
      if (position_ < text_.size() && text_[position_] == ']') {
        ++position_;
        return true;
      }
      while (true) {
        // The item is appended first and parsed in place, so a failure leaves a partly filled last
        // item.
        value->items.emplace_back();
        if (!ParseValue(&value->items.back(), depth + 1)) return false;
        SkipSpace();
        if (position_ < text_.size() && text_[position_] == ',') {
          ++position_;
          continue;
        }
        if (position_ < text_.size() && text_[position_] == ']') {
          ++position_;
          return true;
        }
        return Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      value->kind = JsonValue::Kind::String;
      return ParseString(&value->text);
    }
    if (c == 't' || c == 'f') {
      value->kind = JsonValue::Kind::Bool;
      value->boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value->kind = JsonValue::Kind::Null;
      return Literal("null");
    }
    // text_ is null-terminated, so strtod stops at the end of the text at the latest, and
    // otherwise at the first character that cannot continue a number, such as ',' or ']'.
    const char* start = text_.c_str() + position_;
    char* end = nullptr;
    value->number = std::strtod(start, &end);
    // strtod consumed nothing, as for "@", so no value starts here.
    if (end == start) return Fail("unexpected character");
    value->kind = JsonValue::Kind::Number;
    position_ += static_cast<size_t>(end - start);
    return true;
  }

  const std::string& text_;
  size_t position_ = 0;
  std::string error_;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& name) const {
  // One shared null serves every missing name and every non-object, whose members map is empty.
  static const JsonValue kNull;
  auto found = members.find(name);
  return found == members.end() ? kNull : found->second;
}

bool ParseJson(const std::string& text, JsonValue* value, std::string* error) {
  *value = JsonValue();
  return Parser(text).ParseDocument(value, error);
}

}  // namespace orvelle::test_support
