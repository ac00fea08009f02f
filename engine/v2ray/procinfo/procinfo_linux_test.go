package procinfo

import (
	"encoding/binary"
	"net"
	"os"
	"path/filepath"
	"testing"

	"golang.org/x/sys/unix"
)

func tcp4(local string, lport uint16, remote string, rport uint16) Tuple {
	return Tuple{LocalIP: net.ParseIP(local), LocalPort: lport, RemoteIP: net.ParseIP(remote), RemotePort: rport}
}

func TestParseProcNet(t *testing.T) {
	// Words in host order: 127.0.0.1 is 0100007F on little-endian machines.
	word := func(ip string) string {
		v4 := net.ParseIP(ip).To4()
		b := make([]byte, 4)
		nativeEndian.PutUint32(b, binary.BigEndian.Uint32(v4))
		return hexUpper(b)
	}
	table := "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n" +
		"   0: " + word("127.0.0.1") + ":1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1 0000000000000000 100 0 0 10 0\n" +
		"   1: " + word("127.0.0.1") + ":C350 " + word("127.0.0.1") + ":1F90 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0000000000000000 20 4 30 10 -1\n" +
		"   2: garbage line\n" +
		"   3: ZZZZ:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 333 1\n" +
		"   4: 00000000:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000   101        0 444 2\n"
	cases := []struct {
		name  string
		tuple Tuple
		want  Socket
		found bool
	}{
		{"established TCP by both ends", tcp4("127.0.0.1", 50000, "127.0.0.1", 8080), Socket{UID: 1000, Inode: 222}, true},
		{"another remote port", tcp4("127.0.0.1", 50000, "127.0.0.1", 8081), Socket{}, false},
		{"a listener is no connection's end", tcp4("127.0.0.1", 8080, "127.0.0.1", 50000), Socket{}, false},
		{"unconnected UDP on the wildcard address", Tuple{UDP: true, LocalIP: net.ParseIP("172.19.0.1"), LocalPort: 53, RemoteIP: net.ParseIP("10.0.0.1"), RemotePort: 53}, Socket{UID: 101, Inode: 444}, true},
		{"TCP never takes an unconnected socket", tcp4("172.19.0.1", 53, "10.0.0.1", 53), Socket{}, false},
	}
	for _, c := range cases {
		got, score := parseProcNet([]byte(table), c.tuple)
		if (score >= 0) != c.found || (c.found && got != c.want) {
			t.Errorf("%s: got %+v (score %d), want %+v found=%v", c.name, got, score, c.want, c.found)
		}
	}
	// IPv6 table: ::1 and an IPv4-mapped address, four words each in host order.
	words6 := func(ip string) string {
		b16 := net.ParseIP(ip).To16()
		out := make([]byte, 16)
		for i := 0; i < 16; i += 4 {
			nativeEndian.PutUint32(out[i:], binary.BigEndian.Uint32(b16[i:]))
		}
		return hexUpper(out)
	}
	table6 := "  sl  local_address                         remote_address                        st ...\n" +
		"   0: " + words6("::1") + ":C350 " + words6("::1") + ":1F90 01 00000000:00000000 00:00000000 00000000  1000        0 555 1\n" +
		"   1: " + words6("::ffff:127.0.0.1") + ":C351 " + words6("::ffff:127.0.0.1") + ":1F90 01 00000000:00000000 00:00000000 00000000  1000        0 666 1\n"
	if got, score := parseProcNet([]byte(table6), Tuple{LocalIP: net.ParseIP("::1"), LocalPort: 50000, RemoteIP: net.ParseIP("::1"), RemotePort: 8080}); score < 0 || got.Inode != 555 {
		t.Errorf("IPv6: got %+v score %d", got, score)
	}
	if got, score := parseProcNet([]byte(table6), tcp4("127.0.0.1", 50001, "127.0.0.1", 8080)); score < 0 || got.Inode != 666 {
		t.Errorf("IPv4 on an IPv6 socket: got %+v score %d", got, score)
	}
	if _, score := parseProcNet([]byte("only a title\n\x00\xff:::\n"), tcp4("127.0.0.1", 1, "127.0.0.1", 2)); score >= 0 {
		t.Errorf("garbage matched")
	}
}

func hexUpper(b []byte) string {
	const digits = "0123456789ABCDEF"
	out := make([]byte, 0, 2*len(b))
	for _, c := range b {
		out = append(out, digits[c>>4], digits[c&15])
	}
	return string(out)
}

// message builds one netlink message of `kind` with `body`, padded to four bytes.
func message(kind uint16, body []byte) []byte {
	b := make([]byte, nlHeaderSize+len(body))
	nativeEndian.PutUint32(b[0:], uint32(len(b)))
	nativeEndian.PutUint16(b[4:], kind)
	copy(b[nlHeaderSize:], body)
	for len(b)%4 != 0 {
		b = append(b, 0)
	}
	return b
}

