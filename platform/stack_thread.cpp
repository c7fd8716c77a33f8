/*
 * Hands a job to a pthread through a struct on the caller's stack and blocks until the thread
 * ends.
 */
#include "platform/stack_thread.h"

#include <pthread.h>

#include <string>

#include <fmt/format.h>

#include "platform/system_error.h"

namespace ulvara {

namespace {
struct ThreadJob {
  std::string name;
  std::function<void()> job;
};

void* run_job(void* argument) {
  auto* job = static_cast<ThreadJob*>(argument);
  // Linux refuses names over 15 bytes, so a longer one is cut rather than lost.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  job->job();
  return nullptr;
}
}  // namespace

Status run_on_stack_thread(size_t stack_bytes, std::string_view name, std::function<void()> job) {
  ThreadJob thread_job{std::string(name), std::move(job)};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, &run_job, &thread_job);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(fmt::format("unable to create thread with {}MiB stack: {}", stack_bytes >> 20, io_error_text(error)));
  // The new thread uses thread_job, which lives in this frame, so returning before the join would
  // leave it dangling.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace ulvara
