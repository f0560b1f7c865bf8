#include "platform/process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/os_error.hpp"

extern char** environ;

namespace launcher::platform {
namespace {

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&value_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &value_; }

 private:
  posix_spawnattr_t value_;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&value_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&value_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &value_; }

 private:
  posix_spawn_file_actions_t value_;
};

// The child changes into its working folder before it runs the program, so a relative program
// path would be looked up from there; it is made absolute against the launcher's folder first.
Result<std::string> absolute_path(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::string folder(256, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return fail(last_os_error_text());
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  if (!folder.ends_with('/')) folder += '/';
  return folder + path;
}

// A failure here is left to the start, which then reports the system's reason.
void grant_owner_execute(const std::string& program) {
  struct stat info {};
  if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR)) {
    return;
  }
  chmod(program.c_str(), (info.st_mode & 07777) | S_IXUSR);
}

int reap(pid_t id, int options, int& status) {
  pid_t ended;
  do {
    ended = waitpid(id, &status, options);
  } while (ended < 0 && errno == EINTR);
  return ended < 0 ? errno : (ended == 0 ? -1 : 0);
}

}  // namespace

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

StartedProcess::~StartedProcess() { release(); }

long StartedProcess::process_id() const { return static_cast<long>(handle_); }

void StartedProcess::release() {
  if (handle_ == kNone) return;
  const auto id = static_cast<pid_t>(handle_);
  handle_ = kNone;
  int status = 0;
  if (reap(id, WNOHANG, status) != -1) return;
  // Still running: someone has to collect its end so it does not linger as a zombie.
  try {
    std::thread([id] {
      int ignored = 0;
      reap(id, 0, ignored);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the ended program stays a zombie until the launcher itself ends.
  }
}

Result<int> StartedProcess::wait() {
  if (handle_ == kNone) return fail(os_error_text(ECHILD));
  int status = 0;
  const int error = reap(static_cast<pid_t>(handle_), 0, status);
  if (error != 0) return fail(os_error_text(error));
  handle_ = kNone;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

Result<StartedProcess> start_process(const ProcessLaunch& launch) {
  // The system's argument list ends each text at a NUL: refused rather than passed cut short.
  for (const std::string& argument : launch.arguments) {
    if (argument.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  }
  auto program = absolute_path(launch.program);
  if (!program) return std::unexpected(program.error());
  grant_owner_execute(*program);

  SpawnAttributes attributes;
  // A session of its own: no controlling terminal, no hang-up or signal of the launcher's group.
  // Signal mask and handlers are the program's own business, not inherited from the launcher.
  posix_spawnattr_setflags(attributes.get(),
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(attributes.get(), &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(attributes.get(), &signals);

  SpawnFileActions actions;
  posix_spawn_file_actions_addchdir_np(actions.get(), launch.working_folder.c_str());
  // Standard streams only: the launcher's own files and connections stay the launcher's.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  std::vector<char*> argv;
  argv.reserve(launch.arguments.size() + 2);
  argv.push_back(program->data());
  for (const std::string& argument : launch.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  pid_t id = 0;
  // posix_spawn reports a failed exec (or chdir) of the child as its own result.
  const int error =
      posix_spawn(&id, program->c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (error != 0) return fail(os_error_text(error));
  return StartedProcess(id);
}

}  // namespace launcher::platform
