#pragma once
// The privileged helper's interface on the system bus, shared by the helper
// (helper/) and its client (HelperClient.h).
//
//   ServedPorts() -> (aq tcp, aq udp)
//       The local ports it answers for: those of the applications' profiles.
//       Anyone may ask.
//   SocketHolders(s protocol, a(qu) sockets) -> a(uutaq)
//       protocol "tcp" or "udp"; each socket by its local port and inode.
//       For each asked socket that is a socket of that protocol on that port:
//       (inode, pid, identity, program path in UTF-16, empty when unknown),
//       one entry per holding process; a socket asked twice is answered
//       once. Authorised by ListAction, never interactively. A call asks at
//       most MaxSocketsPerCall sockets (512 KiB of pairs); a reply holds at
//       most MaxHoldersPerReply entries and MaxReplyBytes of them, or the
//       call gets LimitsExceeded.
//   EndProcess(u pid, t identity) -> ()
//       Ends the process if it still is the one the identity names, holds
//       a socket on a served port and is none of the system's own services,
//       and answers once it has ended. Authorised by EndAction first,
//       interactively when the caller allows it: an unauthorised caller gets
//       NotAuthorized whatever the pid names. A process that runs another
//       program than the one the person approved gets NotAHolder, as one
//       that let go of its port does. A process that has not ended within
//       two seconds of its signal gets Failed.
//
// Every account is held to a rate of calls, a listing counted by the
// sockets it asks, and to a number of questions waiting for polkit
// (LimitsExceeded beyond them). A message of more than 1 MiB is refused as
// malformed (InvalidArgs).

namespace platform::linuxos::helperbus {

inline constexpr const char* BusName = "com.zendra.qxport.Helper";
inline constexpr const char* ObjectPath = "/com/zendra/qxport/Helper";
inline constexpr const char* Interface = "com.zendra.qxport.Helper";

inline constexpr const char* ServedPortsMethod = "ServedPorts";
inline constexpr const char* SocketHoldersMethod = "SocketHolders";
inline constexpr const char* EndProcessMethod = "EndProcess";

inline constexpr const char* ListAction = "com.zendra.qxport.list-holders";
inline constexpr const char* EndAction = "com.zendra.qxport.end-process";

// Errors of its own; malformed calls get org.freedesktop.DBus.Error.InvalidArgs.
inline constexpr const char* PortNotServedError = "com.zendra.qxport.Helper.Error.PortNotServed";
inline constexpr const char* NotAuthorizedError = "com.zendra.qxport.Helper.Error.NotAuthorized";
inline constexpr const char* NoSuchProcessError = "com.zendra.qxport.Helper.Error.NoSuchProcess";
inline constexpr const char* NotAHolderError = "com.zendra.qxport.Helper.Error.NotAHolder";
inline constexpr const char* RefusedError = "com.zendra.qxport.Helper.Error.Refused";

// How many sockets one SocketHolders call may ask about.
inline constexpr unsigned MaxSocketsPerCall = 65536;
// How many entries one SocketHolders reply may carry, and how many bytes
// (each entry counted as 24 bytes and its path).
inline constexpr unsigned MaxHoldersPerReply = 65536;
inline constexpr unsigned MaxReplyBytes = 4u << 20;

}  // namespace platform::linuxos::helperbus
