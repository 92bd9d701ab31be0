// The error values the REST request client's services and routes share, tested by identity.
#pragma once

#include "internal/platform/base/error.hpp"

namespace vorn::core::rest {

inline const Error kErrCollectionNotFound = Error::Sentinel("collection not found");
inline const Error kErrNotAllowed = Error::Sentinel("not allowed");
inline const Error kErrCollectionShared = Error::Sentinel("collection is shared");
inline const Error kErrCollectionBindings = Error::Sentinel("collection has bindings");
inline const Error kErrFolderNotFound = Error::Sentinel("folder not found");
inline const Error kErrInvalidFolderName = Error::Sentinel("invalid folder name");
inline const Error kErrInvalidPath = Error::Sentinel("invalid path");
inline const Error kErrDuplicatedFolderName = Error::Sentinel("duplicated folder name");
inline const Error kErrFolderHasBindings = Error::Sentinel("folder has bindings");
// An imported document that is not read (malformed, too large, of no known type); the error's
// own text gives the reason.
inline const Error kErrDocumentRefused = Error::Sentinel("document refused");

inline const Error kErrRequestNotFound = Error::Sentinel("request not found");
inline const Error kErrResponseNotFound = Error::Sentinel("response not found");
inline const Error kErrDeprecatedRequestVersion = Error::Sentinel("deprecated request version");
inline const Error kErrRequestSendFailed = Error::Sentinel("request send error");

}  // namespace vorn::core::rest
