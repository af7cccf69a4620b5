#pragma once
// Named notifications delivered on the main queue. A post from the main thread reaches the observers
// before it returns; a post from any other thread is handed to the main queue.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MainQueue.h"

namespace zarvo {

class NotificationCenter {
public:
    using Observer = std::function<void(const std::any& object)>;
    using Token = uint64_t;

    explicit NotificationCenter(MainQueue& main);
    // The centre of the process, on MainQueue::shared(); created once and never destroyed.
    static NotificationCenter& shared();

    Token addObserver(std::string name, Observer observer);
    void removeObserver(Token token);
    void post(const std::string& name, std::any object = {});

    MainQueue& mainQueue() const { return main_; }

private:
    void deliver(const std::string& name, const std::any& object);

    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    MainQueue& main_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token nextToken_ = 1;
};

}  // namespace zarvo
