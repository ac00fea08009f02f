package procinfo

import (
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"sync"
	"syscall"

	"golang.org/x/sys/unix"
)

// How many recent owners are looked at first.
const hintCount = 8

// Finder finds the owners of connections, remembering them per socket. Safe for concurrent use.
type Finder struct {
	root  string // "/proc", or a copy of its layout in tests
	mutex sync.Mutex
	cache map[uint64]Process // socket inode → owner
	hints []hint             // the latest owners, newest first
}

// hint is a recent owner and the descriptor that held its socket: programs tend to open their
// next socket under the number the last one had, so that descriptor is read first.
type hint struct {
	pid int
	fd  string
}

// Root is the process table of the system.
const Root = "/proc"

// NewFinder makes a finder over the process table at `root` (Root).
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

// ListenerOwner answers the program that listens on the local end of `t` (its remote address
// unspecified, port 0).
func (f *Finder) ListenerOwner(t Tuple) (Process, bool) {
	s, err := FindSocket(t)
	if err != nil || s.Inode == 0 {
		return Process{}, false
	}
	return f.Owner(s)
}

// ParentOf reads a process's parent from <root>/<pid>/stat ("pid (comm) state ppid ..."; the
// command name may hold spaces and parentheses), 0 when it cannot be read.
func (f *Finder) ParentOf(pid int) int {
	stat, err := os.ReadFile(f.root + "/" + strconv.Itoa(pid) + "/stat")
	if err != nil {
		return 0
	}
	end := strings.LastIndexByte(string(stat), ')')
	if end < 0 {
		return 0
	}
	fields := strings.Fields(string(stat[end+1:]))
	if len(fields) < 2 {
		return 0
	}
	parent, _ := strconv.Atoi(fields[1])
	return parent
}

// Owner answers the process that holds the socket `s`: from the cache, else by reading the
// descriptors of the latest owners, then of the processes of the socket's user, then of the rest.
func (f *Finder) Owner(s Socket) (Process, bool) {
	f.mutex.Lock()
	p, ok := f.cache[s.Inode]
	hints := append([]hint(nil), f.hints...)
	f.mutex.Unlock()
	if ok {
		return p, true
	}
	h, found := f.holder(s, hints)
	if !found {
		return Process{}, false
	}
	p = f.describe(h.pid)
	f.mutex.Lock()
	if len(f.cache) >= cacheSize {
		f.cache = map[uint64]Process{}
	}
	f.cache[s.Inode] = p
	f.hints = append([]hint{h}, withoutPid(f.hints, h.pid)...)
	if len(f.hints) > hintCount {
		f.hints = f.hints[:hintCount]
	}
	f.mutex.Unlock()
	return p, true
}

func withoutPid(list []hint, pid int) []hint {
	out := list[:0:0]
	for _, h := range list {
		if h.pid != pid {
			out = append(out, h)
		}
	}
	return out
}

func (f *Finder) holder(s Socket, hints []hint) (hint, bool) {
	link := "socket:[" + strconv.FormatUint(s.Inode, 10) + "]"
	seen := map[int]bool{}
	for _, h := range hints {
		seen[h.pid] = true
		if fd, ok := f.holds(h.pid, link, h.fd); ok {
			return hint{h.pid, fd}, true
		}
	}
	dir, err := os.Open(f.root)
	if err != nil {
		return hint{}, false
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
		if fd, ok := f.holds(pid, link, ""); ok {
			return hint{pid, fd}, true
		}
	}
	// A socket may have been handed to a process of another user.
	for _, pid := range others {
		if fd, ok := f.holds(pid, link, ""); ok {
			return hint{pid, fd}, true
		}
	}
	return hint{}, false
}

// holds answers the descriptor of the process that is `link` ("socket:[inode]"), trying
// `first` before the others. Reads the links relative to the open folder, which spares the
// kernel a path walk per descriptor.
func (f *Finder) holds(pid int, link, first string) (string, bool) {
	dir, err := unix.Open(f.root+"/"+strconv.Itoa(pid)+"/fd", unix.O_RDONLY|unix.O_DIRECTORY|unix.O_CLOEXEC, 0)
	if err != nil {
		return "", false
	}
	defer unix.Close(dir)
	var target [64]byte
	is := func(name string) bool {
		size, err := unix.Readlinkat(dir, name, target[:])
		return err == nil && string(target[:size]) == link
	}
	if first != "" && is(first) {
		return first, true
	}
	buffer := buffers.Get().(*[]byte)
	defer buffers.Put(buffer)
	var names []string
	for {
		n, err := unix.Getdents(dir, *buffer)
		if err != nil || n <= 0 {
			return "", false
		}
		_, _, names = unix.ParseDirent((*buffer)[:n], -1, names[:0])
		for _, name := range names {
			if name != first && is(name) {
				return name, true
			}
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
