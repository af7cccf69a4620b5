#pragma once
// The one error that model calls raise for their own failures. Failures of the transport, of JSON
// handling and cancellations pass through as they come.

#include <exception>
#include <string>

namespace zarvo {

class AISearchError : public std::exception {
public:
    enum class Case {
        unavailable,  // the model cannot be used; the message says why, as a sentence for the user
        badReply,  // the model answered, but the answer could not be read
    };

    static AISearchError unavailable(std::string message);
    static AISearchError badReply();

    Case kind() const { return case_; }
    // The sentence shown to the user.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AISearchError(Case kind, std::string description) : case_(kind), description_(std::move(description)) {}

    Case case_;
    std::string description_;
};

}  // namespace zarvo
