#pragma once
// The one argument vector the model runner is started with. Leftover runners of an earlier run are
// known by it too, so that a runner the user started some other way is never taken for one of ours.

#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::RunnerArguments {

// runner -m model --host 127.0.0.1 --port port -ngl 99 -c 4096 --no-webui --parallel 1: that model
// file, loopback only, that port, every layer on the GPU, a context of 4096 tokens, no web pages,
// one request slot.
std::vector<std::string> forModel(const std::string& runner, const std::string& model, uint16_t port);

// Whether a process's argument vector has exactly that shape, for any model file and port.
bool hasOurShape(const std::vector<std::string>& arguments);

}  // namespace zarvo::RunnerArguments
