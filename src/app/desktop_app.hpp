// The GTK 3 / WebKitGTK layer of the shell: the windows "loading" and "main", the "vorn:" scheme
// serving the embedded interface, the page bridge, dialogs and the global shortcut. The logic
// behind them lives in vorn_shell.
#pragma once

namespace vorn::desktop {

// Assembles and runs the application; returns the process's exit status.
int RunApp(int argc, char** argv);

}  // namespace vorn::desktop
