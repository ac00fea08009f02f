// On Windows the socket and its process come from the IP helper's owner tables
// (GetExtendedTcpTable, GetExtendedUdpTable), the executable from QueryFullProcessImageNameW
// (the process list's file name when the process may not be opened).
package procinfo

import (
	"syscall"
	"unsafe"

	"golang.org/x/sys/windows"
)

// Root means nothing on Windows: the tables are the system's.
const Root = ""

// Finder finds the owners of connections, remembering them per socket. Safe for concurrent use.
type Finder struct {
	tables tableFinder
}

// NewFinder makes a finder over the system's owner tables.
func NewFinder(string) *Finder {
	return &Finder{tables: tableFinder{table: ownerTable, describe: describe}}
}

// Lookup answers the program that owns the connection `t`, or false when no process of this
// machine holds it (a client elsewhere, or one that has gone).
func (f *Finder) Lookup(t Tuple) (Process, bool) {
	return f.tables.owner(t)
}

// ListenerOwner answers the program that listens on the local end of `t` (its remote address
// unspecified, port 0).
func (f *Finder) ListenerOwner(t Tuple) (Process, bool) {
	return f.tables.owner(t)
}

// ParentOf answers a process's parent from the process list, 0 when it is not there.
func (f *Finder) ParentOf(pid int) int {
	parent := 0
	eachProcess(func(e *windows.ProcessEntry32) bool {
		if int(e.ProcessID) == pid {
			parent = int(e.ParentProcessID)
			return false
		}
		return true
	})
	return parent
}

var (
	iphlpapi            = windows.NewLazySystemDLL("iphlpapi.dll")
	getExtendedTCPTable = iphlpapi.NewProc("GetExtendedTcpTable")
	getExtendedUDPTable = iphlpapi.NewProc("GetExtendedUdpTable")
)

const (
	tcpTableOwnerPIDAll = 5 // TCP_TABLE_OWNER_PID_ALL
	udpTableOwnerPID    = 1 // UDP_TABLE_OWNER_PID
)

// ownerTable answers the system's current TCP or UDP owner table of one address family.
func ownerTable(udp, v6 bool) ([]byte, error) {
	proc, class := getExtendedTCPTable, uintptr(tcpTableOwnerPIDAll)
	if udp {
		proc, class = getExtendedUDPTable, udpTableOwnerPID
	}
	family := uintptr(windows.AF_INET)
	if v6 {
		family = windows.AF_INET6
	}
	size := uint32(16 << 10)
	for tries := 0; tries < 8; tries++ { // the table may grow between the calls
		buffer := make([]byte, size)
		r, _, _ := proc.Call(uintptr(unsafe.Pointer(&buffer[0])), uintptr(unsafe.Pointer(&size)), 0, family, class, 0)
		switch syscall.Errno(r) {
		case 0:
			return buffer, nil
		case windows.ERROR_INSUFFICIENT_BUFFER:
			size += 4096
		default:
			return nil, syscall.Errno(r)
		}
	}
	return nil, windows.ERROR_INSUFFICIENT_BUFFER
}

// describe reads a process's executable; without the right to open it, the file name from the
// process list.
func describe(pid uint32) Process {
	p := Process{PID: int(pid)}
	if handle, err := windows.OpenProcess(windows.PROCESS_QUERY_LIMITED_INFORMATION, false, pid); err == nil {
		var buffer [windows.MAX_LONG_PATH]uint16
		size := uint32(len(buffer))
		if windows.QueryFullProcessImageName(handle, 0, &buffer[0], &size) == nil {
			p.Path = windows.UTF16ToString(buffer[:size])
			p.Name = baseName(p.Path)
		}
		windows.CloseHandle(handle)
	}
	if p.Name == "" {
		eachProcess(func(e *windows.ProcessEntry32) bool {
			if e.ProcessID == pid {
				p.Name = windows.UTF16ToString(e.ExeFile[:])
				return false
			}
			return true
		})
	}
	return p
}

// eachProcess calls `visit` with the entries of the process list until it answers false.
func eachProcess(visit func(*windows.ProcessEntry32) bool) {
	snapshot, err := windows.CreateToolhelp32Snapshot(windows.TH32CS_SNAPPROCESS, 0)
	if err != nil {
		return
	}
	defer windows.CloseHandle(snapshot)
	entry := windows.ProcessEntry32{Size: uint32(unsafe.Sizeof(windows.ProcessEntry32{}))}
	for err = windows.Process32First(snapshot, &entry); err == nil; err = windows.Process32Next(snapshot, &entry) {
		if !visit(&entry) {
			return
		}
	}
}
