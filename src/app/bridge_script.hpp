// The script every page of the shell's windows gets before its own scripts run: the object
// `window.__VORN_SHELL__` through which the interface reaches the shell.
//
//   __VORN_SHELL__.invoke(command, args) -> Promise of the command's JSON result; rejects with the
//                                           command's error text
//   __VORN_SHELL__.listen(event, handler) -> function that removes the handler; the handler
//                                           receives the event's payload
//   __VORN_SHELL__.capabilities          -> ["save-dialog", "updater"]
//   __VORN_SHELL__.backendPort           -> the backend's port (21820 unless overridden)
#pragma once

#include <cstdint>
#include <string>

namespace vorn::desktop {

std::string BridgeScript(uint16_t backend_port);

}  // namespace vorn::desktop
