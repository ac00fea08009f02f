package route

import (
	"context"
	"crypto/sha256"
	"fmt"
	"os"
	"path/filepath"
	"runtime/debug"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"velmorin/ruleset"
)

// SetSpec is one rule set of the route.
type SetSpec struct {
	Tag            string `json:"tag"`
	Type           string `json:"type"`   // "local", "remote"
	Format         string `json:"format"` // "binary", "source"
	Path           string `json:"path"`
	URL            string `json:"url"`
	DownloadDetour string `json:"download_detour"`
	UpdateInterval string `json:"update_interval"`
}

// Set is one rule set, read in the background from the start on (Matcher waits for that first
// read); its matcher is swapped when a download brings a new one.
type Set struct {
	Spec    SetSpec
	log     Log
	matcher atomic.Value  // *ruleset.Matcher; nil when the set failed
	loaded  chan struct{} // closed when the first read has ended; nil for a set nothing reads
	started *ruleset.Matcher
}

// Matcher answers the set as loaded now, once its first read has ended; nil when it failed or
// has not come yet.
func (s *Set) Matcher() *ruleset.Matcher {
	s.waitLoaded()
	m, _ := s.matcher.Load().(*ruleset.Matcher)
	return m
}

// Started answers the set as its first read left it (a remote set's copy from before the run's
// downloads), once that read has ended; nil when it failed.
func (s *Set) Started() *ruleset.Matcher {
	s.waitLoaded()
	return s.started
}

func (s *Set) waitLoaded() {
	if s.loaded != nil {
		<-s.loaded
	}
}

// keptKey names a compiled set by its file's content and the form it was read in.
type keptKey struct {
	sum    [sha256.Size]byte
	source bool
}

// kept holds the sets the last start compiled: a start whose set files have not changed takes
// them from here instead of reading and compiling them again (tens of milliseconds for the ads
// set). Only the sets of the last start are kept; what the start before it compiled is let go
// once this start's sets have been read. Matchers are never changed once compiled, so runs
// share them.
var kept = struct {
	sync.Mutex
	current, previous map[keptKey]*ruleset.Matcher
	generation        uint64
}{current: map[keptKey]*ruleset.Matcher{}}

// beginKept starts a start's share of kept; done lets go of what the start before it compiled and
// this one did not use.
func beginKept() (done func()) {
	kept.Lock()
	defer kept.Unlock()
	kept.generation++
	generation := kept.generation
	kept.previous, kept.current = kept.current, map[keptKey]*ruleset.Matcher{}
	return func() {
		kept.Lock()
		defer kept.Unlock()
		if kept.generation == generation {
			kept.previous = nil
		}
	}
}

func keptMatcher(key keptKey) *ruleset.Matcher {
	kept.Lock()
	defer kept.Unlock()
	m := kept.current[key]
	if m == nil {
		if m = kept.previous[key]; m != nil {
			kept.current[key] = m
		}
	}
	return m
}

func keep(key keptKey, m *ruleset.Matcher) {
	kept.Lock()
	defer kept.Unlock()
	kept.current[key] = m
}

// CachePath is where a remote set's last good download is kept.
func (s *Set) CachePath(dir string) string {
	name := strings.Map(func(c rune) rune {
		if c == '/' || c == '\\' || c == 0 {
			return '_'
		}
		return c
	}, s.Spec.Tag)
	if name == "." || name == ".." {
		name = "_" + name
	}
	return filepath.Join(dir, "rule-set-cache", name)
}

// read parses a set in the form its options name (the compiled one also by its magic).
func (s *Set) read(data []byte) (*ruleset.Matcher, error) {
	var set *ruleset.Set
	var err error
	if s.Spec.Format == "source" && !ruleset.IsBinary(data) {
		set, err = ruleset.ParseSource(data)
	} else {
		set, err = ruleset.ReadBinary(data)
	}
	if err != nil {
		return nil, err
	}
	return ruleset.Compile(set), nil
}

func (s *Set) fail(what string, err error) {
	s.log(Error, fmt.Sprintf("router: rule-set %s: %s: %v; its rules match nothing", s.Spec.Tag, what, err))
}

// load reads a local set, or the cached copy of a remote one, and ends the first read.
func (s *Set) load(dir string) {
	defer close(s.loaded)
	path := s.Spec.Path
	if s.Spec.Type == "remote" {
		path = s.CachePath(dir)
		if _, err := os.Stat(path); err != nil {
			return // not downloaded yet
		}
	} else if s.Spec.Type != "local" && s.Spec.Type != "" {
		s.fail("type "+s.Spec.Type, fmt.Errorf("not supported"))
		return
	}
	data, err := os.ReadFile(path)
	if err != nil {
		s.fail("read", err)
		return
	}
	key := keptKey{sha256.Sum256(data), s.Spec.Format == "source"}
	m := keptMatcher(key)
	if m == nil {
		if m, err = s.read(data); err != nil {
			s.fail(path, err)
			return
		}
		keep(key, m)
	}
	s.started = m
	s.matcher.Store(m)
}

// Download fetches a set's URL through the given outbound.
type Download func(ctx context.Context, outbound, url string) ([]byte, error)

// Fetch downloads a remote set through its outbound (else fallbackDetour); a good download
// replaces the matcher and the cached copy, a failed one keeps what there is.
func (s *Set) Fetch(ctx context.Context, download Download, dir, fallbackDetour string) {
	s.waitLoaded() // the cached copy read at start must not replace a newer download
	detour := s.Spec.DownloadDetour
	if detour == "" {
		detour = fallbackDetour
	}
	data, err := download(ctx, detour, s.Spec.URL)
	// The download's buffers (up to twice the largest set) go back to the system, not to the
	// heap's idle part: fetches are rare.
	defer debug.FreeOSMemory()
	if err == nil {
		var m *ruleset.Matcher
		if m, err = s.read(data); err == nil {
			s.matcher.Store(m)
			path := s.CachePath(dir)
			os.MkdirAll(filepath.Dir(path), 0o700)
			if werr := os.WriteFile(path+".part", data, 0o600); werr == nil {
				os.Rename(path+".part", path)
			}
			s.log(Info, fmt.Sprintf("router: rule-set %s: downloaded", s.Spec.Tag))
			return
		}
	}
	if s.Matcher() != nil {
		s.log(Warning, fmt.Sprintf("router: rule-set %s: download failed: %v; the cached copy is used", s.Spec.Tag, err))
		return
	}
	s.fail("download", err)
}

// UpdateInterval reads "1d", "12h", "30m" ...; default one day.
func UpdateInterval(text string) time.Duration {
	if text == "" {
		return 24 * time.Hour
	}
	if strings.HasSuffix(text, "d") {
		if days, err := strconv.Atoi(strings.TrimSuffix(text, "d")); err == nil && days > 0 {
			return time.Duration(days) * 24 * time.Hour
		}
	}
	if d, err := time.ParseDuration(text); err == nil && d >= time.Minute {
		return d
	}
	return 24 * time.Hour
}
