package procinfo

import (
	"encoding/binary"
	"net"
	"testing"
)

// ownerTableBytes lays rows out as Windows' IP helper does (TCP_TABLE_OWNER_PID_ALL,
// UDP_TABLE_OWNER_PID; little-endian words, addresses and ports in network order).
func ownerTableBytes(udp, v6 bool, rows []ownerRow) []byte {
	size := map[[2]bool]int{{false, false}: tcp4RowSize, {false, true}: tcp6RowSize,
		{true, false}: udp4RowSize, {true, true}: udp6RowSize}[[2]bool{udp, v6}]
	out := make([]byte, 4+size*len(rows))
	binary.LittleEndian.PutUint32(out, uint32(len(rows)))
	for i, row := range rows {
		r := out[4+i*size:]
		ip := func(at int, addr net.IP) {
			if v6 {
				copy(r[at:at+16], addr.To16())
			} else {
				copy(r[at:at+4], addr.To4())
			}
		}
		port := func(at int, p uint16) { binary.BigEndian.PutUint16(r[at:], p) }
		pid := func(at int) { binary.LittleEndian.PutUint32(r[at:], row.pid) }
		switch {
		case !udp && !v6:
			binary.LittleEndian.PutUint32(r, 5) // ESTABLISHED
			ip(4, row.local)
			port(8, row.localPort)
			ip(12, row.remote)
			port(16, row.remotePort)
			pid(20)
		case !udp && v6:
			ip(0, row.local)
			port(20, row.localPort)
			ip(24, row.remote)
			port(44, row.remotePort)
			binary.LittleEndian.PutUint32(r[48:], 5)
			pid(52)
		case udp && !v6:
			ip(0, row.local)
			port(4, row.localPort)
			pid(8)
		default:
			ip(0, row.local)
			port(20, row.localPort)
			pid(24)
		}
	}
	return out
}

// A recorded moment of the owner tables: a.exe (pid 100) and b.exe (pid 200) each hold a TCP
// connection to the mixed port, b.exe's on an IPv6 socket with a mapped address; a.exe also
// holds an unconnected UDP socket; the mixed port itself is pid 50's. Each case is a connection
// as the mixed port sees it, the program the tables give it, and which way the per-application
// rule of each mode sends it.
func TestOwnerTablesAndPerApplicationModes(t *testing.T) {
	loopback := net.IPv4(127, 0, 0, 1)
	mixed := uint16(12334)
	tables := map[[2]bool][]byte{
		{false, false}: ownerTableBytes(false, false, []ownerRow{
			{local: loopback, localPort: mixed, remote: net.IPv4zero, pid: 50}, // listening
			{local: loopback, localPort: mixed, remote: loopback, remotePort: 50001, pid: 50},
			{local: loopback, localPort: 50001, remote: loopback, remotePort: mixed, pid: 100},
		}),
		{false, true}: ownerTableBytes(false, true, []ownerRow{
			{local: net.ParseIP("::ffff:127.0.0.1"), localPort: 50002, remote: net.ParseIP("::ffff:127.0.0.1"), remotePort: mixed, pid: 200},
		}),
		{true, false}: ownerTableBytes(true, false, []ownerRow{{local: net.IPv4zero, localPort: 50003, pid: 100}}),
		{true, true}:  ownerTableBytes(true, true, nil),
	}
	paths := map[uint32]string{50: `C:\Program Files\Velmorin\velmorinvpn.exe`,
		100: `C:\Tools\a.exe`, 200: `C:\Tools\B.EXE`}
	described := 0
	finder := &tableFinder{
		table: func(udp, v6 bool) ([]byte, error) { return tables[[2]bool{udp, v6}], nil },
		describe: func(pid uint32) Process {
			described++
			return Process{PID: int(pid), Path: paths[pid], Name: baseName(paths[pid])}
		},
	}
	connection := func(udp bool, port uint16) Tuple {
		return Tuple{UDP: udp, LocalIP: loopback, LocalPort: port, RemoteIP: loopback, RemotePort: mixed}
	}
	cases := []struct {
		name      string
		tuple     Tuple
		program   string // "" when no process holds it
		inInclude bool   // proxied in the include mode (list: a.exe)
		inExclude bool   // proxied in the exclude mode (list: a.exe)
	}{
		{"a.exe over TCP", connection(false, 50001), "a.exe", true, false},
		{"b.exe on an IPv6 socket", connection(false, 50002), "B.EXE", false, true},
		{"a.exe's unconnected UDP socket", connection(true, 50003), "a.exe", true, false},
		{"a connection nobody holds", connection(false, 50009), "", false, true},
	}
	// The client's rule names the list and goes direct; the include mode inverts it.
	list := NewPrograms([]string{"a.exe"}, nil)
	for _, c := range cases {
		p, found := finder.owner(c.tuple)
		if found != (c.program != "") || p.Name != c.program {
			t.Errorf("%s: got %+v found=%v, want %q", c.name, p, found, c.program)
		}
		direct := func(invert bool) bool { return list.Match(p.Name, p.Path) != invert }
		proxiedInclude, proxiedExclude := !direct(true), !direct(false)
		if proxiedInclude != c.inInclude || proxiedExclude != c.inExclude {
			t.Errorf("%s: proxied include=%v exclude=%v, want %v %v", c.name, proxiedInclude, proxiedExclude, c.inInclude, c.inExclude)
		}
	}
	if got := baseName(paths[200]); NewPrograms([]string{"b.exe"}, nil).Match(got, "") != foldCase {
		t.Errorf("b.exe against %q: case folding should be %v", got, foldCase)
	}

	// Each socket's owner is described once; the memory is bounded.
	before := described
	finder.owner(connection(false, 50001))
	if described != before {
		t.Errorf("a remembered socket was described again")
	}
	finder.cache = map[socketKey]Process{}
	for i := 0; len(finder.cache) < cacheSize; i++ {
		finder.cache[socketKey{pid: uint32(1000 + i)}] = Process{}
	}
	finder.owner(connection(false, 50001))
	if len(finder.cache) != 1 {
		t.Errorf("the cache holds %d owners past its bound", len(finder.cache))
	}
}

func TestParseOwnerTableCutShort(t *testing.T) {
	full := ownerTableBytes(false, false, []ownerRow{
		{local: net.IPv4(127, 0, 0, 1), localPort: 1, remote: net.IPv4(127, 0, 0, 1), remotePort: 2, pid: 7},
		{local: net.IPv4(127, 0, 0, 1), localPort: 3, remote: net.IPv4(127, 0, 0, 1), remotePort: 4, pid: 8},
	})
	for _, c := range []struct {
		data []byte
		rows int
	}{{nil, 0}, {full[:3], 0}, {full[:4+tcp4RowSize+5], 1}, {full, 2}} {
		if got := parseOwnerTable(c.data, false, false); len(got) != c.rows {
			t.Errorf("%d bytes: %d rows, want %d", len(c.data), len(got), c.rows)
		}
	}
}
