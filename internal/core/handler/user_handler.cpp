/*
 * Answers the user operations by calling the user service and wrapping its result in the generated
 * response types. The methods share one path: call the service, test the result, hand a failure to
 * the Failure helper, and otherwise put the value into the 200 response. The api::CallContext
 * argument stays unnamed and unused, and the service is given CallContext() instead. Listing users
 * is the exception on the failure side, as it logs by itself and has no 404 answer. Methods that
 * need one member of the settings load them whole and pick it out here.
 */
#include "internal/core/handler/user_handler.hpp"

#include <string>
#include <utility>
#include <vector>

#include "internal/core/service/user/service.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::handler {
namespace {

// A failed call of operation Op: Op404JSONResponse {"error": "user not found"} for a missing
// user, else Op500JSONResponse {"error": "internal error"} with the failure logged under
// `message`.
template <class NotFound, class Internal>
api::EitherError<NotFound, Internal> Failure(log::Logger& logger, const Error& err,
                                             std::string_view message) {
  // This one test decides both the status and the logging, so a service error becomes a 404 only
  // when it matches kErrUserNotFound; whatever else comes back is a 500.
  const bool missing = err.Is(user::kErrUserNotFound);
  // A missing user is an ordinary answer and leaves no log line. For other failures the log is the
  // only place the cause appears, because the client gets a fixed text.
  if (!missing) logger.Error(message, {log::Err(err)});
  // The flag comes first and selects the response type, true for NotFound. The explicit
  // std::string gives both arms of the conditional a common type.
  return {missing, missing ? std::string(user::kErrUserNotFound.Text()) : "internal error"};
}

}  // namespace

// The 404 type must be the first template argument and the 500 type the second, because Failure
// ties its flag to that order; the same holds for the other calls below.
api::Reply<api::GetProfileResponseObject> UserHandler::GetProfile(const api::CallContext&,
                                                                  api::GetProfileRequestObject) {
  auto p = users_->GetProfile(CallContext());
  if (!p) {
    return Failure<api::GetProfile404JSONResponse, api::GetProfile500JSONResponse>(
        logger_, p.error(), "failed to get profile");
  }
  return api::GetProfile200JSONResponse(std::move(*p));
}

// There is no user to miss here: an empty result is a 200 with an empty array, and a failed call
// is a 500.
api::Reply<api::GetAllUsersResponseObject> UserHandler::GetAllUsers(
    const api::CallContext&, api::GetAllUsersRequestObject r) {
  // An absent search parameter becomes the empty string, so the service sees no difference between
  // a missing and an empty search.
  auto users = users_->GetAllUsers(CallContext(), r.params.search.value_or(""));
  if (!users) {
    logger_.Error("failed to get users", {log::Err(users.error())});
    return api::GetAllUsers500JSONResponse("internal error");
  }
  std::vector<models::ShortUserDto> out;
  out.reserve(users->size());
  // Only id and login are copied into the short form, so nothing else held by the service's user
  // records reaches the client.
  for (const auto& u : *users) {
    models::ShortUserDto d;
    d.id = u.id;
    d.login = u.login;
    out.push_back(std::move(d));
  }
  return api::GetAllUsers200JSONResponse(std::move(out));
}

api::Reply<api::UpdateSettingsResponseObject> UserHandler::UpdateSettings(
    const api::CallContext&, api::UpdateSettingsRequestObject r) {
  // An absent body turns into a UserSettings with no members set, which the service merges as no
  // change; the caller then gets the current settings back.
  auto s = users_->UpdateSettings(CallContext(), r.body.value_or(models::UserSettings{}));
  if (!s) {
    return Failure<api::UpdateSettings404JSONResponse, api::UpdateSettings500JSONResponse>(
        logger_, s.error(), "failed to update settings");
  }
  return api::UpdateSettings200JSONResponse(std::move(*s));
}

// Answers with the settings as they stand after the reset, so the client needs no second request.
api::Reply<api::ResetSettingsResponseObject> UserHandler::ResetSettings(
    const api::CallContext&, api::ResetSettingsRequestObject) {
  auto s = users_->ResetSettings(CallContext());
  if (!s) {
    return Failure<api::ResetSettings404JSONResponse, api::ResetSettings500JSONResponse>(
        logger_, s.error(), "failed to reset settings");
  }
  return api::ResetSettings200JSONResponse(std::move(*s));
}

api::Reply<api::GetBrokersOrderResponseObject> UserHandler::GetBrokersOrder(
    const api::CallContext&, api::GetBrokersOrderRequestObject) {
  auto order = users_->GetBrokersOrder(CallContext());
  if (!order) {
    return Failure<api::GetBrokersOrder404JSONResponse, api::GetBrokersOrder500JSONResponse>(
        logger_, order.error(), "failed to get brokers order");
  }
  return api::GetBrokersOrder200JSONResponse(std::move(*order));
}

