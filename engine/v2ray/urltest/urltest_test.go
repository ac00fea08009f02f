package urltest

import (
	"context"
	"errors"
	"fmt"
	"strings"
	"sync"
	"sync/atomic"
	"testing"
	"time"
)

// waitFor waits (generously) until cond holds.
func waitFor(t *testing.T, what string, cond func() bool) {
	t.Helper()
	deadline := time.Now().Add(20 * time.Second)
	for !cond() {
		if time.Now().After(deadline) {
			t.Fatalf("waited in vain for %s", what)
		}
		time.Sleep(5 * time.Millisecond)
	}
}

// group is a test group: each member's delay (Unreachable: it fails), the tests asked and the
// results reported.
type group struct {
	mu       sync.Mutex
	delays   map[string]int64
	tests    map[string]int
	reports  []string
	selected atomic.Value
	tester   *Tester
}

// newGroup makes the group's tester; run starts it (until the test ends).
func newGroup(t *testing.T, run bool, tolerance int64, delays map[string]int64, members ...string) *group {
	g := &group{delays: delays, tests: map[string]int{}}
	g.selected.Store(members[0])
	g.tester = New(Config{
		Spec:     Spec{Tag: "auto", Members: members, URL: "http://test.invalid/", Interval: "1h", Tolerance: tolerance},
		Selected: &g.selected,
		Test: func(member, url string, timeout time.Duration) (int64, error) {
			g.mu.Lock()
			defer g.mu.Unlock()
			g.tests[member]++
			if d := g.delays[member]; d < Unreachable {
				return d, nil
			}
			return 0, errors.New("the server did not answer")
		},
		Report: func(member string, delay int64, selected string) {
			g.mu.Lock()
			defer g.mu.Unlock()
			g.reports = append(g.reports, fmt.Sprintf("%s=%d->%s", member, delay, selected))
		},
		Warn: func(string) {},
		Info: func(string) {},
	})
	if run {
		ctx, cancel := context.WithCancel(context.Background())
		done := make(chan struct{})
		go func() { g.tester.Run(ctx); close(done) }()
		t.Cleanup(func() { cancel(); <-done })
	}
	return g
}

func (g *group) testsOf(member string) int {
	g.mu.Lock()
	defer g.mu.Unlock()
	return g.tests[member]
}

func (g *group) setDelay(member string, delay int64) {
	g.mu.Lock()
	defer g.mu.Unlock()
	g.delays[member] = delay
}

func (g *group) reportedPrefix(prefix string) bool {
	g.mu.Lock()
	defer g.mu.Unlock()
	for _, r := range g.reports {
		if strings.HasPrefix(r, prefix) {
			return true
		}
	}
	return false
}

func (g *group) current() string { return g.selected.Load().(string) }

// A round's choice once the group runs (a first round found "a" fastest): the fastest live member,
// unless the current one is within the tolerance; a dead current member is left at once.
func TestRoundChoice(t *testing.T) {
	cases := []struct {
		name      string
		tolerance int64
		delays    map[string]int64
		want      string
	}{
		{"faster by more than the tolerance", 50, map[string]int64{"a": 200, "b": 40, "c": Unreachable}, "b"},
		{"faster within the tolerance", 50, map[string]int64{"a": 80, "b": 40}, "a"},
		{"the current member is dead", 50, map[string]int64{"a": Unreachable, "b": 900, "c": 300}, "c"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			members := []string{"a", "b"}
			if _, ok := c.delays["c"]; ok {
				members = append(members, "c")
			}
			g := newGroup(t, false, c.tolerance, map[string]int64{"a": 10, "b": 500, "c": 500}, members...)
			g.tester.round(context.Background())
			if got := g.current(); got != "a" {
				t.Fatalf("the first round chose %s", got)
			}
			for m, d := range c.delays {
				g.setDelay(m, d)
			}
			g.mu.Lock()
			g.reports = nil
			g.mu.Unlock()
			g.tester.round(context.Background())
			if got := g.current(); got != c.want {
				t.Errorf("chose %s, want %s", got, c.want)
			}
			for _, m := range members {
				if want := fmt.Sprintf("%s=%d->", m, c.delays[m]); !g.reportedPrefix(want) {
					t.Errorf("no report %s...: %v", want, g.reports)
				}
			}
		})
	}
}

// A group none of whose members answers from the start stays with its first member.
func TestNobodyAnswers(t *testing.T) {
	g := newGroup(t, false, 50, map[string]int64{"a": Unreachable, "b": Unreachable}, "a", "b")
	g.tester.round(context.Background())
	if got := g.current(); got != "a" || !g.tester.isReady() {
		t.Errorf("chose %s (ready %v)", got, g.tester.isReady())
	}
}

// A failed connection through the chosen member starts a new round, which leaves that member
// once it stopped answering.
func TestFailureTestsAgain(t *testing.T) {
	g := newGroup(t, true, 50, map[string]int64{"a": 20, "b": 100}, "a", "b")
	waitFor(t, "the first round", func() bool { return g.testsOf("a") == 1 && g.testsOf("b") == 1 && g.tester.isReady() })
	g.setDelay("a", Unreachable)
	g.tester.Failed("a")
	waitFor(t, "a second round", func() bool { return g.testsOf("b") == 2 })
	waitFor(t, "the move to b", func() bool { return g.current() == "b" })
	waitFor(t, "the report", func() bool { return g.reportedPrefix(fmt.Sprintf("a=%d->b", Unreachable)) })
}

// New traffic waits for the first member that answers, not for the whole round.
func TestTrafficWaitsForTheFirstAnswer(t *testing.T) {
	release := make(chan struct{})
	var selected atomic.Value
	selected.Store("slow")
	tester := New(Config{
		Spec:     Spec{Tag: "auto", Members: []string{"slow", "fast"}, URL: "http://test.invalid/"},
		Selected: &selected,
		Test: func(member, url string, timeout time.Duration) (int64, error) {
			if member == "slow" {
				<-release
			}
			return 30, nil
		},
		Report: func(string, int64, string) {},
		Warn:   func(string) {},
		Info:   func(string) {},
	})
	ctx, cancel := context.WithCancel(context.Background())
	done := make(chan struct{})
	go func() { tester.Run(ctx); close(done) }()
	waited := make(chan struct{})
	go func() { tester.WaitFirstAnswer(context.Background()); close(waited) }()
	<-waited // the slow member still has not answered
	if got := selected.Load(); got != "fast" {
		t.Errorf("traffic goes to %v, want fast", got)
	}
	close(release)
	cancel()
	<-done
}

// An interval or idle time-out that is not a duration is warned about and the default used.
func TestDurationsThatCannotBeRead(t *testing.T) {
	var warnings []string
	tester := New(Config{Spec: Spec{Tag: "auto", Interval: "often", Idle: "-3s", Tolerance: -5},
		Warn: func(text string) { warnings = append(warnings, text) }})
	if tester.interval != 5*time.Minute || tester.idle != defaultIdleTimeout || tester.Spec.Tolerance != 0 {
		t.Errorf("interval %v, idle %v, tolerance %d", tester.interval, tester.idle, tester.Spec.Tolerance)
	}
	want := []string{`outbound/urltest[auto]: interval "often" is not a duration; testing every 5m0s`,
		`outbound/urltest[auto]: idle_timeout "-3s" is not a duration; pausing after 30m0s`}
	if fmt.Sprint(warnings) != fmt.Sprint(want) {
		t.Errorf("warnings %q, want %q", warnings, want)
	}
}
