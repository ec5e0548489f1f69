/*
 * Finds socket inodes by reading /proc text files relative to the directory descriptor proc. Each
 * file is read whole, then scanned line by line with ForEachLine for entries of the form
 * "socket:[N]". The inodes found are collected, then sorted and deduplicated. A file that cannot
 * be opened reads as empty and adds no inodes.
 */
#include "DescriptorlessHolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "UniqueFd.h"

namespace platform::linuxos {

namespace {

// The whole text of a /proc file, which may be long; empty when unreadable.
std::string ReadWhole(int proc, const std::string& path)
{
    std::string text;
    // The path is relative to proc, for example "100/maps".
    const UniqueFd file(::openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return text;
    char chunk[16 * 1024];
    // The loop stops at end of file (0) or on an error (-1); text read before an error is kept.
    for (ssize_t length; (length = ::read(file.get(), chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(length));
    return text;
}

// The inode of a path that reads "socket:[inode]".
std::optional<std::uint32_t> SocketInodeOf(std::string_view path)
{
    constexpr std::string_view prefix = "socket:[";
    // Example: "socket:[4242]" is cut to "4242", which parses to 4242.
    if (!path.starts_with(prefix) || !path.ends_with(']'))
        return std::nullopt;
    path = path.substr(prefix.size(), path.size() - prefix.size() - 1);
    std::uint32_t inode = 0;
    const auto parsed = std::from_chars(path.data(), path.data() + path.size(), inode);
    // Trailing characters, an empty number and values that do not fit in 32 bits are all rejected.
    if (parsed.ec != std::errc() || parsed.ptr != path.data() + path.size())
        return std::nullopt;
    return inode;
}

// Calls visit(line) for every line of text.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        // If there is no newline, find returns npos and min turns it into the rest of the text, so
        // a last line without '\n' is still visited.
        const auto end = std::min(text.find('\n'), text.size());
        if (!visit(text.substr(0, end)))
            return;
        // Drops the line and its newline. min keeps the prefix within the text when no newline
        // followed.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

void AddIfSocket(std::optional<std::uint32_t> inode, std::vector<std::uint32_t>& found)
{
    // Inode 0 is never added.
    if (inode && *inode != 0)
        found.push_back(*inode);
}

std::vector<std::uint32_t> SortedUnique(std::vector<std::uint32_t> inodes)
{
    std::ranges::sort(inodes);
    // unique removes only adjacent duplicates, which is why the sort must come first.
    inodes.erase(std::ranges::unique(inodes).begin(), inodes.end());
    return inodes;
}

}  // namespace

std::vector<std::uint32_t> RingFilesOf(int proc, DWORD pid, std::span<const RingDescriptor> rings)
{
    std::vector<std::uint32_t> found;
    // "UserFiles:\tN" is followed by one line "  SLOT: path" per registered file.
    for (const RingDescriptor& ring : rings) {
        // For example, pid 100, tid 101 and fd 7 give "100/task/101/fdinfo/7".
        const std::string text = ReadWhole(
            proc, std::to_string(pid) + "/task/" + std::to_string(ring.tid) + "/fdinfo/" + std::to_string(ring.fd));
        bool inFiles = false;
        ForEachLine(text, [&](std::string_view line) {
            if (!inFiles) {
                // The header line itself is not an entry; only the lines after it are parsed.
                inFiles = line.starts_with("UserFiles:");
                return true;
            }
            // A line of only spaces becomes empty and ends the list.
            line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
            const auto colon = line.find(": ");
            // The first line that does not start with a slot number, such as another "Name:"
            // header, ends the scan of this ring.
            if (line.empty() || line.front() < '0' || line.front() > '9' || colon == std::string_view::npos)
                return false;  // the list has ended
            // Example: "0: socket:[4242]" has its colon at 1, and the text from 3 on parses to
            // 4242. A registered file that is not a socket parses to nothing and is skipped.
            AddIfSocket(SocketInodeOf(line.substr(colon + 2)), found);
            return true;
        });
    }
    return SortedUnique(std::move(found));
}

std::vector<std::uint32_t> MappedSocketsOf(int proc, DWORD pid)
{
    std::vector<std::uint32_t> found;
    // "start-end perms offset device inode   path"
    ForEachLine(ReadWhole(proc, std::to_string(pid) + "/maps"), [&](std::string_view line) {
        // The path is the last column, so rfind finds it; +1 skips the space in front of it.
        if (const auto path = line.rfind(" socket:["); path != std::string_view::npos)
            AddIfSocket(SocketInodeOf(line.substr(path + 1)), found);
        return true;
    });
    return SortedUnique(std::move(found));
}

}  // namespace platform::linuxos
