//go:build velmorin_gotest

// The host's callbacks for this package's Go tests, which run without the library's C++ part
// (built with the tag velmorin_gotest only).
void velmorinCoreLog(int severity, const char* text) {
  (void)severity;
  (void)text;
}

void velmorinCoreUrlTestResult(const char* group, const char* member, long long delay,
                               const char* selected) {
  (void)group;
  (void)member;
  (void)delay;
  (void)selected;
}
