// The answer channel of one call, used at most once. A call that is dropped unanswered (its
// task never ran, or ended without answering) is rejected rather than left waiting.
#pragma once

#include <string>
#include <utility>

#include "shell/command_call.h"

namespace ulvara {

class AnswerOnce {
 public:
  AnswerOnce(std::string command, AnswerChannel channel)
      : command_(std::move(command)), channel_(std::move(channel)) {}
  AnswerOnce(AnswerOnce&& other) noexcept
      : command_(std::move(other.command_)), channel_(std::exchange(other.channel_, nullptr)) {}
  AnswerOnce& operator=(AnswerOnce&&) = delete;
  ~AnswerOnce() {
    if (channel_) (*this)(std::unexpected("The command " + command_ + " ended without an answer."));
  }

  void operator()(CommandAnswer answer) {
    AnswerChannel channel = std::exchange(channel_, nullptr);
    if (channel) channel(std::move(answer));
  }

 private:
  std::string command_;
  AnswerChannel channel_;
};

}  // namespace ulvara
