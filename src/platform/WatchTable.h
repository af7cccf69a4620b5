#pragma once
// The folders a file-system journal watches, by watch descriptor and by path. A folder inside a
// watched folder is kept as its name there, not as its whole path: a home of tens of thousands of
// folders costs a name each, and a renamed folder takes its watched subfolders along. A folder
// whose parent is not watched (a root) keeps its whole path. Any int but -1 serves as a descriptor.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zarvo {

class WatchTable {
public:
    WatchTable();
    // The lookup set's hash and comparison refer to this table.
    WatchTable(const WatchTable&) = delete;
    WatchTable& operator=(const WatchTable&) = delete;

    // Records a descriptor not in the table yet. A path recorded under another descriptor is found
    // under the new one from now on; the old one keeps its path until it is erased.
    void add(int wd, std::string_view path);
    std::optional<std::string> pathOf(int wd) const;
    std::optional<int> find(std::string_view path) const;
    // Drops one descriptor, answering whether the table had it; its watched subfolders stay, found
    // under their paths.
    bool erase(int wd);
    // The descriptors of the folder and of every folder below it.
    std::vector<int> idsBelow(std::string_view folder) const;
    // Drops the folder and every folder below it; answers their descriptors.
    std::vector<int> removeBelow(std::string_view folder);
    // The folder and everything below it are found under the new path from now on.
    void rename(std::string_view from, std::string_view to);
    size_t size() const { return nodes_.size(); }
    // Bytes held by the table's own name texts, beside its fixed cost per folder.
    size_t nameBytes() const;

    // Whether the path lies inside the folder, at any depth ("/" holds every other absolute path).
    static bool isBelow(std::string_view path, std::string_view folder);

private:
    struct Node {
        int parent = -1;  // -1: `name` is the whole path
        int firstChild = -1;
        int nextSibling = -1;
        std::string name;
    };
    struct Key {
        int parent;
        std::string_view name;
    };
    struct KeyHash {
        using is_transparent = void;
        const WatchTable* table;
        size_t operator()(int wd) const;
        size_t operator()(const Key& key) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        const WatchTable* table;
        Key keyOf(int wd) const;
        bool operator()(int a, int b) const { return (*this)(keyOf(a), keyOf(b)); }
        bool operator()(const Key& a, int b) const { return (*this)(a, keyOf(b)); }
        bool operator()(int a, const Key& b) const { return (*this)(keyOf(a), b); }
        bool operator()(const Key& a, const Key& b) const { return a.parent == b.parent && a.name == b.name; }
    };

    Key keyOf(int wd) const;
    // Folders are set up and looked up one sibling after another: their parent's lookup is kept,
    // dropped by every change that may move it.
    std::optional<int> findParent(std::string_view folder) const;
    // Places the node under the watched folder that holds `path`, or alone with the whole path.
    // Only the newest descriptor of a path takes the path's lookup from another.
    void place(int wd, std::string_view path, bool newest);
    // Takes the node out of its parent's children and the lookup set, leaving its own children;
    // answers whether it was its path's newest descriptor.
    bool detach(int wd);
    bool isWithin(int wd, int ancestor) const;
    std::vector<int> floatingBelow(std::string_view folder) const;

    std::unordered_map<int, Node> nodes_;
    // Each path's newest descriptor, looked up by (parent, name).
    std::unordered_set<int, KeyHash, KeyEqual> byName_;
    std::unordered_set<int> floating_;
    mutable std::optional<std::pair<std::string, std::optional<int>>> lastParent_;
};

}  // namespace zarvo
