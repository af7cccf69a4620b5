/*
 * Pairs each kind of error with its text; the constructor is private, so other code creates these
 * errors through the two functions here.
 */
#include "models/AISearchError.h"

namespace zarvo {

AISearchError AISearchError::unavailable(std::string message) { return {Case::unavailable, std::move(message)}; }

AISearchError AISearchError::badReply() {
    return {Case::badReply, "The model's answer couldn't be read. Try describing it another way."};
}

}  // namespace zarvo
