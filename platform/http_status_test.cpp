/*
 * Runs a table of codes through http_status_text: five with a standard phrase, and 299 and 599
 * without one, which must keep their number in front of the placeholder text.
 */
#include "platform/http_status.h"

#include <gtest/gtest.h>

#include <utility>

namespace ulvara {
namespace {

TEST(HttpStatusText, StandardPhrasesAndTheUnknownOnes) {
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},
      {206, "206 Partial Content"},
      {401, "401 Unauthorized"},
      {416, "416 Range Not Satisfiable"},
      {500, "500 Internal Server Error"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
}

}  // namespace
}  // namespace ulvara
