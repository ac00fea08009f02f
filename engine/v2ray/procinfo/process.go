package procinfo

import (
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"sync"
	"syscall"
)

// Process is the program that holds a socket: its executable's path and file name. Name falls
// back to the process's comm when the executable cannot be read.
type Process struct {
	PID  int
	Path string
	Name string
}

// How many sockets' owners are remembered, and how many recent owners are looked at first.
const (
	cacheSize = 1024
	hintCount = 8
)

// Finder finds the owners of connections, remembering them per socket. Safe for concurrent use.
type Finder struct {
	root  string // "/proc", or a copy of its layout in tests
	mutex sync.Mutex
	cache map[uint64]Process // socket inode → owner
	hints []int              // the latest owners, newest first
}

// NewFinder makes a finder over the process table at `root` ("/proc").
func NewFinder(root string) *Finder {
	return &Finder{root: root, cache: map[uint64]Process{}}
}

// Lookup answers the program that owns the connection `t`, or false when no process of this
// machine holds it (a client elsewhere, or one that has gone).
func (f *Finder) Lookup(t Tuple) (Process, bool) {
	s, err := FindSocket(t)
	if err != nil || s.Inode == 0 {
		return Process{}, false
	}
	return f.Owner(s)
}

// Owner answers the process that holds the socket `s`: from the cache, else by reading the
// descriptors of the latest owners, then of the processes of the socket's user, then of the rest.
func (f *Finder) Owner(s Socket) (Process, bool) {
	f.mutex.Lock()
	p, ok := f.cache[s.Inode]
	hints := append([]int(nil), f.hints...)
	f.mutex.Unlock()
	if ok {
		return p, true
	}
	pid, found := f.holder(s, hints)
	if !found {
		return Process{}, false
	}
	p = f.describe(pid)
	f.mutex.Lock()
	if len(f.cache) >= cacheSize {
		f.cache = map[uint64]Process{}
	}
	f.cache[s.Inode] = p
	f.hints = append([]int{pid}, removeInt(f.hints, pid)...)
	if len(f.hints) > hintCount {
		f.hints = f.hints[:hintCount]
	}
	f.mutex.Unlock()
	return p, true
}

func removeInt(list []int, value int) []int {
	out := list[:0:0]
	for _, v := range list {
		if v != value {
			out = append(out, v)
		}
	}
	return out
}

func (f *Finder) holder(s Socket, hints []int) (int, bool) {
	link := "socket:[" + strconv.FormatUint(s.Inode, 10) + "]"
	seen := map[int]bool{}
	for _, pid := range hints {
		seen[pid] = true
		if f.holds(pid, link) {
			return pid, true
		}
	}
	dir, err := os.Open(f.root)
	if err != nil {
		return 0, false
	}
	names, _ := dir.Readdirnames(-1)
	dir.Close()
	var others []int
	for _, name := range names {
		pid, err := strconv.Atoi(name)
		if err != nil || seen[pid] {
			continue
		}
		var st syscall.Stat_t
		if syscall.Stat(filepath.Join(f.root, name), &st) != nil {
			continue
		}
		if st.Uid != s.UID {
			others = append(others, pid)
			continue
		}
		if f.holds(pid, link) {
			return pid, true
		}
	}
	// A socket may have been handed to a process of another user.
	for _, pid := range others {
		if f.holds(pid, link) {
			return pid, true
		}
	}
	return 0, false
}

// holds says whether one of the process's descriptors is `link` ("socket:[inode]").
func (f *Finder) holds(pid int, link string) bool {
	fdDir := filepath.Join(f.root, strconv.Itoa(pid), "fd")
	dir, err := os.Open(fdDir)
	if err != nil {
		return false
	}
	defer dir.Close()
	for {
		names, err := dir.Readdirnames(64)
		for _, name := range names {
			if target, err := os.Readlink(fdDir + "/" + name); err == nil && target == link {
				return true
			}
		}
		if err != nil || len(names) == 0 {
			return false
		}
	}
}

// describe reads the executable and the command name of a process.
func (f *Finder) describe(pid int) Process {
	base := filepath.Join(f.root, strconv.Itoa(pid))
	p := Process{PID: pid}
	if exe, err := os.Readlink(base + "/exe"); err == nil {
		p.Path = strings.TrimSuffix(exe, " (deleted)")
		p.Name = filepath.Base(p.Path)
	}
	if p.Name == "" {
		if comm, err := os.ReadFile(base + "/comm"); err == nil {
			p.Name = strings.TrimSuffix(string(comm), "\n")
		}
	}
	return p
}
