// URL-test groups that test themselves: every member at start, then at the group's interval and
// again as soon as a connection through the selected member fails. The group uses the member with
// the lowest delay and moves only when another is faster by more than the tolerance, or when its
// member stopped answering. While no connection goes through the group for its idle time-out the
// interval's tests pause; the next connection tests again at once. Results go to the host as they
// arrive.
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
	"sync"
	"sync/atomic"
	"time"
	"unsafe"

	"v2ray.com/core/common"
	"v2ray.com/core/common/buf"
	commlog "v2ray.com/core/common/log"
	"v2ray.com/core/transport"
)

const (
	// How long one member may take to answer the test URL.
	urlTestTimeout = 5 * time.Second
	// How many members of one group are tested at the same time.
	maxParallelTests = 4
	// The delay of a member that did not answer.
	unreachableDelay = 65535
	// How long new traffic waits at the start for the first member to answer.
	firstAnswerWait = urlTestTimeout
	// A failure-triggered round follows the previous one after at least this long.
	minRoundGap = 500 * time.Millisecond
	// How long a group without connections keeps testing, unless it says otherwise.
	defaultIdleTimeout = 30 * time.Minute
)

// urlTestSpec is one URL-test group as the host describes it.
type urlTestSpec struct {
	Tag       string   `json:"tag"`
	Members   []string `json:"members"`
	URL       string   `json:"url"`
	Interval  string   `json:"interval"` // a Go duration ("5m", "60000s"); empty: 5m
	Tolerance int64    `json:"tolerance"`
	Idle      string   `json:"idle_timeout"` // a Go duration; empty: defaultIdleTimeout
}

// urlTester keeps one group on its best live member.
type urlTester struct {
	spec     urlTestSpec
	group    *group
	interval time.Duration
	idle     time.Duration
	run      *running
	retest   chan struct{}
	lastUse  atomic.Int64 // when a connection last went through the group (Unix ns)
	paused   atomic.Bool  // the interval's tests wait for the next connection

	mutex  sync.Mutex
	delays map[string]int64 // the last result of each member
	ready  chan struct{}    // closed once a member answered or the first round ended
	once   sync.Once
}

func newURLTester(r *running, g *group, spec urlTestSpec) *urlTester {
	interval := 5 * time.Minute
	if spec.Interval != "" {
		if parsed, err := time.ParseDuration(spec.Interval); err == nil && parsed > 0 {
			interval = parsed
		} else {
			hostLog(commlog.Severity_Warning, fmt.Sprintf("outbound/urltest[%s]: interval %q is not a duration; testing every %v", spec.Tag, spec.Interval, interval))
		}
	}
	idle := defaultIdleTimeout
	if spec.Idle != "" {
		if parsed, err := time.ParseDuration(spec.Idle); err == nil && parsed > 0 {
			idle = parsed
		} else {
			hostLog(commlog.Severity_Warning, fmt.Sprintf("outbound/urltest[%s]: idle_timeout %q is not a duration; pausing after %v", spec.Tag, spec.Idle, idle))
		}
	}
	if spec.Tolerance < 0 {
		spec.Tolerance = 0
	}
	t := &urlTester{
		spec:     spec,
		group:    g,
		interval: interval,
		idle:     idle,
		run:      r,
		retest:   make(chan struct{}, 1),
		delays:   map[string]int64{},
		ready:    make(chan struct{}),
	}
	t.lastUse.Store(time.Now().UnixNano())
	return t
}

// used notes a connection through the group; after a pause it tests again at once.
func (t *urlTester) used() {
	t.lastUse.Store(time.Now().UnixNano())
	if t.paused.CompareAndSwap(true, false) {
		hostLog(commlog.Severity_Info, fmt.Sprintf("outbound/urltest[%s]: a connection; testing again", t.spec.Tag))
		t.trigger()
	}
}

// idleNow answers whether the interval's round is skipped: no connection for the idle time-out.
func (t *urlTester) idleNow() bool {
	if time.Since(time.Unix(0, t.lastUse.Load())) < t.idle {
		return false
	}
	if t.paused.CompareAndSwap(false, true) {
		hostLog(commlog.Severity_Info, fmt.Sprintf("outbound/urltest[%s]: no connection for %v; tests pause until the next one", t.spec.Tag, t.idle))
	}
	return true
}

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
		g.tester = newURLTester(r, g, spec)
	}
}

// startURLTests starts the testers; they run until the configuration stops.
func (r *running) startURLTests() {
	for _, g := range r.groups {
		if g.tester != nil {
			r.wait.Add(1)
			go g.tester.loop()
		}
	}
}

// trigger asks for a new round soon; rounds already asked for are merged.
func (t *urlTester) trigger() {
	select {
	case t.retest <- struct{}{}:
	default:
	}
}