api::Reply<api::UpdateBrokersOrderResponseObject> UserHandler::UpdateBrokersOrder(
    const api::CallContext&, api::UpdateBrokersOrderRequestObject r) {
  // The body is passed on still optional, without value_or as in UpdateSettings, so the service
  // can tell an absent order from an empty list. The first removes the stored member, the second
  // stores [].
  if (auto st = users_->UpdateBrokersOrder(CallContext(), std::move(r.body)); !st) {
    return Failure<api::UpdateBrokersOrder404JSONResponse, api::UpdateBrokersOrder500JSONResponse>(
        logger_, st.error(), "failed to update brokers order");
  }
  // Success carries a status only, with no JSON body.
  return api::UpdateBrokersOrder200Response();
}

// Goes through GetSettings, so a theme request can fail in the same ways as a read of all
// settings.
api::Reply<api::GetThemeResponseObject> UserHandler::GetTheme(const api::CallContext&,
                                                              api::GetThemeRequestObject) {
  auto s = users_->GetSettings(CallContext());
  if (!s) {
    return Failure<api::GetTheme404JSONResponse, api::GetTheme500JSONResponse>(
        logger_, s.error(), "failed to get theme");
  }
  api::GetTheme200JSONResponse out;
  out.theme = s->theme;
  return out;
}

api::Reply<api::GetLangResponseObject> UserHandler::GetLang(const api::CallContext&,
                                                            api::GetLangRequestObject) {
  auto s = users_->GetSettings(CallContext());
  if (!s) {
    return Failure<api::GetLang404JSONResponse, api::GetLang500JSONResponse>(logger_, s.error(),
                                                                             "failed to get lang");
  }
  api::GetLang200JSONResponse out;
  // The member is copied as it is, without a default: stored settings that lack lang are answered
  // as {}.
  out.lang = s->lang;
  return out;
}

// The service works out the lock value itself, so settings without a lock member still give a
// plain false.
api::Reply<api::GetLockStatusResponseObject> UserHandler::GetLockStatus(
    const api::CallContext&, api::GetLockStatusRequestObject) {
  auto lock = users_->GetLockStatus(CallContext());
  if (!lock) {
    return Failure<api::GetLockStatus404JSONResponse, api::GetLockStatus500JSONResponse>(
        logger_, lock.error(), "failed to get lock status");
  }
  api::GetLockStatus200JSONResponse out;
  out.response = *lock;
  return out;
}

api::Reply<api::GetSearchSettingsResponseObject> UserHandler::GetSearchSettings(
    const api::CallContext&, api::GetSearchSettingsRequestObject) {
  auto s = users_->GetSettings(CallContext());
  if (!s) {
    return Failure<api::GetSearchSettings404JSONResponse, api::GetSearchSettings500JSONResponse>(
        logger_, s.error(), "failed to get search settings");
  }
  // Absent search settings are answered as an empty object, so the client gets {} and not an
  // error.
  return api::GetSearchSettings200JSONResponse(
      s->search_settings.value_or(models::UserSearchSettings{}));
}

api::Reply<api::GetTableSettingsResponseObject> UserHandler::GetTableSettings(
    const api::CallContext&, api::GetTableSettingsRequestObject) {
  auto t = users_->GetTableSettings(CallContext());
  if (!t) {
    return Failure<api::GetTableSettings404JSONResponse, api::GetTableSettings500JSONResponse>(
        logger_, t.error(), "failed to get table settings");
  }
  return api::GetTableSettings200JSONResponse(std::move(*t));
}

// Works on the id from the path and not on the current user. Its log message is the same as in
// GetProfile.
api::Reply<api::GetProfileByUserIdResponseObject> UserHandler::GetProfileByUserId(
    const api::CallContext&, api::GetProfileByUserIdRequestObject r) {
  auto p = users_->GetProfileByUserID(CallContext(), r.id);
  if (!p) {
    return Failure<api::GetProfileByUserId404JSONResponse, api::GetProfileByUserId500JSONResponse>(
        logger_, p.error(), "failed to get profile");
  }
  return api::GetProfileByUserId200JSONResponse(std::move(*p));
}

api::Reply<api::UpdateProfileByUserIdResponseObject> UserHandler::UpdateProfileByUserId(
    const api::CallContext&, api::UpdateProfileByUserIdRequestObject r) {
  // An absent body becomes an empty ProfileDto. The service refuses an id other than the current
  // user's with an error that is not kErrUserNotFound, so Failure answers 500 and logs the reason.
  auto p =
      users_->UpdateProfileByUserID(CallContext(), r.id, r.body.value_or(models::ProfileDto{}));
  if (!p) {
    return Failure<api::UpdateProfileByUserId404JSONResponse,
                   api::UpdateProfileByUserId500JSONResponse>(logger_, p.error(),
                                                              "failed to update profile");
  }
  return api::UpdateProfileByUserId200JSONResponse(std::move(*p));
}

}  // namespace vorn::core::handler
