// Test tool, preloaded (LD_PRELOAD) into launcher-cli: pthread_create starts the first
// REFUSE_THREADS_AFTER threads and refuses every later one with EAGAIN, as a system that has run
// out of threads does.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

long allowed_from_environment() {
  const char* text = std::getenv("REFUSE_THREADS_AFTER");
  return text != nullptr ? std::strtol(text, nullptr, 10) : 1L << 30;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  static std::atomic<long> left = allowed_from_environment();
  if (left.fetch_sub(1) <= 0) return EAGAIN;
  return real(thread, attributes, start, argument);
}
