// Folders opened with the rights of the person a root-run program works for.
#include "output/folder_as_requester.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fennick::output {

namespace {

// The folders of the path from the outermost down: "/a", "/a/b", "/a/b/c".
std::vector<std::string> steps_of(const std::string& path) {
  std::vector<std::string> steps;
  // Each step ends where a "/" or the path's end follows a non-slash, so doubled or trailing
  // slashes add no step: "/a//b/" gives "/a" and "/a//b", and a relative "a/b" gives "a" and
  // "a/b".
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      if (path[at - 1] != '/') steps.push_back(path.substr(0, at));
    }
  }
  return steps;
}

// Makes the missing folders and opens the last; the descriptor, or -errno. In the child
// process it runs between fork and _exit, so it makes only system calls on strings prepared
// before.
int make_and_open(const std::string& path, const std::vector<std::string>& steps, bool make_missing,
                  bool check_write) {
  if (make_missing) {
    for (const std::string& step : steps) {
      // A step that already exists, whatever it is, is passed over; only the open below decides
      // whether the path leads to a folder.
      if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
    }
  }
  // Links along the path are followed here, with the rights of whoever runs this; O_DIRECTORY
  // makes anything but a folder fail with ENOTDIR.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -errno;
  // With flags 0 the check uses the real user and groups, which in the child are already the
  // person's; "." tests the opened folder itself, not the name.
  if (check_write && ::faccessat(fd, ".", W_OK | X_OK, 0) != 0) {
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

// Sends the result: a descriptor (as SCM_RIGHTS) or the errno.
void send_result(int socket, int result) {
  // The errno always travels as the payload; the receiver uses it only when no descriptor came
  // with it.
  int error = result < 0 ? -result : 0;
  iovec data{&error, sizeof error};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (result >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &result, sizeof(int));
  }
  // MSG_NOSIGNAL keeps a vanished parent from killing the child with SIGPIPE.
  while (::sendmsg(socket, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

OpenedFolder receive_result(int socket) {
  int error = 0;
  iovec data{&error, sizeof error};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = -1;
  do {
    // MSG_CMSG_CLOEXEC gives the received descriptor close-on-exec, as the in-process open does.
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  // A child that ends without sending, or a short message, gives EIO.
  if (got != static_cast<ssize_t>(sizeof error)) return {-1, EIO};
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int))) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
      return {fd, 0};
    }
  }
  // No descriptor but error 0 still yields EIO, so a result never has fd -1 with error 0.
  return {-1, error != 0 ? error : EIO};
}

}  // namespace

OpenedFolder open_folder_as(const std::string& path, bool make_missing,
                            const std::optional<Requester>& requester) {
  if (path.empty()) return {-1, ENOENT};
  const std::vector<std::string> steps = steps_of(path);
  // Without a requester the folder is opened in this process and no write check is made.
  if (!requester) {
    const int result = make_and_open(path, steps, make_missing, false);
    return result < 0 ? OpenedFolder{-1, -result} : OpenedFolder{result, 0};
  }
  // The person's groups, looked up before the child is made (lookups are not safe there).
  std::vector<gid_t> groups(64);
  const passwd* pw = ::getpwuid(requester->uid);
  int count = static_cast<int>(groups.size());
  // Sixty-four groups are tried first; when the list is longer, getgrouplist fails and sets count
  // to the number needed, e.g. 70, and one retry with that size follows.
  if (pw == nullptr || ::getgrouplist(pw->pw_name, requester->gid, groups.data(), &count) < 0) {
    if (pw != nullptr && count > static_cast<int>(groups.size()) && count <= 65536) {
      groups.resize(static_cast<std::size_t>(count));
      if (::getgrouplist(pw->pw_name, requester->gid, groups.data(), &count) < 0) count = 0;
    } else {
      count = 0;
    }
  }
  // Any failed lookup leaves only the person's primary group.
  if (count <= 0) {
    groups.assign(1, requester->gid);
    count = 1;
  }
  groups.resize(static_cast<std::size_t>(count));

  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return {-1, errno};
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(sockets[0]);
    ::close(sockets[1]);
    return {-1, error};
  }
  // Groups and group are changed before the user, since once the user is no longer root neither
  // can be changed; the effective ids are then checked, and any mismatch sends EPERM instead of
  // opening.
  if (child == 0) {
    ::close(sockets[0]);
    int result = -EPERM;
    if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(requester->gid) == 0 &&
        ::setuid(requester->uid) == 0 && ::geteuid() == requester->uid &&
        ::getegid() == requester->gid) {
      result = make_and_open(path, steps, make_missing, true);
    }
    // _exit skips the exit handlers and buffered output copied from the parent.
    send_result(sockets[1], result);
    ::_exit(0);
  }
  ::close(sockets[1]);
  // The parent closed its copy of the child's end first, so the read sees end of stream if the
  // child sends nothing.
  const OpenedFolder opened = receive_result(sockets[0]);
  ::close(sockets[0]);
  int status = 0;
  // Reaps the child so it does not remain as a zombie; its status is not used.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return opened;
}

}  // namespace fennick::output
