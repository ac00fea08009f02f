// Package urltest keeps a URL-test group on its best live member: it tests every member at
// start, then at the group's interval and again as soon as a connection through the selected
// member fails. The group uses the member with the lowest delay and moves only when another is
// faster by more than the tolerance, or when its member stopped answering. While no connection
// goes through the group for its idle time-out the interval's tests pause; the next connection
// tests again at once. Each result is reported as it arrives.
package urltest

import (
	"context"
	"fmt"
	"sync"
	"sync/atomic"
	"time"
)

const (
	// How long one member may take to answer the test URL.
	Timeout = 5 * time.Second
	// How many members of one group are tested at the same time.
	maxParallelTests = 4
	// Unreachable is the delay of a member that did not answer.
	Unreachable = 65535
	// How long new traffic waits at the start for the first member to answer.
	firstAnswerWait = Timeout
	// A failure-triggered round follows the previous one after at least this long.
	minRoundGap = 500 * time.Millisecond
	// How long a group without connections keeps testing, unless it says otherwise.
	defaultIdleTimeout = 30 * time.Minute
)

// Spec is one URL-test group as the host describes it.
type Spec struct {
	Tag       string   `json:"tag"`
	Members   []string `json:"members"`
	URL       string   `json:"url"`
	Interval  string   `json:"interval"` // a Go duration ("5m", "60000s"); empty: 5m
	Tolerance int64    `json:"tolerance"`
	Idle      string   `json:"idle_timeout"` // a Go duration; empty: defaultIdleTimeout
}

// Config is what a Tester works with.
type Config struct {
	Spec Spec
	// Selected holds the group's member (a string); the tester moves it.
	Selected *atomic.Value
	// Test fetches url through member and answers the delay in ms.
	Test func(member, url string, timeout time.Duration) (int64, error)
	// Report gets each result as it arrives: the member's delay and the group's member now.
	Report func(member string, delay int64, selected string)
	// Warn and Info write to the engine's log.
	Warn, Info func(text string)
}

// Tester keeps one group on its best live member.
type Tester struct {
	Config
	interval time.Duration
	idle     time.Duration
	retest   chan struct{}
	lastUse  atomic.Int64 // when a connection last went through the group (Unix ns)
	paused   atomic.Bool  // the interval's tests wait for the next connection

	mutex  sync.Mutex
	delays map[string]int64 // the last result of each member
	ready  chan struct{}    // closed once a member answered or the first round ended
	once   sync.Once
}

// New makes the tester of a group; an interval or idle time-out it cannot read is warned about
// and the default is used.
func New(c Config) *Tester {
	spec := c.Spec
	interval := 5 * time.Minute
	if spec.Interval != "" {
		if parsed, err := time.ParseDuration(spec.Interval); err == nil && parsed > 0 {
			interval = parsed
		} else {
			c.Warn(fmt.Sprintf("outbound/urltest[%s]: interval %q is not a duration; testing every %v", spec.Tag, spec.Interval, interval))
		}
	}
	idle := defaultIdleTimeout
	if spec.Idle != "" {
		if parsed, err := time.ParseDuration(spec.Idle); err == nil && parsed > 0 {
			idle = parsed
		} else {
			c.Warn(fmt.Sprintf("outbound/urltest[%s]: idle_timeout %q is not a duration; pausing after %v", spec.Tag, spec.Idle, idle))
		}
	}
	if c.Spec.Tolerance < 0 {
		c.Spec.Tolerance = 0
	}
	t := &Tester{
		Config:   c,
		interval: interval,
		idle:     idle,
		retest:   make(chan struct{}, 1),
		delays:   map[string]int64{},
		ready:    make(chan struct{}),
	}
	t.lastUse.Store(time.Now().UnixNano())
	return t
}

// Used notes a connection through the group; after a pause it tests again at once.
func (t *Tester) Used() {
	t.lastUse.Store(time.Now().UnixNano())
	if t.paused.CompareAndSwap(true, false) {
		t.Info(fmt.Sprintf("outbound/urltest[%s]: a connection; testing again", t.Spec.Tag))
		t.Trigger()
	}
}

// idleNow answers whether the interval's round is skipped: no connection for the idle time-out.
func (t *Tester) idleNow() bool {
	if time.Since(time.Unix(0, t.lastUse.Load())) < t.idle {
		return false
	}
	if t.paused.CompareAndSwap(false, true) {
		t.Info(fmt.Sprintf("outbound/urltest[%s]: no connection for %v; tests pause until the next one", t.Spec.Tag, t.idle))
	}
	return true
}

