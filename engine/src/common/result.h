// The one way the engine's internals report failure: a Status holding one of the interface's ERAR_*
// codes (unrar_api.h), and a Result<T> that holds either a value or such a code. No exceptions cross a
// piece's boundary, no negative counts, no -1.
#ifndef ORVELLE_ENGINE_COMMON_RESULT_H
#define ORVELLE_ENGINE_COMMON_RESULT_H

#include <cassert>
#include <utility>
#include <variant>

#include "unrar_api.h"

namespace orvelle::engine {

// ERAR_SUCCESS or one failure code of the interface.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr Status(int code) : code_(code) {}  // NOLINT(google-explicit-constructor): codes read as statuses

  constexpr bool ok() const { return code_ == ERAR_SUCCESS; }
  constexpr int code() const { return code_; }
  friend constexpr bool operator==(Status a, Status b) { return a.code_ == b.code_; }

 private:
  int code_ = ERAR_SUCCESS;
};

inline constexpr Status kOk{};

// A value, or the failure code that stands in its place.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Status failure) : state_(std::in_place_index<1>, failure) {     // NOLINT(google-explicit-constructor)
    assert(!failure.ok());
  }

  bool ok() const { return state_.index() == 0; }
  Status status() const { return ok() ? kOk : std::get<1>(state_); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Status> state_;
};

}  // namespace orvelle::engine

// Returns the failure of an expression yielding a Status.
#define ORVELLE_RETURN_IF_ERROR(expr)             \
  do {                                            \
    if (::orvelle::engine::Status orvelle_s_ = (expr); !orvelle_s_.ok()) return orvelle_s_; \
  } while (false)

#endif
