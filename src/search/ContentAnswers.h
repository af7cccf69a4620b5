#pragma once
// What one request has learnt of file contents, for its later searches of the same text: the text
// search's paths for a text, and whether a file holds a text. A plan run asks the same of both at
// each level it relaxes; its caller keeps this for the run alone, so that the next request reads
// the files again.

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarvo {

class ContentAnswers {
public:
    // The paths the text search gave for the text; `ask` is called for a text not asked before.
    const std::vector<std::string>& systemPaths(const std::string& text,
                                                const std::function<std::vector<std::string>()>& ask) {
        auto found = paths_.find(text);
        if (found == paths_.end()) found = paths_.emplace(text, ask()).first;
        return found->second;
    }

    // Whether the file at the path holds the text; `read` is called for a file not read before.
    bool holds(const std::string& path, const std::string& text, const std::function<bool()>& read) {
        std::unordered_map<std::string, bool>& known = holds_[text];
        const auto found = known.find(path);
        if (found != known.end()) return found->second;
        const bool answer = read();
        known.emplace(path, answer);
        return answer;
    }

private:
    std::map<std::string, std::vector<std::string>> paths_;
    std::map<std::string, std::unordered_map<std::string, bool>> holds_;
};

}  // namespace zarvo
