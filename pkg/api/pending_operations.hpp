// Operations of a built area that a later step of that area builds: until then their generated
// route answers "unimplemented". The start-up check does not count them against their area, and
// the test over all operations of the running backend expects exactly them to answer so.
//
// A row names the area (x-vorn-area) and the operation; ServedOperations::Check refuses a row whose
// operation is not the area's, or that its area serves by a route of its own, so the list cannot
// go stale unseen. An area whose last pending row goes away serves all of its operations.
#pragma once

#include <span>
#include <string_view>

namespace vorn::api {

struct PendingOperation {
  std::string_view area;
  std::string_view operation;
};

std::span<const PendingOperation> PendingOperations();

// Whether `operation` is on the list.
bool IsPendingOperation(std::string_view operation);

}  // namespace vorn::api
