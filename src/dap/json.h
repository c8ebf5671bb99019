#pragma once
// JSON values for the debug adapter's messages: a strict reader (RFC 8259:
// no comments, no trailing commas, no leading zeros, strings of valid UTF-8
// with their escapes checked, one value and blanks only) that never throws
// and never recurses deeper than kMaxDepth, and a writer that always writes
// valid JSON text.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace eepgm::dap {

class Json {
 public:
  using Array = std::vector<Json>;
  // Members in name order: a message's members are looked up by name, and
  // the order of members means nothing in JSON.
  using Object = std::map<std::string, Json, std::less<>>;
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : value_(b) {}
  Json(int n) : value_(static_cast<double>(n)) {}
  Json(long n) : value_(static_cast<double>(n)) {}
  Json(long long n) : value_(static_cast<double>(n)) {}
  Json(unsigned n) : value_(static_cast<double>(n)) {}
  Json(unsigned long n) : value_(static_cast<double>(n)) {}
  Json(double n) : value_(n) {}
  Json(const char* s) : value_(std::string(s)) {}
  Json(std::string s) : value_(std::move(s)) {}
  Json(std::string_view s) : value_(std::string(s)) {}
  Json(Array a) : value_(std::move(a)) {}
  Json(Object o) : value_(std::move(o)) {}

  Type type() const { return static_cast<Type>(value_.index()); }
  bool isNull() const { return type() == Type::kNull; }
  bool isBool() const { return type() == Type::kBool; }
  bool isNumber() const { return type() == Type::kNumber; }
  bool isString() const { return type() == Type::kString; }
  bool isArray() const { return type() == Type::kArray; }
  bool isObject() const { return type() == Type::kObject; }

  // Each of these must only be called on a value of its type.
  bool asBool() const { return std::get<bool>(value_); }
  double asNumber() const { return std::get<double>(value_); }
  const std::string& asString() const { return std::get<std::string>(value_); }
  const Array& asArray() const { return std::get<Array>(value_); }
  Array& asArray() { return std::get<Array>(value_); }
  const Object& asObject() const { return std::get<Object>(value_); }
  Object& asObject() { return std::get<Object>(value_); }

  /// The member `name` of an object, or null when this is no object or has
  /// no such member.
  const Json* find(std::string_view name) const;
  /// Sets the member `name`, making this an object first if it is null.
  Json& set(std::string_view name, Json value);
  /// Appends to an array, making this an array first if it is null.
  Json& push(Json value);

  /// The value as compact JSON text.  A string's bytes that are not valid
  /// UTF-8 are written as U+FFFD, so the text is always valid; a number
  /// that is not finite is written as null.
  std::string dump() const;

  bool operator==(const Json&) const = default;

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_;
};

/// The deepest nesting of arrays and objects the reader takes.
inline constexpr int kMaxDepth = 64;

struct ParseResult {
  std::optional<Json> value;
  std::string error;  // when there is no value: what is wrong and at which byte
};

/// Reads `text` as one JSON value.
ParseResult parseJson(std::string_view text);

/// `text` as a JSON string, quotes included (as Json(text).dump()).
std::string jsonQuote(std::string_view text);

}  // namespace eepgm::dap
