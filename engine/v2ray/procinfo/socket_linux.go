// On Linux the socket comes from the kernel (sock_diag netlink, else /proc/net), the process
// that holds it from /proc/<pid>/fd, and that process's executable from /proc/<pid>/exe (comm).
package procinfo

import (
	"bufio"
	"bytes"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"net"
	"os"
	"strconv"
	"sync"
	"unsafe"

	"golang.org/x/sys/unix"
)

// Socket is what the kernel says of a socket: its owner's user id and its inode.
type Socket struct {
	UID   uint32
	Inode uint64
}

var errNotFound = errors.New("no such socket")

// nativeEndian is the byte order of the words in /proc/net's addresses.
var nativeEndian binary.ByteOrder = func() binary.ByteOrder {
	x := uint16(1)
	if *(*byte)(unsafe.Pointer(&x)) == 1 {
		return binary.LittleEndian
	}
	return binary.BigEndian
}()

// FindSocket asks the kernel for the socket of `t`: sock_diag first, /proc/net when netlink is
// not available.
func FindSocket(t Tuple) (Socket, error) {
	for _, family := range families(t) {
		s, err := diagLookup(t, family)
		if err == nil {
			return s, nil
		}
		if err != errNotFound {
			return procNetLookup(t)
		}
	}
	return Socket{}, errNotFound
}

// families lists the address families a socket of `t` may have: an IPv4 connection may come
// from an IPv6 socket with mapped addresses.
func families(t Tuple) []int {
	if t.LocalIP.To4() != nil {
		return []int{unix.AF_INET, unix.AF_INET6}
	}
	return []int{unix.AF_INET6}
}

// addressBytes gives `ip` as the kernel's 16 bytes for `family` (IPv4 in the first 4).
func addressBytes(ip net.IP, family int) [16]byte {
	var out [16]byte
	if family == unix.AF_INET {
		copy(out[:4], ip.To4())
	} else {
		copy(out[:], ip.To16())
	}
	return out
}

// sockid is inet_diag_sockid: ports and addresses in network order, interface, cookie.
func sockid(b []byte, localPort, remotePort uint16, local, remote [16]byte) {
	binary.BigEndian.PutUint16(b[0:], localPort)
	binary.BigEndian.PutUint16(b[2:], remotePort)
	copy(b[4:20], local[:])
	copy(b[20:36], remote[:])
	binary.LittleEndian.PutUint32(b[36:], 0)
	// No cookie: INET_DIAG_NOCOOKIE in both words.
	binary.LittleEndian.PutUint32(b[40:], 0xffffffff)
	binary.LittleEndian.PutUint32(b[44:], 0xffffffff)
}

const (
	sockDiagByFamily = 20
	diagRequestSize  = 56
	diagMessageSize  = 72
	nlHeaderSize     = 16
)

// diagRequest builds the netlink message: TCP asks for the one socket with these addresses,
// UDP for every socket of the family (an unconnected socket has no remote end to ask by).
func diagRequest(t Tuple, family int) []byte {
	b := make([]byte, nlHeaderSize+diagRequestSize)
	flags := uint16(unix.NLM_F_REQUEST)
	protocol := byte(unix.IPPROTO_TCP)
	if t.UDP {
		flags |= unix.NLM_F_DUMP
		protocol = unix.IPPROTO_UDP
	}
	nativeEndian.PutUint32(b[0:], uint32(len(b)))
	nativeEndian.PutUint16(b[4:], sockDiagByFamily)
	nativeEndian.PutUint16(b[6:], flags)
	nativeEndian.PutUint32(b[8:], 1)
	r := b[nlHeaderSize:]
	r[0] = byte(family)
	r[1] = protocol
	nativeEndian.PutUint32(r[4:], 0xffffffff) // every state
	if t.UDP {
		// A dump filters by the ports it is given: the local one alone, and the answer is sorted out here.
		sockid(r[8:56], t.LocalPort, 0, [16]byte{}, [16]byte{})
	} else {
		sockid(r[8:56], t.LocalPort, t.RemotePort, addressBytes(t.LocalIP, family), addressBytes(t.RemoteIP, family))
	}
	return b
}

