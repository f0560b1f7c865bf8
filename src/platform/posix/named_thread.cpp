/*
 * Runs a job on a new thread with a chosen name and stack size, and blocks the caller until it
 * ends.
 */
#include "platform/named_thread.hpp"

#include <pthread.h>

#include "core/os_error.hpp"

namespace launcher::platform {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> job;
};

void* run_thread(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  // Linux limits thread names to 15 characters.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->job();
  return nullptr;
}

}  // namespace

Status run_on_named_thread(const std::string& name, std::size_t stack_size,
                           std::function<void()> job) {
  // Lives on the caller's stack and is lent to the thread by pointer; the join below keeps it
  // alive until the job is done.
  ThreadStart start{name, std::move(job)};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // pthread calls return their error instead of setting errno; a refused stack size skips the
  // creation.
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, run_thread, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(os_error_text(error));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace launcher::platform
