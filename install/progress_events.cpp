/*
 * Reports download progress to the page as an event with a small JSON object, and treats a report
 * that cannot be sent as no reason to fail the download.
 */
#include "install/progress_events.h"

#include "records/json_writer.h"

namespace ulvara {

std::string download_progress_json(std::string_view slug, std::string_view status, uint64_t downloaded, uint64_t total) {
  JsonWriter writer(JsonWriter::compact);
  writer.begin_object();
  writer.key("downloaded");
  writer.unsigned_integer(downloaded);
  writer.member("slug", slug);
  writer.member("status", status);
  writer.key("total");
  writer.unsigned_integer(total);
  writer.end_object();
  return writer.take();
}

void send_download_progress(const AppHandle& app, std::string_view slug, std::string_view status,
                            uint64_t downloaded, uint64_t total) {
  try {
    // The JSON is built inside the try as well, so an exception while building it is swallowed
    // too.
    app.events->emit(kDownloadProgressEvent, download_progress_json(slug, status, downloaded, total));
  } catch (...) {
    // The page may be gone; the download goes on without its report.
  }
}

}  // namespace ulvara
