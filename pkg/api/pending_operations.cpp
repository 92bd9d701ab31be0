#include "pkg/api/pending_operations.hpp"

#include <algorithm>
#include <array>

namespace vorn::api {
namespace {

// One row per operation, grouped by area; rows are removed as their operations are built.
constexpr std::array<PendingOperation, 0> kPending{};

}  // namespace

std::span<const PendingOperation> PendingOperations() { return kPending; }

bool IsPendingOperation(std::string_view operation) {
  return std::any_of(kPending.begin(), kPending.end(),
                     [&](const PendingOperation& p) { return p.operation == operation; });
}

}  // namespace vorn::api
