// The GTK 3 + WebKitGTK backend (in progress: building an application on it fails).
#include "core.hpp"

namespace webview {
namespace {

class UnavailableBackend final : public Backend {
 public:
  Result<void> build(const std::shared_ptr<AppCore>&) override {
    return std::unexpected(Error{"the gtk backend is not available yet"});
  }
  int run(const std::shared_ptr<AppCore>&) override { return 1; }
  [[nodiscard]] bool is_main_thread() const override { return false; }
  bool post(std::function<void()>) override { return false; }
  Result<void> create_window(const WindowConfig&) override { return std::unexpected(Error{"unavailable"}); }
  BackendWindow* window(std::string_view) override { return nullptr; }
  Result<std::optional<Monitor>> primary_monitor() override { return std::optional<Monitor>{}; }
  void deliver_page_event(const std::string&, ListenerId, const std::string&, const std::string&) override {}
  void deliver_answer(const std::string&, std::uint64_t, bool, const std::string&) override {}
  void request_exit(int) override {}
};

}  // namespace

std::shared_ptr<Backend> make_gtk_backend() { return std::make_shared<UnavailableBackend>(); }

}  // namespace webview
