// The errors of scenario management, tested by identity (Is) through any wrapping; the texts are
// what clients see.
#pragma once

#include "internal/platform/base/error.hpp"

namespace vorn::core::scenarios {

inline const Error kErrScenarioNotFound = Error::Sentinel("scenario not found");
inline const Error kErrScenarioExists = Error::Sentinel("scenario with this name already exists");
inline const Error kErrScenarioRunning =
    Error::Sentinel("scenario cannot be deleted while running");
inline const Error kErrGroupNotFound = Error::Sentinel("scenario group not found");
inline const Error kErrGroupAlreadyExists =
    Error::Sentinel("scenario group with this name already exists");
inline const Error kErrGroupNotEmpty =
    Error::Sentinel("group contains scenarios; delete them or use force=true");
inline const Error kErrGroupNameInvalid = Error::Sentinel("group name must not be blank");
inline const Error kErrValidation = Error::Sentinel("validation error");
inline const Error kErrRenameNameRequired = Error::Sentinel("scenario name is required");
inline const Error kErrNotImplemented = Error::Sentinel("not implemented");
inline const Error kErrScenarioVersionNotFound = Error::Sentinel("scenario version not found");

// The version service's answer when it has no workflow database to keep versions in.
inline const Error kErrVersionStorageNotConfigured =
    Error::Sentinel("workflow version storage is not configured");

}  // namespace vorn::core::scenarios
