/*
 * Builds the runner's command line and recognises it again in a process's arguments. The check
 * compares against a vector from the same builder, so changed flags carry over to both.
 */
#include "models/RunnerArguments.h"

#include <charconv>

namespace zarvo::RunnerArguments {

namespace {

// Positions in the vector from forModel, with the runner at 0; they must move along when arguments
// are added before them.
constexpr size_t modelSlot = 2;
constexpr size_t portSlot = 6;

bool isPort(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing with the printed number refuses leading zeros, such as "08080".
    return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535 &&
           text == std::to_string(value);
}

}  // namespace

std::vector<std::string> forModel(const std::string& runner, const std::string& model, uint16_t port) {
    return {runner, "-m", model, "--host", "127.0.0.1",  "--port",     std::to_string(port),
            "-ngl", "99", "-c",  "4096",   "--no-webui", "--parallel", "1"};
}

bool hasOurShape(const std::vector<std::string>& arguments) {
    const std::vector<std::string> shape = forModel("", "", 1);
    if (arguments.size() != shape.size()) return false;
    // Starts at 1 because the runner's own path may differ.
    for (size_t k = 1; k < shape.size(); ++k) {
        if (k == modelSlot) continue;
        if (k == portSlot ? !isPort(arguments[k]) : arguments[k] != shape[k]) return false;
    }
    return true;
}

}  // namespace zarvo::RunnerArguments
