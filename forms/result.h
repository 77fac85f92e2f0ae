#pragma once
// A value or an error that says what is wrong and where. Used by every reader
// of outside bytes (bitmap codec, window description) so that bad input never
// turns into a crash or a silent default.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace forms {

struct Error {
    std::string message;  // plain words: what is wrong
    std::size_t offset = 0;  // byte offset in the input where it was found

    // "message at byte N", the form every tool and the program print.
    std::string describe() const { return message + " at byte " + std::to_string(offset); }
};

template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : v_(std::move(error)) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

}  // namespace forms
