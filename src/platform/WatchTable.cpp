/*
 * Keeps a forest of watched folders by descriptor: a node stores just its name while its parent is
 * watched, else its whole path. A lookup by path first tries the path as a root, then finds its
 * parent the same way. The set byName_ holds descriptors alone and reads their parent and name out
 * of nodes_ to hash and compare them. So a node must be in nodes_ before it enters byName_, and
 * must leave byName_ before its key changes or it is erased. Moves therefore run as detach, then
 * place.
 */
#include "platform/WatchTable.h"

#include <functional>

namespace zarvo {

namespace {

// The folder holding `path` and the name in it; nothing for "/" or a text that names no folder.
std::optional<std::pair<std::string_view, std::string_view>> splitPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == path.size()) return std::nullopt;
    // "/a/b" gives "/a" and "b"; "/a" gives "/" and "a", as an empty folder text would match no
    // root.
    return std::pair{slash == 0 ? std::string_view("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool WatchTable::isBelow(std::string_view path, std::string_view folder) {
    // The general test below would want a second slash after "/", so the root has its own.
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    // The byte after the prefix must be a slash: "/ab" is not below "/a", and no folder is below
    // itself.
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

// Must equal the hash of the node's Key, or a lookup by (parent, name) would miss the stored
// descriptor.
size_t WatchTable::KeyHash::operator()(int wd) const { return (*this)(table->keyOf(wd)); }

size_t WatchTable::KeyHash::operator()(const Key& key) const {
    return std::hash<std::string_view>{}(key.name) ^ (std::hash<int>{}(key.parent) * 0x9e3779b97f4a7c15ULL);
}

WatchTable::Key WatchTable::KeyEqual::keyOf(int wd) const { return table->keyOf(wd); }

WatchTable::WatchTable() : byName_(0, KeyHash{this}, KeyEqual{this}) {}

// The key's name is a view into the node, good only until that node's name changes or the node is
// erased.
WatchTable::Key WatchTable::keyOf(int wd) const {
    const Node& node = nodes_.at(wd);
    return Key{node.parent, node.name};
}

// Recurses through findParent up to a root. The whole path goes first because a folder added
// before its parent stays a root: with "/a/b" added, then "/a", "/a/b" is still found here.
std::optional<int> WatchTable::find(std::string_view path) const {
    if (const auto whole = byName_.find(Key{-1, path}); whole != byName_.end()) return *whole;
    const auto split = splitPath(path);
    if (!split) return std::nullopt;
    const auto parent = findParent(split->first);
    if (!parent) return std::nullopt;
    const auto named = byName_.find(Key{*parent, split->second});
    if (named == byName_.end()) return std::nullopt;
    return *named;
}

std::optional<std::string> WatchTable::pathOf(int wd) const {
    std::vector<const Node*> chain;
    for (int at = wd; at != -1;) {
        const auto found = nodes_.find(at);
        if (found == nodes_.end()) return std::nullopt;
        chain.push_back(&found->second);
        at = found->second.parent;
    }
    std::string path = chain.back()->name;
    // Joins from the root down. A root "/" already ends in a slash, so "/" and "home" give
    // "/home".
    for (size_t k = chain.size() - 1; k-- > 0;) {
        if (path.empty() || path.back() != '/') path += '/';
        path += chain[k]->name;
    }
    return path;
}

std::optional<int> WatchTable::findParent(std::string_view folder) const {
    if (lastParent_ && lastParent_->first == folder) return lastParent_->second;
    const auto found = find(folder);
    // A failed lookup is kept too, which is why add must drop it when that folder or one above it
    // arrives.
    lastParent_.emplace(folder, found);
    return found;
}

void WatchTable::add(int wd, std::string_view path) {
    // Only a path at or above the kept folder can change how that folder is found.
    if (lastParent_ && (lastParent_->first == path || isBelow(lastParent_->first, path))) lastParent_.reset();
    // The node has to exist first, since place reads it through nodes_.at.
    nodes_.try_emplace(wd);
    place(wd, path, true);
}

bool WatchTable::isWithin(int wd, int ancestor) const {
    for (int at = wd; at != -1; at = nodes_.at(at).parent)
        if (at == ancestor) return true;
    return false;
}

// Expects a node that is new or just detached, in no child list and not in byName_.
void WatchTable::place(int wd, std::string_view path, bool newest) {
    Node& node = nodes_.at(wd);
    const auto split = splitPath(path);
    const auto parent = split ? findParent(split->first) : std::nullopt;
    // A parent inside the node's own subtree would close a loop that pathOf could never climb out
    // of; such a node becomes a root instead.
    if (parent && !isWithin(*parent, wd)) {
        Node& holder = nodes_.at(*parent);
        node.parent = *parent;
        node.name = split->second;
        node.nextSibling = holder.firstChild;
        holder.firstChild = wd;
    } else {
        node.parent = -1;
        node.name = path;
        node.nextSibling = -1;
        floating_.insert(wd);
    }
    // The set refuses a second equal key, so the newest descriptor must first push the old one
    // out. An older one returns here and stays reachable by descriptor only.
    if (const auto same = byName_.find(keyOf(wd)); same != byName_.end()) {
        if (!newest) return;
        byName_.erase(same);
    }
    byName_.insert(wd);
}

bool WatchTable::detach(int wd) {
    Node& node = nodes_.at(wd);
    // The lookup may hold another descriptor of the same path, which must stay.
    const auto held = byName_.find(keyOf(wd));
    const bool newest = held != byName_.end() && *held == wd;
    if (newest) byName_.erase(held);
    if (node.parent == -1) {
        floating_.erase(wd);
        return newest;
    }
    Node& holder = nodes_.at(node.parent);
    if (holder.firstChild == wd) {
        holder.firstChild = node.nextSibling;
    } else {
        // Siblings are linked one way, so the one before this node has to be searched for.
        for (int at = holder.firstChild; at != -1; at = nodes_.at(at).nextSibling) {
            Node& sibling = nodes_.at(at);
            if (sibling.nextSibling == wd) {
                sibling.nextSibling = node.nextSibling;
                break;
            }
        }
    }
    node.parent = -1;
    node.nextSibling = -1;
    return newest;
}

bool WatchTable::erase(int wd) {
    if (!nodes_.count(wd)) return false;
    lastParent_.reset();
    // Each child is placed again by its path, told while this folder still holds it.
    std::vector<std::pair<int, std::string>> children;
    for (int at = nodes_.at(wd).firstChild; at != -1; at = nodes_.at(at).nextSibling)
        children.emplace_back(at, *pathOf(at));
    // Detached first, so that the children's lookups cannot find this folder again. They become
    // roots, or go under a newer descriptor of the same path.
    detach(wd);
    for (const auto& [child, path] : children) place(child, path, detach(child));
    // Erased last, as detaching each child reads this node.
    nodes_.erase(wd);
    lastParent_.reset();
    return true;
}

// Walks all roots, since no parent link ties them to the folder.
std::vector<int> WatchTable::floatingBelow(std::string_view folder) const {
    std::vector<int> below;
    for (const int wd : floating_)
        if (isBelow(nodes_.at(wd).name, folder)) below.push_back(wd);
    return below;
}

std::vector<int> WatchTable::idsBelow(std::string_view folder) const {
    // Roots below the folder are gathered apart from its own subtree; isBelow leaves out the
    // folder itself, so none is counted twice.
    std::vector<int> tops = floatingBelow(folder);
    if (const auto top = find(folder)) tops.push_back(*top);
    std::vector<int> below;
    for (const int top : tops) {
        for (std::vector<int> stack{top}; !stack.empty();) {
            const int wd = stack.back();
            stack.pop_back();
            below.push_back(wd);
            for (int at = nodes_.at(wd).firstChild; at != -1; at = nodes_.at(at).nextSibling) stack.push_back(at);
        }
    }
    return below;
}

std::vector<int> WatchTable::removeBelow(std::string_view folder) {
    const std::optional<int> top = find(folder);
    std::vector<int> gone = idsBelow(folder);
    // The others leave with their parents.
    for (const int wd : gone)
        if (wd == top || nodes_.at(wd).parent == -1) detach(wd);
    // All names leave the set before any node is erased: hashing and comparing still read the
    // nodes.
    for (const int wd : gone) {
        if (const auto held = byName_.find(keyOf(wd)); held != byName_.end() && *held == wd) byName_.erase(held);
    }
    for (const int wd : gone) nodes_.erase(wd);
    lastParent_.reset();
    return gone;
}

void WatchTable::rename(std::string_view from, std::string_view to) {
    lastParent_.reset();
    std::vector<int> moved;
    if (const auto top = find(from)) moved.push_back(*top);
    for (const int wd : floatingBelow(from)) moved.push_back(wd);
    std::vector<std::string> paths;
    // Paths are told before anything is detached. From "/a" to "/b", a root "/a/x/y" keeps "/x/y"
    // and becomes "/b/x/y"; the folder itself keeps an empty rest.
    for (const int wd : moved) paths.push_back(std::string(to) + pathOf(wd)->substr(from.size()));
    // The renamed folder goes first, so a former root directly inside it can now become its child.
    for (size_t k = 0; k < moved.size(); ++k) place(moved[k], paths[k], detach(moved[k]));
    lastParent_.reset();
}

size_t WatchTable::nameBytes() const {
    size_t bytes = 0;
    for (const auto& [wd, node] : nodes_) bytes += node.name.size();
    return bytes;
}

}  // namespace zarvo
