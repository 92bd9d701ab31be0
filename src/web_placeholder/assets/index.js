// Stand-in main page: shows the shell's version through the bridge and the backend's health.
const bridge = window.__VORN__;
const port = bridge && bridge.backendPort ? bridge.backendPort : 21820;
document.getElementById("inlineScript").textContent =
  window.basePath === "" ? "inline script: ran" : "inline script: blocked";
if (bridge) {
  bridge.invoke("get_app_version").then(
    (v) => { document.getElementById("shellVersion").textContent = "version: " + v; },
    (e) => { document.getElementById("shellVersion").textContent = "version: error " + e; });
} else {
  document.getElementById("shellVersion").textContent = "version: no desktop bridge";
}
fetch(`http://127.0.0.1:${port}/health`).then(
  async (r) => { document.getElementById("backendStatus").textContent = `backend: ${r.status} ${await r.text()}`; },
  (e) => { document.getElementById("backendStatus").textContent = "backend: " + e; });
