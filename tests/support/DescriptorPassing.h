#pragma once
// Passing a descriptor to another process over a local socket (SCM_RIGHTS).

#include <sys/socket.h>

#include <cstring>

namespace sockettest {

// A message of one byte with room for one descriptor.
struct DescriptorMessage {
    char byte = 'f';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};

    DescriptorMessage()
    {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;  // points into itself
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

inline bool SendDescriptor(int channel, int fd)
{
    DescriptorMessage message;
    cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(channel, &message.header, 0) == 1;
}

// The descriptor received, now this process's own; -1 when none came.
inline int ReceiveDescriptor(int channel)
{
    DescriptorMessage message;
    if (::recvmsg(channel, &message.header, 0) != 1 || CMSG_FIRSTHDR(&message.header) == nullptr)
        return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message.header)), sizeof fd);
    return fd;
}

}  // namespace sockettest
