#pragma once
// What a search tells the server whose request it answers, on the thread that answers it: that the
// request is heavy, its words being held by very many names, so that the server puts it behind the
// requests of rarer words at once instead of once it has used much of the processor. On a thread
// that answers no request, nothing.

#include <functional>

namespace zarvo::RequestLoad {

// While it lives, heavy() on the calling thread calls `heard`, once.
class Listening {
public:
    explicit Listening(std::function<void()> heard);
    ~Listening();
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    friend void heavy();
    std::function<void()> heard_;
    Listening* outer_;
};

void heavy();

}  // namespace zarvo::RequestLoad
