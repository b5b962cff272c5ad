// update_check and update_install.
#include <utility>

#include <nlohmann/json.hpp>

#include "app_updater/check.hpp"
#include "app_updater/commands.hpp"
#include "app_updater/offer.hpp"
#include "app_updater/update_state.hpp"

namespace app_updater {

std::string serialize_update_check_result(const UpdateCheckResult& result) {
  // Ordered: "currentVersion" comes before "failure".
  nlohmann::ordered_json json;
  json["currentVersion"] = result.current_version;
  if (result.failure) json["failure"] = *result.failure;
  // An error text from a component may carry bytes that are not UTF-8.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void update_check_with(const webview::AppHandle& app, CheckFn check, CommandDone answer) {
  if (auto opened = update_window_open(app); !opened) return answer(opened);
  (void)app.emit(kUpdateCheckStartedEvent, "null");

  run_check(app, std::move(check), [app, answer = std::move(answer)](const CheckOutcome& checked) {
    UpdateCheckResult result;
    if (!checked) result.failure = checked.error().message;
    // The pages get the renewed offer before the outcome of the check; a put-off offer
    // comes back with it.
    renew_offer(app);
    result.current_version = app.package_info().version;
    (void)app.emit(kUpdateCheckFinishedEvent, serialize_update_check_result(result));
    answer({});
  });
}

void update_check(const webview::AppHandle& app, CommandDone answer) {
  update_check_with(app, [](const webview::AppHandle& a) { return check_and_download(a); }, std::move(answer));
}

CommandResult update_install(const webview::AppHandle& app) {
  std::optional<PendingUpdate> taken = take_pending_update(app);
  // Whichever of this command and the install at exit takes the update first installs
  // it; the other finds the slot empty.
  if (!taken) return std::unexpected(std::string(kNothingToInstall));

  auto installed = updater::install(app, taken->update, taken->bytes);
  taken.reset();
  if (!installed) return std::unexpected(installed.error().message);
  app.restart();
  return {};
}

}  // namespace app_updater
