#include "src/app/bridge_script.hpp"

#include <fmt/format.h>

namespace vorn::desktop {

std::string BridgeScript(uint16_t backend_port) {
  static constexpr const char* kScript = R"JS((function () {
  if (window.__VORN_SHELL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vorn;
  if (!channel) return;
  var listeners = {};
  var nextId = 1;
  function asText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }
  var bridge = {
    backendPort: @PORT@,
    capabilities: Object.freeze(["save-dialog", "updater"]),
    invoke: function (command, args) {
      var message = { cmd: String(command), args: JSON.stringify(args === undefined ? {} : args) };
      return channel.postMessage(message).then(
        function (text) { return text === undefined || text === null ? null : JSON.parse(text); },
        function (e) { throw asText(e); });
    },
    listen: function (event, handler) {
      var id = nextId++;
      (listeners[event] = listeners[event] || {})[id] = handler;
      return function () { if (listeners[event]) delete listeners[event][id]; };
    },
    __emit: function (event, payload) {
      var set = listeners[event];
      if (!set) return;
      Object.keys(set).forEach(function (id) {
        try { set[id](payload); } catch (e) { console.error(e); }
      });
    }
  };
  Object.defineProperty(window, "__VORN_SHELL__",
                        { value: Object.freeze(bridge), writable: false, configurable: false });
})();)JS";
  std::string script = kScript;
  const std::string marker = "@PORT@";
  script.replace(script.find(marker), marker.size(), fmt::format("{}", backend_port));
  return script;
}

}  // namespace vorn::desktop
