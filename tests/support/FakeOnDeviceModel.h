#pragma once
// An on-device model for tests: as available as it is told, answering every prompt with a fixed
// reply (or throwing a fixed error), and recording what it was asked. ScopedOnDeviceModel installs
// one for a scope.

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/OnDeviceModel.h"

namespace zarvo::test {

class FakeOnDeviceModel final : public OnDeviceModel {
public:
    struct Request {
        std::string instructions;
        std::string prompt;
    };

    explicit FakeOnDeviceModel(Availability availability = Availability::available, std::string reply = {})
        : availability_(availability), reply_(std::move(reply)) {}

    void failWith(std::string message) {
        std::lock_guard guard(mutex_);
        failure_ = std::move(message);
    }

    Availability availability() override { return availability_; }

    std::string respond(const std::string& instructions, const std::string& prompt, const Cancellation&) override {
        std::lock_guard guard(mutex_);
        requests_.push_back({instructions, prompt});
        if (failure_) throw std::runtime_error(*failure_);
        return reply_;
    }

    std::vector<Request> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    const Availability availability_;
    const std::string reply_;
    mutable std::mutex mutex_;
    std::optional<std::string> failure_;
    std::vector<Request> requests_;
};

class ScopedOnDeviceModel {
public:
    explicit ScopedOnDeviceModel(OnDeviceModel* backend) : previous_(&OnDeviceModel::installed()) {
        OnDeviceModel::install(backend);
    }
    ~ScopedOnDeviceModel() { OnDeviceModel::install(previous_); }
    ScopedOnDeviceModel(const ScopedOnDeviceModel&) = delete;
    ScopedOnDeviceModel& operator=(const ScopedOnDeviceModel&) = delete;

private:
    OnDeviceModel* previous_;
};

}  // namespace zarvo::test