func (t *urlTester) loop() {
	defer t.run.wait.Done()
	defer t.markReady()
	ticker := time.NewTicker(t.interval)
	defer ticker.Stop()
	t.round()
	for {
		select {
		case <-t.run.ctx.Done():
			return
		case <-ticker.C:
			if t.idleNow() {
				continue
			}
		case <-t.retest:
			// A burst of failures asks once; the gap keeps a dead network from spinning.
			select {
			case <-t.run.ctx.Done():
				return
			case <-time.After(minRoundGap):
			}
		}
		t.round()
	}
}

func (t *urlTester) markReady() { t.once.Do(func() { close(t.ready) }) }

// round tests every member, at most maxParallelTests at a time, then chooses.
func (t *urlTester) round() {
	if t.run.ctx.Err() != nil {
		return
	}
	slots := make(chan struct{}, maxParallelTests)
	var wait sync.WaitGroup
	for _, member := range t.spec.Members {
		member := member
		slots <- struct{}{}
		wait.Add(1)
		go func() {
			defer func() { <-slots; wait.Done() }()
			delay, err := t.run.urlTest(member, t.spec.URL, urlTestTimeout)
			if t.run.ctx.Err() != nil {
				return
			}
			if err != nil {
				hostLog(commlog.Severity_Info, fmt.Sprintf("outbound/urltest[%s]: %s: %v", t.spec.Tag, member, err))
				delay = unreachableDelay
			}
			t.record(member, delay)
		}()
	}
	wait.Wait()
	if t.run.ctx.Err() != nil {
		return
	}
	t.mutex.Lock()
	moved := t.choose(false)
	selected := t.selected()
	delay := t.delayOf(selected)
	t.mutex.Unlock()
	t.markReady()
	if moved {
		t.report(selected, delay, selected)
	}
}

// record keeps one result; a failed selected member, or the first answer of the run, moves the
// group at once.
func (t *urlTester) record(member string, delay int64) {
	t.mutex.Lock()
	t.delays[member] = delay
	selected := t.selected()
	firstAnswer := delay < unreachableDelay && !t.isReady()
	if (member == selected && delay >= unreachableDelay) || (firstAnswer && t.delayOf(selected) >= unreachableDelay) {
		t.choose(true)
	}
	selected = t.selected()
	t.mutex.Unlock()
	if firstAnswer {
		t.markReady()
	}
	t.report(member, delay, selected)
}

func (t *urlTester) isReady() bool {
	select {
	case <-t.ready:
		return true
	default:
		return false
	}
}

func (t *urlTester) selected() string { s, _ := t.group.selected.Load().(string); return s }

// delayOf is a member's last delay; a member not tested yet counts as unreachable.
func (t *urlTester) delayOf(member string) int64 {
	if d, ok := t.delays[member]; ok {
		return d
	}
	return unreachableDelay
}

// choose moves the group to its fastest live member when the current one is dead, or when
// `force` is false and the fastest is better by more than the tolerance; answers whether it
// moved. Called with the mutex.
func (t *urlTester) choose(force bool) bool {
	best := ""
	bestDelay := int64(unreachableDelay)
	for _, m := range t.spec.Members {
		if d := t.delayOf(m); d < bestDelay {
			best, bestDelay = m, d
		}
	}
	if best == "" {
		return false // nobody answers: stay
	}
	current := t.selected()
	currentDelay := t.delayOf(current)
	move := currentDelay >= unreachableDelay || (!force && bestDelay+t.spec.Tolerance < currentDelay)
	if !move || best == current {
		return false
	}
	t.group.selected.Store(best)
	hostLog(commlog.Severity_Info, fmt.Sprintf("outbound/urltest[%s]: selected %s (%d ms; %s: %d ms)", t.spec.Tag, best, bestDelay, current, currentDelay))
	return true
}

func (t *urlTester) report(member string, delay int64, selected string) {
	group, m, s := C.CString(t.spec.Tag), C.CString(member), C.CString(selected)
	C.urlTestResult(group, m, C.longlong(delay), s)
	C.free(unsafe.Pointer(group))
	C.free(unsafe.Pointer(m))
	C.free(unsafe.Pointer(s))
}

// waitFirstAnswer holds new traffic at the start of a run until a member has answered (or the
// first round ended), so it never goes to a member that is dead from the start.
func (t *urlTester) waitFirstAnswer(ctx context.Context) {
	timer := time.NewTimer(firstAnswerWait)
	defer timer.Stop()
	select {
	case <-t.ready:
	case <-ctx.Done():
	case <-timer.C:
	}
}

// watch wraps the answer side of a connection through `member`: when the connection ends by
// failure before anything came back while `member` is still the group's choice, a new round
// starts.
func (t *urlTester) watch(member string, link *transport.Link) *transport.Link {
	return &transport.Link{Reader: link.Reader, Writer: &watchedWriter{Writer: link.Writer, failed: func() {
		if t.selected() == member {
			hostLog(commlog.Severity_Info, fmt.Sprintf("outbound/urltest[%s]: a connection through %s failed; testing again", t.spec.Tag, member))
			t.trigger()
		}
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
	g.tester.trigger()
	return answer(nil)
}