// diagEntry is one inet_diag_msg of an answer.
type diagEntry struct {
	localPort, remotePort uint16
	local, remote         net.IP
	socket                Socket
}

// parseDiag reads one netlink datagram of a sock_diag answer: its entries, whether the answer
// is complete, and the kernel's error.
func parseDiag(data []byte) (entries []diagEntry, done bool, err error) {
	for len(data) >= nlHeaderSize {
		length := nativeEndian.Uint32(data[0:])
		kind := nativeEndian.Uint16(data[4:])
		if length < nlHeaderSize || int(length) > len(data) {
			return entries, true, errors.New("sock_diag: truncated message")
		}
		body := data[nlHeaderSize:length]
		switch kind {
		case unix.NLMSG_DONE:
			return entries, true, nil
		case unix.NLMSG_ERROR:
			if len(body) < 4 {
				return entries, true, errors.New("sock_diag: truncated error")
			}
			code := int32(nativeEndian.Uint32(body))
			if code == 0 {
				return entries, true, nil
			}
			if -code == int32(unix.ENOENT) {
				return entries, true, errNotFound
			}
			return entries, true, unix.Errno(-code)
		case sockDiagByFamily:
			if len(body) < diagMessageSize {
				return entries, true, errors.New("sock_diag: truncated entry")
			}
			size := net.IPv6len
			if body[0] == unix.AF_INET {
				size = net.IPv4len
			}
			entries = append(entries, diagEntry{
				localPort:  binary.BigEndian.Uint16(body[4:]),
				remotePort: binary.BigEndian.Uint16(body[6:]),
				local:      append(net.IP(nil), body[8:8+size]...),
				remote:     append(net.IP(nil), body[24:24+size]...),
				socket:     Socket{UID: nativeEndian.Uint32(body[64:]), Inode: uint64(nativeEndian.Uint32(body[68:]))},
			})
		}
		aligned := (length + 3) &^ 3
		if int(aligned) >= len(data) {
			break
		}
		data = data[aligned:]
	}
	return entries, false, nil
}

// Buffers for netlink answers and folder listings.
var buffers = sync.Pool{New: func() interface{} {
	b := make([]byte, 32*1024)
	return &b
}}

// Netlink sockets kept for the next look-ups; a socket goes back only after a complete answer.
var diagSockets = make(chan int, 4)

func diagSocket() (int, error) {
	select {
	case fd := <-diagSockets:
		return fd, nil
	default:
	}
	fd, err := unix.Socket(unix.AF_NETLINK, unix.SOCK_DGRAM|unix.SOCK_CLOEXEC, unix.NETLINK_SOCK_DIAG)
	if err != nil {
		return -1, err
	}
	tv := unix.Timeval{Sec: 2}
	unix.SetsockoptTimeval(fd, unix.SOL_SOCKET, unix.SO_RCVTIMEO, &tv)
	return fd, nil
}

func releaseDiagSocket(fd int, clean bool) {
	if clean {
		select {
		case diagSockets <- fd:
			return
		default:
		}
	}
	unix.Close(fd)
}

func diagLookup(t Tuple, family int) (Socket, error) {
	fd, err := diagSocket()
	if err != nil {
		return Socket{}, err
	}
	s, clean, err := diagExchange(fd, t, family)
	releaseDiagSocket(fd, clean)
	return s, err
}

