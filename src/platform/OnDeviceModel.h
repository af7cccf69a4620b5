#pragma once
// The system's own language model, which Linux lacks: the backend installed at start says that the
// system has none, as an older system would. Tests install a fake that is available or unavailable
// for any of the reasons a system can give. A backend is shared by every thread, must be
// thread-safe, and is never destroyed.

#include <string>

#include "platform/Cancellation.h"

namespace zarvo {

class OnDeviceModel {
public:
    enum class Availability {
        available,
        systemLacksModel,  // the system offers no on-device model at all
        deviceNotEligible,  // the hardware cannot run it
        turnedOff,  // the user switched it off
        notReady,  // still downloading
        otherReason,  // any reason the system gives that we do not know
    };

    virtual ~OnDeviceModel() = default;

    virtual Availability availability() = 0;
    // One answer to the prompt under the instructions, at temperature 0 and with no length limit,
    // in a session of its own. The model's own errors are thrown as they come.
    virtual std::string respond(const std::string& instructions, const std::string& prompt,
                                const Cancellation& cancellation) = 0;

    // The installed backend: the system's, until another is installed.
    static OnDeviceModel& installed();
    // nullptr puts back the system's.
    static void install(OnDeviceModel* backend);
};

}  // namespace zarvo
