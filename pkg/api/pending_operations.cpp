#include "pkg/api/pending_operations.hpp"

#include <algorithm>
#include <array>

namespace vorn::api {
namespace {

// One row per operation, grouped by area; rows are removed as their operations are built.
constexpr std::array<PendingOperation, 18> kPending{{
    {"REST client", "GetCollections"},
    {"REST client", "CreateCollection"},
    {"REST client", "UpdateCollection"},
    {"REST client", "DeleteCollection"},
    {"REST client", "ShareCollection"},
    {"REST client", "SendCollection"},
    {"REST client", "ImportCollection"},
    {"REST client", "ExportCollection"},
    {"REST client", "GetFolderContent"},
    {"REST client", "CreateFolder"},
    {"REST client", "DuplicateFolder"},
    {"REST client", "RenameFolder"},
    {"REST client", "AddFolderDescription"},
    {"REST client", "MoveFolder"},
    {"REST client", "DeleteFolder"},
    {"REST client", "GetFolderContentV1"},
    {"REST client", "CreateFolderV1"},
    {"REST client", "MoveFolderV1"},
}};

}  // namespace

std::span<const PendingOperation> PendingOperations() { return kPending; }

bool IsPendingOperation(std::string_view operation) {
  return std::any_of(kPending.begin(), kPending.end(),
                     [&](const PendingOperation& p) { return p.operation == operation; });
}

}  // namespace vorn::api
