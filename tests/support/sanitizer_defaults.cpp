// Defaults of the sanitizer runtimes for the test binary and the fuzz targets. They take effect
// only in the sanitizer build (-DVELMORIN_SANITIZE=ON); elsewhere nothing calls them. Options set
// in the environment (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) still override them.

#define VELMORIN_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used))

VELMORIN_SANITIZER_HOOK const char* __asan_default_options() {
#ifdef VELMORIN_SANITIZER_CLIENT
  // The client (the GUI smoke test) loads the X11 libraries, which hand strings without an end
  // byte to strndup.
  return "check_initialization_order=1";
#else
  return "strict_string_checks=1:check_initialization_order=1";
#endif
}

VELMORIN_SANITIZER_HOOK const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

// Leaks reported at exit that belong to Qt itself (allocations Qt keeps for the whole run and
// never frees), never to our code.
VELMORIN_SANITIZER_HOOK const char* __lsan_default_suppressions() {
  // Qt Quick's software scene graph keeps its paint engine, textures and images of an offscreen
  // window until the process ends.
  return "leak:QRasterPaintEngine::init\n"
         "leak:QPaintEngineEx::stroke\n"
         "leak:QImageData::create\n"
         "leak:QSGTexture::QSGTexture\n"
         // The session bus library keeps a buffer of the client's (the GUI smoke test) connection.
         "leak:libdbus-1.so\n";
}
