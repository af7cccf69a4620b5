/*
 * Keeps the chosen backend in one atomic pointer, where null stands for the built-in one that
 * reports no model and throws when asked.
 */
#include "platform/OnDeviceModel.h"

#include <atomic>
#include <stdexcept>

namespace zarvo {

namespace {

class NoOnDeviceModel final : public OnDeviceModel {
public:
    Availability availability() override { return Availability::systemLacksModel; }
    std::string respond(const std::string&, const std::string&, const Cancellation&) override {
        throw std::runtime_error("This system has no on-device language model.");
    }
};

OnDeviceModel& systemModel() {
    static OnDeviceModel& model = *new NoOnDeviceModel;
    return model;
}

std::atomic<OnDeviceModel*> current{nullptr};

}  // namespace

OnDeviceModel& OnDeviceModel::installed() {
    OnDeviceModel* backend = current.load(std::memory_order_acquire);
    return backend ? *backend : systemModel();
}

// Pairs with the acquire load in installed(): a thread that sees the new pointer also sees the
// backend's finished construction.
void OnDeviceModel::install(OnDeviceModel* backend) { current.store(backend, std::memory_order_release); }

}  // namespace zarvo
