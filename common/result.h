#pragma once
// Errors are values: every fallible call returns Result<T>, whose error holds the
// complete Portuguese message that the window shows unchanged.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quillmora {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }

    // Builds the outer message around an inner error: every "%w" in the format
    // is replaced by the inner error's message ("estado local inválido: %w").
    static Error wrap(std::string_view format, const Error& inner);

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for the failing side of a Result: `return fail("endpoint inválido");`.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}
inline std::unexpected<Error> failWrapped(std::string_view format, const Error& inner) {
    return std::unexpected<Error>(Error::wrap(format, inner));
}

}  // namespace quillmora
