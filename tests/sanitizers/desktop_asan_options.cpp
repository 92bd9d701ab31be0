// Linked into the desktop shell in AddressSanitizer builds only. GTK, WebKitGTK and their
// libraries are built without frame pointers, so the fast unwinder stops at their first frame and
// the leak suppressions for their process-lifetime caches (lsan.supp) could only name whole
// libraries. The full unwinder gives LeakSanitizer whole allocation stacks. ASAN_OPTIONS still
// overrides this.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
