// A symbolic link planted by another user in a shared folder, as a writer must not follow it:
// the test, running as root, makes a sticky, world-writable folder and plants the link in it
// from a child process that has become the user nobody.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testdb {

// Makes folder/shared (sticky, world-writable; folder is made readable to all) and plants the
// link shared/name -> target in it as the user nobody. Empty when planted, else why not (a test
// that cannot change user is skipped with this reason).
inline std::string plant_link_as_another_user(const std::filesystem::path& folder,
                                              const std::string& name,
                                              const std::filesystem::path& target) {
  if (::geteuid() != 0) return "planting a link as another user needs root to change user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return "no user nobody to plant the link as";
  const std::filesystem::path shared = folder / "shared";
  std::filesystem::create_directory(shared);
  if (::chmod(folder.c_str(), 0755) != 0 || ::chmod(shared.c_str(), 01777) != 0) {
    return "the shared folder cannot be made";
  }
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child == -1) return "cannot fork";
  if (child == 0) {
    const bool planted = ::setgid(gid) == 0 && ::setuid(uid) == 0 &&
                         ::symlink(target.c_str(), (shared / name).c_str()) == 0;
    _exit(planted ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the link could not be planted as nobody";
  }
  return {};
}

}  // namespace testdb
