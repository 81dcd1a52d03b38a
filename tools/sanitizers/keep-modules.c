/* Preloaded into the processes of a sanitized test run: libraries stay
 * loaded until the process ends. A library unloaded at exit (a graphics
 * driver, a Qt plugin) takes its globals out of what LeakSanitizer scans, so
 * what they still held was reported as leaked from an "unknown module" that
 * no suppression can name. */
int dlclose(void *handle) {
    (void)handle;
    return 0;
}
