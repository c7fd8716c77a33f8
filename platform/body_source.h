// A reply body read piece by piece with a bounded wait, so that its reader can look at its
// stop requests while the network is silent. The HTTP client's replies are one; tests feed
// the download loop from scripted sources instead.
//
//   BodyPiece piece = TRY(body.next_piece(150ms));
//   if (piece.kind == BodyPiece::data) write(piece.bytes);
#pragma once

#include <chrono>
#include <string_view>

#include "platform/expected.h"

namespace ulvara {

struct BodyPiece {
  enum Kind { data, nothing_yet, end };
  Kind kind = nothing_yet;
  std::string_view bytes;  // for `data`: valid until the next call
};

class BodySource {
 public:
  virtual ~BodySource() = default;
  // The next piece, or `nothing_yet` once `wait` has passed without one; a failure is the
  // client's error text.
  virtual Result<BodyPiece> next_piece(std::chrono::milliseconds wait) = 0;
};

}  // namespace ulvara