// Trigger asks for a new round soon; rounds already asked for are merged.
func (t *Tester) Trigger() {
	select {
	case t.retest <- struct{}{}:
	default:
	}
}

// Run tests until ctx ends: a round at once, then at each interval and when triggered.
func (t *Tester) Run(ctx context.Context) {
	defer t.markReady()
	ticker := time.NewTicker(t.interval)
	defer ticker.Stop()
	t.round(ctx)
	for {
		select {
		case <-ctx.Done():
			return
		case <-ticker.C:
			if t.idleNow() {
				continue
			}
		case <-t.retest:
			// A burst of failures asks once; the gap keeps a dead network from spinning.
			select {
			case <-ctx.Done():
				return
			case <-time.After(minRoundGap):
			}
		}
		t.round(ctx)
	}
}

func (t *Tester) markReady() { t.once.Do(func() { close(t.ready) }) }

// round tests every member, at most maxParallelTests at a time, then chooses.
func (t *Tester) round(ctx context.Context) {
	if ctx.Err() != nil {
		return
	}
	slots := make(chan struct{}, maxParallelTests)
	var wait sync.WaitGroup
	for _, member := range t.Spec.Members {
		member := member
		slots <- struct{}{}
		wait.Add(1)
		go func() {
			defer func() { <-slots; wait.Done() }()
			delay, err := t.Test(member, t.Spec.URL, Timeout)
			if ctx.Err() != nil {
				return
			}
			if err != nil {
				t.Info(fmt.Sprintf("outbound/urltest[%s]: %s: %v", t.Spec.Tag, member, err))
				delay = Unreachable
			}
			t.record(member, delay)
		}()
	}
	wait.Wait()
	if ctx.Err() != nil {
		return
	}
	t.mutex.Lock()
	moved := t.choose(false)
	selected := t.selected()
	delay := t.delayOf(selected)
	t.mutex.Unlock()
	t.markReady()
	if moved {
		t.Report(selected, delay, selected)
	}
}

// record keeps one result; a failed selected member, or the first answer of the run, moves the
// group at once.
func (t *Tester) record(member string, delay int64) {
	t.mutex.Lock()
	t.delays[member] = delay
	selected := t.selected()
	firstAnswer := delay < Unreachable && !t.isReady()
	if (member == selected && delay >= Unreachable) || (firstAnswer && t.delayOf(selected) >= Unreachable) {
		t.choose(true)
	}
	selected = t.selected()
	t.mutex.Unlock()
	if firstAnswer {
		t.markReady()
	}
	t.Report(member, delay, selected)
}

func (t *Tester) isReady() bool {
	select {
	case <-t.ready:
		return true
	default:
		return false
	}
}

func (t *Tester) selected() string { s, _ := t.Selected.Load().(string); return s }

// delayOf is a member's last delay; a member not tested yet counts as unreachable.
func (t *Tester) delayOf(member string) int64 {
	if d, ok := t.delays[member]; ok {
		return d
	}
	return Unreachable
}

// choose moves the group to its fastest live member when the current one is dead, or when
// `force` is false and the fastest is better by more than the tolerance; answers whether it
// moved. Called with the mutex.
func (t *Tester) choose(force bool) bool {
	best := ""
	bestDelay := int64(Unreachable)
	for _, m := range t.Spec.Members {
		if d := t.delayOf(m); d < bestDelay {
			best, bestDelay = m, d
		}
	}
	if best == "" {
		return false // nobody answers: stay
	}
	current := t.selected()
	currentDelay := t.delayOf(current)
	move := currentDelay >= Unreachable || (!force && bestDelay+t.Spec.Tolerance < currentDelay)
	if !move || best == current {
		return false
	}
	t.Selected.Store(best)
	t.Info(fmt.Sprintf("outbound/urltest[%s]: selected %s (%d ms; %s: %d ms)", t.Spec.Tag, best, bestDelay, current, currentDelay))
	return true
}

// WaitFirstAnswer holds new traffic at the start of a run until a member has answered (or the
// first round ended), so it never goes to a member that is dead from the start.
func (t *Tester) WaitFirstAnswer(ctx context.Context) {
	timer := time.NewTimer(firstAnswerWait)
	defer timer.Stop()
	select {
	case <-t.ready:
	case <-ctx.Done():
	case <-timer.C:
	}
}

// Failed tells the tester that a connection through member ended by failure before anything came
// back: while member is still the group's choice, a new round starts.
func (t *Tester) Failed(member string) {
	if t.selected() == member {
		t.Info(fmt.Sprintf("outbound/urltest[%s]: a connection through %s failed; testing again", t.Spec.Tag, member))
		t.Trigger()
	}
}
