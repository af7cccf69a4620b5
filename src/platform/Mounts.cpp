/*
 * Turns the text of /proc/self/mountinfo into a table of mount points and sorts their file systems
 * into virtual, remote and the rest. current() fetches the text and hands it to parse(), which
 * splits each line into fields, undoes the escapes and skips lines it cannot use. isVirtual() and
 * isRemote() look up the type by exact name, and unwalked() combines them with the parent ids to
 * pick the paths whose topmost mount is of either kind. Nothing is cached: each current() reads
 * the table afresh.
 */
#include "platform/Mounts.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/RegularFile.h"

namespace zarvo::Mounts {

namespace {

// mountinfo writes space, tab, newline and backslash inside a field as a backslash and three octal
// digits.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // The first digit stops at 3 so that the value fits a byte (\377 is 255). "\040" gives
            // 0 * 64 + 4 * 8 + 0 = 32, a space; anything else after a backslash is kept as it
            // stands.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t end = line.find(' ', start);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > start) fields.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    return fields;
}

// Compares whole entries, so "ro" is not found in "errors=remount-ro".
bool hasOption(std::string_view options, std::string_view wanted) {
    size_t start = 0;
    while (start <= options.size()) {
        const size_t comma = options.find(',', start);
        const size_t stop = comma == std::string_view::npos ? options.size() : comma;
        if (options.substr(start, stop - start) == wanted) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view fsType) {
    for (std::string_view name : names)
        if (name == fsType) return true;
    return false;
}

}  // namespace

std::vector<MountPoint> parse(std::string_view mountinfo) {
    std::vector<MountPoint> table;
    size_t start = 0;
    while (start < mountinfo.size()) {
        size_t end = mountinfo.find('\n', start);
        if (end == std::string_view::npos) end = mountinfo.size();
        const auto fields = splitFields(mountinfo.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        if (fields.size() < 7) continue;
        // The optional fields vary in number, from none upwards, so the "-" is searched for. In
        // "29 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" it is field 7, which puts the type at 8
        // and the source at 9.
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        if (separator + 1 >= fields.size()) continue;
        MountPoint mount;
        std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), mount.id);
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), mount.parentId);
        mount.path = unescape(fields[4]);
        mount.readOnly = hasOption(fields[5], "ro");
        mount.fsType = unescape(fields[separator + 1]);
        if (separator + 2 < fields.size()) mount.source = unescape(fields[separator + 2]);
        if (mount.path.empty() || mount.path[0] != '/') continue;
        table.push_back(std::move(mount));
    }
    return table;
}

std::vector<MountPoint> current() {
    const auto text = readRegularFile("/proc/self/mountinfo", 64u << 20);
    // /proc files report size 0; read them by streaming instead.
    if (text && !text->empty()) return parse(*text);
    std::string streamed;
    if (FILE* file = std::fopen("/proc/self/mountinfo", "re")) {
        std::array<char, 65536> buffer;
        size_t got;
        // The size is tested before each append, so the text can pass 64 MiB by less than one
        // buffer.
        while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0 && streamed.size() < (64u << 20))
            streamed.append(buffer.data(), got);
        std::fclose(file);
    }
    return parse(streamed);
}

bool isVirtual(std::string_view fsType) {
    // The array size must match the names: a spare slot would be an empty name, which matches an
    // empty type. tmpfs is not listed, so it counts as an ordinary file system.
    static constexpr std::array<std::string_view, 26> names = {
        "proc",      "sysfs",       "cgroup",      "cgroup2",  "devpts",    "devtmpfs",   "tracefs",
        "debugfs",   "securityfs",  "pstore",      "bpf",      "configfs",  "fusectl",    "mqueue",
        "hugetlbfs", "autofs",      "binfmt_misc", "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs",
        "nfsd",      "fuse.portal", "usbfs",       "spufs",    "smackfs"};
    return listed(names, fsType);
}

bool isRemote(std::string_view fsType) {
    static constexpr std::array<std::string_view, 23> names = {
        "nfs",         "nfs4",        "cifs",          "smb3",        "smbfs",          "ncpfs",
        "afs",         "coda",        "ceph",          "glusterfs",   "lustre",         "9p",
        "davfs",       "fuse.sshfs",  "sshfs",         "fuse.rclone", "fuse.s3fs",      "fuse.glusterfs",
        "fuse.davfs2", "fuse.cephfs", "fuse.smbnetfs", "orangefs",    "fuse.gvfsd-fuse"};
    return listed(names, fsType);
}

std::set<std::string> unwalked(const std::vector<MountPoint>& table) {
    std::set<std::pair<int, std::string>> covered;  // (mount id, path) of mounts with another on top
    // A mount stacked on another at the same path has the lower one as its parent. With autofs as
    // mount 40 on /data and ext4 as mount 52 with parent 40 on /data, the pair (40, "/data") is
    // covered, so only the ext4 mount is judged and /data stays out of the result.
    for (const MountPoint& mount : table) covered.emplace(mount.parentId, mount.path);
    std::set<std::string> paths;
    for (const MountPoint& mount : table) {
        if (mount.path == "/" || covered.count({mount.id, mount.path})) continue;
        if (isVirtual(mount.fsType) || isRemote(mount.fsType)) paths.insert(mount.path);
    }
    return paths;
}

}  // namespace zarvo::Mounts
