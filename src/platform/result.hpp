#pragma once
// Errors are values: an operation that can fail returns its error as text, empty on
// success. Texts are short English phrases starting in lower case ("fit: not a FIT file").
#include <string>
#include <utility>

namespace zorvelin {

// A value together with the error of the operation that produced it. When `error` is
// not empty, `value` holds the type's empty value.
template <class T>
struct Result {
    T value{};
    std::string error;

    bool ok() const { return error.empty(); }

    static Result success(T v) { return Result{std::move(v), {}}; }
    static Result failure(std::string e) { return Result{T{}, std::move(e)}; }
};

}  // namespace zorvelin
