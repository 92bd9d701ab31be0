// The shell's one piece of shared state: the interface's unsaved-changes flag and the backend's
// process id, each behind its own mutex (no accessor holds both).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vorn::shell {

class AppState {
 public:
  bool HasUnsavedChanges() const {
    std::lock_guard lock(flag_mu_);
    return has_unsaved_changes_;
  }
  void SetUnsavedChanges(bool value) {
    std::lock_guard lock(flag_mu_);
    has_unsaved_changes_ = value;
  }

  std::optional<uint32_t> ServicePid() const {
    std::lock_guard lock(pid_mu_);
    return service_pid_;
  }
  void SetServicePid(std::optional<uint32_t> pid) {
    std::lock_guard lock(pid_mu_);
    service_pid_ = pid;
  }

  // Paths the user picked in a save dialog during this run; the text-file writer may write only
  // to these.
  void AdmitWritePath(const std::string& path) {
    std::lock_guard lock(scope_mu_);
    write_scope_.insert(path);
  }
  bool IsWritePathAdmitted(const std::string& path) const {
    std::lock_guard lock(scope_mu_);
    return write_scope_.count(path) != 0;
  }

 private:
  mutable std::mutex flag_mu_;
  bool has_unsaved_changes_ = false;
  mutable std::mutex pid_mu_;
  std::optional<uint32_t> service_pid_;
  mutable std::mutex scope_mu_;
  std::set<std::string> write_scope_;
};

}  // namespace vorn::shell
