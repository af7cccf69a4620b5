/*
 * Puts questions to the installed on-device backend, after checking that it can answer. ask
 * returns the reply as it comes, while alternatives has AIPrompt write the question and read the
 * reply. Availability is worked out afresh for each call, so a changed switch or backend state
 * counts from the next one.
 */
#include "models/AppleModel.h"

#include <cstdlib>

#include "models/AISearchError.h"
#include "platform/DeveloperSwitches.h"
#include "platform/OnDeviceModel.h"

namespace zarvo::AppleModel {

namespace {

constexpr char turnedOff[] = "The on-device model is turned off. Turn it on, or pick another model.";

// Turns the failed result into an exception that carries the same sentence, so callers of ask and
// alternatives see the reason availability gives.
void requireAvailable() {
    if (const auto available = availability(); !available) throw AISearchError::unavailable(available.error());
}

}  // namespace

Expected<void> availability() {
    // Tested first, so the switch wins whatever state the backend reports.
    if (DeveloperSwitches::current().noAppleAI) return Failure{turnedOff};
    using Availability = OnDeviceModel::Availability;
    switch (OnDeviceModel::installed().availability()) {
        case Availability::systemLacksModel: return Failure{"The on-device model isn't available on Linux."};
        case Availability::available: return {};
        case Availability::deviceNotEligible: return Failure{"This computer can't run the on-device model."};
        case Availability::turnedOff: return Failure{turnedOff};
        case Availability::notReady: return Failure{"The on-device model is still downloading. Try again soon."};
        // Leaves the switch for the general sentence below, which also covers a value that matches
        // no case.
        case Availability::otherReason: break;
    }
    return Failure{"The on-device model isn't available on this computer."};
}

std::string ask(const std::string& instructions, const std::string& prompt, const Cancellation& cancellation) {
    requireAvailable();
    return OnDeviceModel::installed().respond(instructions, prompt, cancellation);
}

Alternatives alternatives(const std::vector<std::string>& words, const std::string& description,
                          const Cancellation& cancellation) {
    requireAvailable();
    const std::string answer = OnDeviceModel::installed().respond(std::string(AIPrompt::alternativesInstructions),
                                                                  AIPrompt::request(words, description), cancellation);
    std::optional<Alternatives> read = AIPrompt::parse(answer);
    // Only an unreadable reply is an error. An empty object "{}" is read as a map without words
    // and returned.
    if (!read) throw AISearchError::badReply();
    return std::move(*read);
}

}  // namespace zarvo::AppleModel
