// The script every page of the shell's windows gets before its own scripts run: the object
// `window.__VORN__` through which the interface reaches the shell.
//
//   __VORN__.invoke(command, args)  -> Promise of the command's JSON result; rejects with the
//                                      command's error text
//   __VORN__.listen(event, handler) -> function that removes the handler; the handler receives
//                                      {event, payload}
//   __VORN__.backendPort            -> the backend's port (21820 unless overridden)
#pragma once

#include <cstdint>
#include <string>

namespace vorn::desktop {

std::string BridgeScript(uint16_t backend_port);

}  // namespace vorn::desktop
