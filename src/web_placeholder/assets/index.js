// Stand-in main page: shows the shell's version through the bridge and the backend's health.
const bridge = window.__VORN_SHELL__;
const port = bridge && bridge.backendPort ? bridge.backendPort : 21820;
document.getElementById("inlineScript").textContent =
  window.basePath === "" ? "inline script: ran" : "inline script: blocked";
if (bridge) {
  bridge.invoke("get_app_version").then(
    (v) => { document.getElementById("shellVersion").textContent = "version: " + v; },
    (e) => { document.getElementById("shellVersion").textContent = "version: error " + e; });
  // Marks the window while the shell guards its closing.
  document.getElementById("unsaved").addEventListener("change", (e) => {
    const on = e.target.checked;
    bridge.invoke("set_unsaved_changes", { hasChanges: on })
      .then(() => bridge.invoke("plugin:window|set_title", { value: on ? "VoRn *" : "VoRn" }))
      .catch((err) => console.error("Ошибка при установке флага несохраненных изменений:", err));
  });
} else {
  document.getElementById("shellVersion").textContent = "version: no desktop bridge";
}
// The titled button opens a form that covers it, under the still pointer.
const form = document.getElementById("connectionForm");
document.getElementById("openForm").addEventListener("click", () => { form.hidden = false; });
document.getElementById("cancelForm").addEventListener("click", () => { form.hidden = true; });
const status = document.getElementById("backendStatus");
// With the backend's cookies: the shell's session cookie of the backend's origin.
const backend = `http://localhost:${port}`;
fetch(`${backend}/health`, { credentials: "include" })
  .then(async (r) => { status.textContent = `backend: ${r.status} ${await r.text()}`; })
  .then(() => fetch(`${backend}/core/info`, { credentials: "include" }))
  .then(async (r) => { if (r.ok) status.textContent += ", version " + (await r.json()).version; })
  .catch((e) => { status.textContent += " (" + e + ")"; });
