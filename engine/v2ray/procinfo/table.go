package procinfo

import (
	"encoding/binary"
	"net"
	"sync"
)

// The owner tables of Windows' IP helper (GetExtendedTcpTable with TCP_TABLE_OWNER_PID_ALL,
// GetExtendedUdpTable with UDP_TABLE_OWNER_PID): a 32-bit row count, then fixed rows in the
// machine's byte order whose addresses and ports are in network order. Sizes of one row:
const (
	tcp4RowSize = 24 // state, local address, local port, remote address, remote port, pid
	tcp6RowSize = 56 // local address[16], scope, port, remote address[16], scope, port, state, pid
	udp4RowSize = 12 // local address, local port, pid
	udp6RowSize = 28 // local address[16], scope, port, pid
)

// ownerRow is one socket of an owner table.
type ownerRow struct {
	local      net.IP
	localPort  uint16
	remote     net.IP
	remotePort uint16
	pid        uint32
}

// parseOwnerTable reads the rows of an owner table; a table shorter than its count says is
// read as far as it goes.
func parseOwnerTable(data []byte, udp, v6 bool) []ownerRow {
	if len(data) < 4 {
		return nil
	}
	count := int(binary.LittleEndian.Uint32(data))
	size := map[[2]bool]int{{false, false}: tcp4RowSize, {false, true}: tcp6RowSize,
		{true, false}: udp4RowSize, {true, true}: udp6RowSize}[[2]bool{udp, v6}]
	rows := make([]ownerRow, 0, min(count, (len(data)-4)/size))
	port := func(b []byte) uint16 { return binary.BigEndian.Uint16(b) }
	word := func(b []byte) uint32 { return binary.LittleEndian.Uint32(b) }
	for i, at := 0, 4; i < count && at+size <= len(data); i, at = i+1, at+size {
		r := data[at : at+size]
		var row ownerRow
		switch {
		case !udp && !v6:
			row = ownerRow{net.IP(clone(r[4:8])), port(r[8:]), net.IP(clone(r[12:16])), port(r[16:]), word(r[20:])}
		case !udp && v6:
			row = ownerRow{net.IP(clone(r[0:16])), port(r[20:]), net.IP(clone(r[24:40])), port(r[44:]), word(r[52:])}
		case udp && !v6:
			row = ownerRow{local: net.IP(clone(r[0:4])), localPort: port(r[4:]), pid: word(r[8:])}
		default:
			row = ownerRow{local: net.IP(clone(r[0:16])), localPort: port(r[20:]), pid: word(r[24:])}
		}
		if udp {
			row.remote, row.remotePort = net.IPv4zero, 0
		}
		rows = append(rows, row)
	}
	return rows
}

func clone(b []byte) []byte { return append([]byte(nil), b...) }

func min(a, b int) int {
	if a < b {
		return a
	}
	return b
}

// tableFinder finds owners in owner tables and remembers them per socket (process id and local
// end). Safe for concurrent use.
type tableFinder struct {
	table    func(udp, v6 bool) ([]byte, error) // the system's current table
	describe func(pid uint32) Process
	mutex    sync.Mutex
	cache    map[socketKey]Process
}

type socketKey struct {
	pid  uint32
	udp  bool
	ip   string
	port uint16
}

// owner answers the program of the best-fitting socket of `t` in the tables (an IPv4
// connection may come from an IPv6 socket with mapped addresses).
func (f *tableFinder) owner(t Tuple) (Process, bool) {
	best, score := ownerRow{}, -1
	for _, v6 := range []bool{t.LocalIP.To4() == nil, true} {
		data, err := f.table(t.UDP, v6)
		if err != nil {
			continue
		}
		for _, row := range parseOwnerTable(data, t.UDP, v6) {
			if s := matchScore(t, mapped(row.local, t.LocalIP), row.localPort, mapped(row.remote, t.RemoteIP), row.remotePort); s > score {
				best, score = row, s
			}
		}
		if score >= 0 || v6 {
			break
		}
	}
	if score < 0 || best.pid == 0 {
		return Process{}, false
	}
	key := socketKey{best.pid, t.UDP, string(best.local), best.localPort}
	f.mutex.Lock()
	p, ok := f.cache[key]
	f.mutex.Unlock()
	if ok {
		return p, true
	}
	p = f.describe(best.pid)
	f.mutex.Lock()
	if f.cache == nil || len(f.cache) >= cacheSize {
		f.cache = map[socketKey]Process{}
	}
	f.cache[key] = p
	f.mutex.Unlock()
	return p, true
}

// baseName is the file name of a Windows or POSIX path.
func baseName(path string) string {
	for i := len(path) - 1; i >= 0; i-- {
		if path[i] == '\\' || path[i] == '/' {
			return path[i+1:]
		}
	}
	return path
}
