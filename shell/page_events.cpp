/*
 * Decides under one mutex whether an event may reach the page, and builds the JSON text sent with
 * it.
 */
#include "shell/page_events.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ulvara {

void PageEventGate::page_loading() {
  std::lock_guard lock(mutex_);
  ready_ = false;
  // Without this, a new page would receive events the previous one had asked for as soon as it
  // became ready.
  listened_.clear();
}

void PageEventGate::page_ready() {
  std::lock_guard lock(mutex_);
  ready_ = true;
}

void PageEventGate::listen(std::string_view event) {
  std::lock_guard lock(mutex_);
  listened_.emplace(event);
}

bool PageEventGate::forwards(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return ready_ && listened_.contains(event);
}

Result<std::string> app_event_detail(std::string_view event, std::string_view payload_json) {
  // With exceptions off, bad JSON gives a discarded value, tested below.
  nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return fail(fmt::format("The payload of the event {} is not JSON.", event));
  return nlohmann::json{{"event", event}, {"payload", std::move(payload)}}.dump();
}

std::string updater_progress_detail(std::string_view event, std::string_view data_json) {
  nlohmann::json detail{{"event", event}};
  // Empty data leaves the key out, as for "Finished".
  if (!data_json.empty()) detail["data"] = nlohmann::json::parse(data_json, nullptr, false);
  return detail.dump();
}

}  // namespace ulvara
