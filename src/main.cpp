// vorn-desktop: the desktop shell that supervises the backend and shows the interface.
#include "src/app/desktop_app.hpp"

int main(int argc, char** argv) { return vorn::desktop::RunApp(argc, argv); }
