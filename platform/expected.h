// Failures as values: a step returns its result or the message text the user will read.
//
//   Result<Path> data = TRY(app.data_folder());   // returns the failure text on error
//   TRY(fs.rename(tmp, target));                  // also for Status (no value)
//
// TRY takes any std::expected whose error converts to a message through `failure_text`
// (a std::string as it stands, a SystemError as its display text).
#pragma once

#include <expected>
#include <type_traits>
#include <string>
#include <utility>

namespace ulvara {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

inline std::string failure_text(std::string message) { return message; }

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// The value passed through `f`, or the same error (g++ 12's std::expected has no transform).
template <class T, class E, class F>
auto map_value(std::expected<T, E>&& r, F&& f) -> std::expected<std::invoke_result_t<F, T&&>, E> {
  if (!r) return std::unexpected(std::move(r).error());
  return std::forward<F>(f)(std::move(*r));
}

namespace detail {
template <class T, class E>
T take_value(std::expected<T, E>&& r) {
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}
}  // namespace detail

}  // namespace ulvara

// GCC statement expression: yields the value, or returns the failure text from the caller.
#define TRY(expr)                                                                    \
  ({                                                                                 \
    auto&& try_result_ = (expr);                                                     \
    if (!try_result_)                                                                \
      return ::ulvara::fail(::ulvara::failure_text(std::move(try_result_).error()));           \
    ::ulvara::detail::take_value(std::move(try_result_));                            \
  })
