// URL-test groups that test themselves (the tests and the choice in urltest/): each group's
// tester is made before any traffic flows, runs until the configuration stops, and reports each
// result to the host as it arrives; connections through the group tell it when they were used and
// when they failed.
package main

/*
#include <stdint.h>
#include <stdlib.h>

// Defined by the C++ part of the library: one member's delay (65535 when it failed) and the
// member the group uses now.
extern void velmorinCoreUrlTestResult(const char* group, const char* member, long long delay, const char* selected);
static inline void urlTestResult(const char* group, const char* member, long long delay, const char* selected) {
	velmorinCoreUrlTestResult(group, member, delay, selected);
}
*/
import "C"

import (
	"context"
	"fmt"
	"sync/atomic"
	"unsafe"

	"velmorin/urltest"

	"v2ray.com/core/common"
	"v2ray.com/core/common/buf"
	commlog "v2ray.com/core/common/log"
	"v2ray.com/core/transport"
)

// urlTestSpec is one URL-test group as the host describes it.
type urlTestSpec = urltest.Spec

// urlTester keeps one group on its best live member.
type urlTester struct{ *urltest.Tester }

// addURLTests gives each URL-test group its tester, before any traffic flows.
func (r *running) addURLTests(specs []urlTestSpec) {
	for _, spec := range specs {
		g := r.groups[spec.Tag]
		if g == nil || len(spec.Members) == 0 {
			continue
		}
		if spec.URL == "" {
			hostLog(commlog.Severity_Warning, fmt.Sprintf("outbound/urltest[%s]: no test URL; the group keeps its first member", spec.Tag))
			continue
		}
		tag := spec.Tag
		g.tester = &urlTester{urltest.New(urltest.Config{
			Spec:     spec,
			Selected: &g.selected,
			Test:     r.urlTest,
			Report: func(member string, delay int64, selected string) {
				reportURLTest(tag, member, delay, selected)
			},
			Warn: func(text string) { hostLog(commlog.Severity_Warning, text) },
			Info: func(text string) { hostLog(commlog.Severity_Info, text) },
		})}
	}
}

// startURLTests starts the testers; they run until the configuration stops.
func (r *running) startURLTests() {
	for _, g := range r.groups {
		if g.tester != nil {
			r.wait.Add(1)
			go func(t *urlTester) {
				defer r.wait.Done()
				t.Run(r.ctx)
			}(g.tester)
		}
	}
}

func reportURLTest(tag, member string, delay int64, selected string) {
	group, m, s := C.CString(tag), C.CString(member), C.CString(selected)
	C.urlTestResult(group, m, C.longlong(delay), s)
	C.free(unsafe.Pointer(group))
	C.free(unsafe.Pointer(m))
	C.free(unsafe.Pointer(s))
}

func (t *urlTester) used() { t.Used() }

func (t *urlTester) waitFirstAnswer(ctx context.Context) { t.WaitFirstAnswer(ctx) }

// watch wraps the answer side of a connection through `member`: when the connection ends by
// failure before anything came back while `member` is still the group's choice, a new round
// starts.
func (t *urlTester) watch(member string, link *transport.Link) *transport.Link {
	return &transport.Link{Reader: link.Reader, Writer: &watchedWriter{Writer: link.Writer, failed: func() {
		t.Failed(member)
	}}}
}

type watchedWriter struct {
	buf.Writer
	received int32
	failed   func()
}

func (w *watchedWriter) WriteMultiBuffer(mb buf.MultiBuffer) error {
	if !mb.IsEmpty() {
		atomic.StoreInt32(&w.received, 1)
	}
	return w.Writer.WriteMultiBuffer(mb)
}

func (w *watchedWriter) Close() error { return common.Close(w.Writer) }

func (w *watchedWriter) Interrupt() {
	if atomic.LoadInt32(&w.received) == 0 {
		w.failed()
	}
	common.Interrupt(w.Writer)
}

// velmorinCoreRetest starts a new round of the URL-test group `tag` at once; "" when it exists.
//
//export velmorinCoreRetest
func velmorinCoreRetest(tag *C.char) *C.char {
	r := active()
	if r == nil {
		return answer(fmt.Errorf("core not running"))
	}
	g := r.groups[C.GoString(tag)]
	if g == nil || g.tester == nil {
		return answer(fmt.Errorf("not a URL-test group: %s", C.GoString(tag)))
	}
	g.tester.Trigger()
	return answer(nil)
}
