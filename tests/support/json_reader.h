// A small JSON reader for the corpus's reference listing: enough of the format for that file (objects,
// arrays, strings with escapes, numbers, true, false, null), nothing more.
#ifndef ORVELLE_TESTS_SUPPORT_JSON_READER_H
#define ORVELLE_TESTS_SUPPORT_JSON_READER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvelle::test_support {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool IsNull() const { return kind == Kind::Null; }
  // The member of that name, or a null value when there is none (also on non-objects).
  const JsonValue& operator[](const std::string& name) const;
  bool Has(const std::string& name) const { return members.count(name) != 0; }
};

// Parses the whole text; false (with a reason in error) on malformed input.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);

}  // namespace orvelle::test_support

#endif