func diagBody(family byte, lport, rport uint16, local, remote net.IP, uid, inode uint32) []byte {
	b := make([]byte, diagMessageSize)
	b[0] = family
	binary.BigEndian.PutUint16(b[4:], lport)
	binary.BigEndian.PutUint16(b[6:], rport)
	if family == unix.AF_INET {
		copy(b[8:], local.To4())
		copy(b[24:], remote.To4())
	} else {
		copy(b[8:], local.To16())
		copy(b[24:], remote.To16())
	}
	nativeEndian.PutUint32(b[64:], uid)
	nativeEndian.PutUint32(b[68:], inode)
	return b
}

func errorBody(code int32) []byte {
	b := make([]byte, 20)
	nativeEndian.PutUint32(b, uint32(code))
	return b
}

func TestParseDiag(t *testing.T) {
	lo := net.ParseIP("127.0.0.1")
	two := append(message(sockDiagByFamily, diagBody(unix.AF_INET, 50000, 8080, lo, lo, 1000, 222)),
		message(sockDiagByFamily, diagBody(unix.AF_INET6, 53, 0, net.IPv6zero, net.IPv6zero, 0, 333))...)
	cases := []struct {
		name    string
		data    []byte
		entries int
		done    bool
		err     bool
	}{
		{"two entries, more to come", two, 2, false, false},
		{"entries then done", append(append([]byte{}, two...), message(unix.NLMSG_DONE, make([]byte, 4))...), 2, true, false},
		{"no such socket", message(unix.NLMSG_ERROR, errorBody(-int32(unix.ENOENT))), 0, true, true},
		{"other error", message(unix.NLMSG_ERROR, errorBody(-int32(unix.EINVAL))), 0, true, true},
		{"truncated entry", message(sockDiagByFamily, make([]byte, 10)), 0, true, true},
		{"length beyond the datagram", two[:len(two)-8], 1, true, true},
		{"length below a header", []byte{4, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, true, true},
		{"empty", nil, 0, false, false},
	}
	for _, c := range cases {
		entries, done, err := parseDiag(c.data)
		if len(entries) != c.entries || done != c.done || (err != nil) != c.err {
			t.Errorf("%s: %d entries, done %v, err %v", c.name, len(entries), done, err)
		}
	}
	entries, _, _ := parseDiag(two)
	if e := entries[0]; e.localPort != 50000 || e.remotePort != 8080 || !e.local.Equal(lo) || e.socket != (Socket{1000, 222}) {
		t.Errorf("first entry read as %+v", e)
	}
	if _, _, err := parseDiag(message(unix.NLMSG_ERROR, errorBody(-int32(unix.ENOENT)))); err != errNotFound {
		t.Errorf("ENOENT is %v", err)
	}
}

// The sockets of this very process are found, by netlink and by /proc/net, and their owner is
// this executable.
func TestFindsOwnSockets(t *testing.T) {
	listener, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer listener.Close()
	client, err := net.Dial("tcp", listener.Addr().String())
	if err != nil {
		t.Fatal(err)
	}
	defer client.Close()
	local := client.LocalAddr().(*net.TCPAddr)
	remote := client.RemoteAddr().(*net.TCPAddr)
	tcp := Tuple{LocalIP: local.IP, LocalPort: uint16(local.Port), RemoteIP: remote.IP, RemotePort: uint16(remote.Port)}

	udp, err := net.ListenUDP("udp", &net.UDPAddr{IP: net.IPv4zero})
	if err != nil {
		t.Fatal(err)
	}
	defer udp.Close()
	udpTuple := Tuple{UDP: true, LocalIP: net.ParseIP("127.0.0.1"), LocalPort: uint16(udp.LocalAddr().(*net.UDPAddr).Port),
		RemoteIP: net.ParseIP("127.0.0.9"), RemotePort: 53}

	exe, _ := os.Executable()
	finder := NewFinder("/proc")
	for _, tuple := range []Tuple{tcp, udpTuple} {
		viaNetlink, err1 := FindSocket(tuple)
		viaProc, err2 := procNetLookup(tuple)
		if err1 != nil || err2 != nil || viaNetlink != viaProc || viaNetlink.Inode == 0 {
			t.Fatalf("%+v: netlink %+v %v, /proc/net %+v %v", tuple, viaNetlink, err1, viaProc, err2)
		}
		p, ok := finder.Lookup(tuple)
		if !ok || p.PID != os.Getpid() || p.Path != exe || p.Name != filepath.Base(exe) {
			t.Errorf("%+v: owner %+v %v, want pid %d %s", tuple, p, ok, os.Getpid(), exe)
		}
	}
	// The accepting side's socket has the ends the other way round; a closed port has none.
	if _, err := FindSocket(tcp4("127.0.0.1", 1, "127.0.0.1", 2)); err == nil {
		t.Errorf("a socket that does not exist was found")
	}
}