// diagExchange sends one request on `fd` and reads its answer; clean when the whole answer was read.
func diagExchange(fd int, t Tuple, family int) (Socket, bool, error) {
	if err := unix.Sendto(fd, diagRequest(t, family), 0, &unix.SockaddrNetlink{Family: unix.AF_NETLINK}); err != nil {
		return Socket{}, false, err
	}
	buffer := buffers.Get().(*[]byte)
	defer buffers.Put(buffer)
	var best *Socket
	bestScore := -1
	for {
		n, _, err := unix.Recvfrom(fd, *buffer, 0)
		if err != nil {
			return Socket{}, false, err
		}
		entries, done, err := parseDiag((*buffer)[:n])
		for _, e := range entries {
			if score := matchScore(t, e.local, e.localPort, e.remote, e.remotePort); score > bestScore {
				s := e.socket
				best, bestScore = &s, score
			}
		}
		if err != nil {
			if t.UDP && err == errNotFound {
				// A dump never reports a missing socket: ENOENT says the kernel has no UDP handler.
				err = errors.New("sock_diag: UDP not available")
			}
			return Socket{}, err == errNotFound, err
		}
		// An exact request is answered by one message, a dump ends with NLMSG_DONE.
		if done || (!t.UDP && len(entries) > 0) {
			break
		}
	}
	if best == nil {
		return Socket{}, true, errNotFound
	}
	return *best, true, nil
}

// procNetLookup reads /proc/net/{tcp,tcp6,udp,udp6} for the socket of `t`.
func procNetLookup(t Tuple) (Socket, error) {
	base := "/proc/net/tcp"
	if t.UDP {
		base = "/proc/net/udp"
	}
	files := []string{base + "6"}
	if t.LocalIP.To4() != nil {
		files = []string{base, base + "6"}
	}
	bestScore := -1
	var best Socket
	for _, name := range files {
		data, err := os.ReadFile(name)
		if err != nil {
			continue
		}
		if s, score := parseProcNet(data, t); score > bestScore {
			best, bestScore = s, score
		}
	}
	if bestScore < 0 {
		return Socket{}, errNotFound
	}
	return best, nil
}

// parseProcNet finds the best socket for `t` in the text of a /proc/net table; score -1 when
// none fits.
func parseProcNet(data []byte, t Tuple) (Socket, int) {
	bestScore := -1
	var best Socket
	lines := bufio.NewScanner(bytes.NewReader(data))
	lines.Buffer(make([]byte, 4096), 64*1024)
	first := true
	for lines.Scan() {
		if first { // the column titles
			first = false
			continue
		}
		fields := bytes.Fields(lines.Bytes())
		if len(fields) < 10 {
			continue
		}
		local, localPort, ok1 := parseProcAddress(fields[1])
		remote, remotePort, ok2 := parseProcAddress(fields[2])
		uid, err1 := strconv.ParseUint(string(fields[7]), 10, 32)
		inode, err2 := strconv.ParseUint(string(fields[9]), 10, 64)
		if !ok1 || !ok2 || err1 != nil || err2 != nil {
			continue
		}
		if score := matchScore(t, mapped(local, t.LocalIP), localPort, mapped(remote, t.RemoteIP), remotePort); score > bestScore {
			best, bestScore = Socket{UID: uint32(uid), Inode: inode}, score
		}
	}
	return best, bestScore
}

// parseProcAddress reads "0100007F:0035": the address as words in host order, the port in hex.
func parseProcAddress(field []byte) (net.IP, uint16, bool) {
	colon := bytes.IndexByte(field, ':')
	if colon < 0 {
		return nil, 0, false
	}
	raw, err := hex.DecodeString(string(field[:colon]))
	if err != nil || (len(raw) != 4 && len(raw) != 16) {
		return nil, 0, false
	}
	port, err := strconv.ParseUint(string(field[colon+1:]), 16, 16)
	if err != nil {
		return nil, 0, false
	}
	ip := make(net.IP, len(raw))
	for i := 0; i < len(raw); i += 4 {
		binary.BigEndian.PutUint32(ip[i:], nativeEndian.Uint32(raw[i:]))
	}
	return ip, uint16(port), true
}
