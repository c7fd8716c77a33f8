// A reply body played from a script, for the receiving loop without a network: each step is
// a piece of data, a wait that brings nothing, the end, or a failure; `before` runs just
// before its step is handed out (to set a pause request, move a clock…).
//
//   ScriptedBody body({ScriptedBody::data(bytes), ScriptedBody::end()});
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/body_source.h"

namespace ulvara::testing {

class ScriptedBody final : public BodySource {
 public:
  struct Step {
    enum Kind { data, nothing, end, failure } kind;
    std::string bytes;  // data, or the failure's text
    std::function<void()> before;
  };
  static Step data(std::string bytes, std::function<void()> before = {}) { return {Step::data, std::move(bytes), std::move(before)}; }
  static Step nothing(std::function<void()> before = {}) { return {Step::nothing, {}, std::move(before)}; }
  static Step end() { return {Step::end, {}, {}}; }
  static Step failure(std::string text) { return {Step::failure, std::move(text), {}}; }

  explicit ScriptedBody(std::vector<Step> steps) : steps_(std::move(steps)) {}

  Result<BodyPiece> next_piece(std::chrono::milliseconds) override {
    ++calls_;
    if (next_ >= steps_.size()) return BodyPiece{BodyPiece::end, {}};
    Step& step = steps_[next_++];
    if (step.before) step.before();
    switch (step.kind) {
      case Step::data: return BodyPiece{BodyPiece::data, step.bytes};
      case Step::nothing: return BodyPiece{BodyPiece::nothing_yet, {}};
      case Step::end: return BodyPiece{BodyPiece::end, {}};
      case Step::failure: return fail(step.bytes);
    }
    return BodyPiece{BodyPiece::end, {}};
  }
  size_t steps_taken() const { return next_; }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  size_t calls_ = 0;
};

}  // namespace ulvara::testing
