/*
 * Runs a callable on a thread with a chosen stack size, using pthreads because std::thread has no
 * setting for it. A ContextJob carries the body in and the context or failure text out. The caller
 * reads it only after the join, so it needs no lock.
 */
#include "platform/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

namespace brevant::platform {
namespace {

struct ContextJob {
  std::function<ShellContext()> body;
  std::optional<ShellContext> context;
  std::string failure;
};

void* run_context_job(void* argument) {
  auto& job = *static_cast<ContextJob*>(argument);
  ::pthread_setname_np(::pthread_self(), "gen-app-context");
  // An exception leaving a thread's start function would terminate the process before the reason
  // could be printed, so it is kept as text.
  try {
    job.context = job.body();
  } catch (const std::exception& error) {
    job.failure = error.what();
  } catch (...) {
    job.failure = "unknown exception";
  }
  return nullptr;
}

std::string cannot_start(int error) {
  return std::string("unable to create thread with 8MiB stack: ") + std::strerror(error);
}

}  // namespace

std::expected<ShellContext, std::string> create_context_on_thread(std::function<ShellContext()> body) {
  // The job sits on this function's stack; the thread may use it because the join comes before any
  // return that follows a successful start.
  ContextJob job{std::move(body), std::nullopt, {}};
  pthread_attr_t attributes;
  if (int error = ::pthread_attr_init(&attributes); error != 0) return std::unexpected(cannot_start(error));
  pthread_t thread;
  int error = ::pthread_attr_setstacksize(&attributes, context_thread_stack_size);
  // These calls return their error number instead of setting errno. A refused stack size skips the
  // creation and reaches the same message.
  if (error == 0) error = ::pthread_create(&thread, &attributes, run_context_job, &job);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(cannot_start(error));
  ::pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                 job.failure.c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace brevant::platform
