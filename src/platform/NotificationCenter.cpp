/*
 * Keeps observers in the order they were added, behind one mutex, and calls those whose name
 * matches a post. Matching happens when delivery runs, so a post from another thread reaches the
 * observers registered by then, not those at the time of the post.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace zarvo {

NotificationCenter::NotificationCenter(MainQueue& main) : main_(main) {}

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter* center = new NotificationCenter(MainQueue::shared());
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard guard(mutex_);
    const Token token = nextToken_++;
    entries_.push_back({token, std::move(name), std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard guard(mutex_);
    // An observer removed during a delivery that has already copied it is still called. An unknown
    // token removes nothing.
    std::erase_if(entries_, [token](const Entry& entry) { return entry.token == token; });
}

void NotificationCenter::post(const std::string& name, std::any object) {
    if (main_.isMainThread()) {
        deliver(name, object);
    } else {
        // The task copies the name but holds a bare `this`, so the centre must outlive it.
        main_.async([this, name, object = std::move(object)] { deliver(name, object); });
    }
}

void NotificationCenter::deliver(const std::string& name, const std::any& object) {
    // Observers run without our lock, so they may add or remove observers themselves.
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard guard(mutex_);
        for (const Entry& entry : entries_)
            if (entry.name == name) observers.push_back(entry.observer);
    }
    for (auto& observer : observers) (*observer)(object);
}

}  // namespace zarvo
