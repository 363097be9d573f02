#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "run/platform.h"

/// A platform that keeps why its last refused call failed, for lastRefusal.
/// Each helper keeps the reason and returns what the refused call returns.
class RefusalKeepingPlatform : public Platform {
 public:
  Refusal lastRefusal() const override { return lastRefusal_; }

 protected:
  /// In the system's words.
  std::nullptr_t refused(std::string reason) {
    lastRefusal_ = {.reason = std::move(reason)};
    return nullptr;
  }
  /// In the platform's own words, which say it whole.
  std::nullptr_t refusedOwn(std::string reason) {
    lastRefusal_ = {.reason = std::move(reason), .bySystem = false};
    return nullptr;
  }
  RenameOutcome renameRefused(Refusal refusal) {
    lastRefusal_ = std::move(refusal);
    return RenameOutcome::failed;
  }
  std::nullopt_t listingRefused(std::string reason) {
    lastRefusal_ = {.reason = std::move(reason)};
    return std::nullopt;
  }

 private:
  Refusal lastRefusal_;
};
