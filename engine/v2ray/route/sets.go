package route

import (
	"bytes"
	"context"
	"crypto/sha256"
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"runtime/debug"
	"sort"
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

// readAheadFile, in the working folder, lists the set files the last start read (JSON: format
// and path of each), so that the next process can read them before its first start.
const readAheadFile = "rule-sets-read-ahead.json"

type readAheadEntry struct {
	Format string `json:"format"`
	Path   string `json:"path"`
}

// readingAhead: the sets ReadAhead is compiling, by key; a start that needs one of them waits for
// that read instead of compiling the set a second time.
var readingAhead = struct {
	sync.Mutex
	pending map[keptKey]chan struct{}
}{pending: map[keptKey]chan struct{}{}}

func awaitReadAhead(key keptKey) {
	readingAhead.Lock()
	done := readingAhead.pending[key]
	readingAhead.Unlock()
	if done != nil {
		<-done
	}
}

// ReadAhead reads the set files the last start in the working folder `dir` read, compiles them in
// the background and keeps them as a start keeps its sets: a first start that comes with the same
// files takes them, or waits for the compiling still running, instead of compiling them itself.
// The wait between the engine's set-up and its first start goes to the reading. Nothing is read
// when no start has listed its sets; a file that cannot be read is left to the start.
func ReadAhead(dir string) {
	text, err := os.ReadFile(filepath.Join(dir, readAheadFile))
	if err != nil {
		return
	}
	var entries []readAheadEntry
	if json.Unmarshal(text, &entries) != nil {
		return
	}
	for _, entry := range entries {
		data, err := os.ReadFile(entry.Path)
		if err != nil {
			continue
		}
		key := keptKey{sha256.Sum256(data), entry.Format == "source"}
		if keptMatcher(key) != nil {
			continue
		}
		readingAhead.Lock()
		if readingAhead.pending[key] != nil {
			readingAhead.Unlock()
			continue
		}
		done := make(chan struct{})
		readingAhead.pending[key] = done
		readingAhead.Unlock()
		go func(format string) {
			defer func() {
				readingAhead.Lock()
				delete(readingAhead.pending, key)
				readingAhead.Unlock()
				close(done)
			}()
			if m, err := (&Set{Spec: SetSpec{Format: format}}).read(data); err == nil {
				keep(key, m)
			}
		}(entry.Format)
	}
}

// listReadAhead writes the list ReadAhead reads: the files the sets of this start are read from
// (a remote set's cached copy), when it differs from the one there.
func listReadAhead(dir string, sets []SetSpec) {
	if dir == "" {
		return
	}
	entries := []readAheadEntry{}
	for _, spec := range sets {
		path := spec.Path
		if spec.Type != "local" && spec.Type != "" && spec.Type != "remote" {
			continue
		}
		if spec.Type == "remote" {
			path = (&Set{Spec: spec}).CachePath(dir)
		}
		if path != "" {
			entries = append(entries, readAheadEntry{spec.Format, path})
		}
	}
	sort.Slice(entries, func(i, j int) bool { return entries[i].Path < entries[j].Path })
	text, err := json.Marshal(entries)
	if err != nil {
		return
	}
	file := filepath.Join(dir, readAheadFile)
	if old, err := os.ReadFile(file); err == nil && bytes.Equal(old, text) {
		return
	}
	if len(entries) == 0 {
		os.Remove(file)
		return
	}
	os.WriteFile(file, text, 0o600)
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
		awaitReadAhead(key)
		m = keptMatcher(key)
	}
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
