// Package hysteria holds the wire formats of the two QUIC proxy generations the engine speaks:
// the per-packet obfuscations, the QUIC variable-length integers, the servers' answers, the UDP
// messages carried in datagrams and the joining of their fragments. Everything read here comes
// from the server and is checked before use.
package hysteria

import (
	"crypto/rand"
	"crypto/sha256"
	"encoding/binary"
	"errors"
	"fmt"
	"io"
	"net"
	"sync"
	"syscall"

	"golang.org/x/crypto/blake2b"
)

// Salt sizes of the two obfuscations.
const (
	SalamanderSalt = 8
	XplusSalt      = 16
)

// Salamander is the key stream of one packet of the second generation's obfuscation:
// BLAKE2b-256 of the key followed by the salt.
func Salamander(key []byte) func(salt []byte) []byte {
	return func(salt []byte) []byte {
		sum := blake2b.Sum256(append(append(make([]byte, 0, len(key)+len(salt)), key...), salt...))
		return sum[:]
	}
}

// Xplus is the key stream of one packet of the first generation's obfuscation: SHA-256 of the
// key followed by the salt.
func Xplus(key []byte) func(salt []byte) []byte {
	return func(salt []byte) []byte {
		sum := sha256.Sum256(append(append(make([]byte, 0, len(key)+len(salt)), key...), salt...))
		return sum[:]
	}
}

// ObfuscatedConn encapsulates every packet as [salt][payload XOR key stream], the key stream
// being Mask(salt) repeated; a packet too short for its salt is dropped.
type ObfuscatedConn struct {
	net.PacketConn
	SaltSize int
	Mask     func(salt []byte) []byte
	// One buffer each way, kept: a packet's salt and payload pass through it.
	reading, writing        sync.Mutex
	readBuffer, writeBuffer []byte
}

// sized is `b` with room for `n` bytes, made anew when it has less.
func sized(b []byte, n int) []byte {
	if cap(b) < n {
		return make([]byte, n)
	}
	return b[:n]
}

func (c *ObfuscatedConn) WriteTo(p []byte, addr net.Addr) (int, error) {
	c.writing.Lock()
	defer c.writing.Unlock()
	c.writeBuffer = sized(c.writeBuffer, c.SaltSize+len(p))
	packet := c.writeBuffer
	if _, err := rand.Read(packet[:c.SaltSize]); err != nil {
		return 0, err
	}
	xorWith(packet[c.SaltSize:], p, c.Mask(packet[:c.SaltSize]))
	if _, err := c.PacketConn.WriteTo(packet, addr); err != nil {
		return 0, err
	}
	return len(p), nil
}

func (c *ObfuscatedConn) ReadFrom(p []byte) (int, net.Addr, error) {
	c.reading.Lock()
	defer c.reading.Unlock()
	c.readBuffer = sized(c.readBuffer, len(p)+c.SaltSize)
	packet := c.readBuffer
	for {
		n, addr, err := c.PacketConn.ReadFrom(packet)
		if err != nil {
			return 0, addr, err
		}
		if n < c.SaltSize {
			continue
		}
		xorWith(p, packet[c.SaltSize:n], c.Mask(packet[:c.SaltSize]))
		return n - c.SaltSize, addr, nil
	}
}

// SetReadBuffer passes the buffer size on to the socket below, as QUIC asks for larger ones.
func (c *ObfuscatedConn) SetReadBuffer(bytes int) error {
	if s, ok := c.PacketConn.(interface{ SetReadBuffer(int) error }); ok {
		return s.SetReadBuffer(bytes)
	}
	return nil
}

// SetWriteBuffer passes the buffer size on to the socket below.
func (c *ObfuscatedConn) SetWriteBuffer(bytes int) error {
	if s, ok := c.PacketConn.(interface{ SetWriteBuffer(int) error }); ok {
		return s.SetWriteBuffer(bytes)
	}
	return nil
}

// SyscallConn gives QUIC the socket below, to read its buffer size and set its options.
func (c *ObfuscatedConn) SyscallConn() (syscall.RawConn, error) {
	if s, ok := c.PacketConn.(syscall.Conn); ok {
		return s.SyscallConn()
	}
	return nil, errors.New("no system socket below the obfuscation")
}

// xorWith writes src XOR the repeated key into dst (len(dst) >= len(src)).
func xorWith(dst, src, key []byte) {
	for i := range src {
		dst[i] = src[i] ^ key[i%len(key)]
	}
}

// AppendVarint appends v as a QUIC variable-length integer (RFC 9000, 16).
func AppendVarint(b []byte, v uint64) []byte {
	switch {
	case v < 1<<6:
		return append(b, byte(v))
	case v < 1<<14:
		return append(b, byte(v>>8)|0x40, byte(v))
	case v < 1<<30:
		return append(b, byte(v>>24)|0x80, byte(v>>16), byte(v>>8), byte(v))
	default:
		return append(b, byte(v>>56)|0xc0, byte(v>>48), byte(v>>40), byte(v>>32), byte(v>>24), byte(v>>16), byte(v>>8), byte(v))
	}
}

// ParseVarint reads a QUIC variable-length integer at the start of b: its value and length, or
// a length of 0 when b is too short.
func ParseVarint(b []byte) (uint64, int) {
	if len(b) == 0 {
		return 0, 0
	}
	size := 1 << (b[0] >> 6)
	if len(b) < size {
		return 0, 0
	}
	v := uint64(b[0] & 0x3f)
	for _, c := range b[1:size] {
		v = v<<8 | uint64(c)
	}
	return v, size
}

// readVarint reads a QUIC variable-length integer from a stream, byte by byte (nothing after it
// is consumed).
func readVarint(r io.Reader) (uint64, error) {
	var b [8]byte
	if _, err := io.ReadFull(r, b[:1]); err != nil {
		return 0, err
	}
	size := 1 << (b[0] >> 6)
	if _, err := io.ReadFull(r, b[1:size]); err != nil {
		return 0, err
	}
	v, _ := ParseVarint(b[:size])
	return v, nil
}

// MaxAnswerField bounds a length the server announces in an answer.
const MaxAnswerField = 1 << 16

// ReadVarintField reads a varint length and that many bytes.
func ReadVarintField(r io.Reader) ([]byte, error) {
	n, err := readVarint(r)
	if err != nil {
		return nil, err
	}
	if n > MaxAnswerField {
		return nil, fmt.Errorf("a field of %d bytes in the server's answer", n)
	}
	field := make([]byte, n)
	_, err = io.ReadFull(r, field)
	return field, err
}

// ReadShortField reads a 2-byte length and that many bytes.
func ReadShortField(r io.Reader) ([]byte, error) {
	var length [2]byte
	if _, err := io.ReadFull(r, length[:]); err != nil {
		return nil, err
	}
	field := make([]byte, binary.BigEndian.Uint16(length[:]))
	_, err := io.ReadFull(r, field)
	return field, err
}

// TCPRequest is the second generation's request for a TCP connection to `target` ("host:port").
func TCPRequest(target, padding string) []byte {
	request := AppendVarint(nil, 0x401)
	request = AppendVarint(request, uint64(len(target)))
	request = append(request, target...)
	request = AppendVarint(request, uint64(len(padding)))
	return append(request, padding...)
}

// ReadTCPAnswer reads the second generation's answer to a TCP request: nil when the server
// connected, else its message as the error.
func ReadTCPAnswer(r io.Reader) error {
	var status [1]byte
	if _, err := io.ReadFull(r, status[:]); err != nil {
		return err
	}
	message, err := ReadVarintField(r)
	if err != nil {
		return err
	}
	if _, err := ReadVarintField(r); err != nil { // padding
		return err
	}
	if status[0] != 0 {
		return fmt.Errorf("the server could not connect: %s", message)
	}
	return nil
}

// Hello is the first generation's hello: version 3, the rates in bytes per second and the
// authentication.
func Hello(send, receive uint64, auth []byte) []byte {
	hello := []byte{3}
	hello = binary.BigEndian.AppendUint64(hello, send)
	hello = binary.BigEndian.AppendUint64(hello, receive)
	hello = binary.BigEndian.AppendUint16(hello, uint16(len(auth)))
	return append(hello, auth...)
}

// ServerHello is the first generation's verdict on a hello.
type ServerHello struct {
	OK            bool
	Send, Receive uint64 // the server's rates in bytes per second
	Message       string
}

// ReadServerHello reads the first generation's verdict.
func ReadServerHello(r io.Reader) (ServerHello, error) {
	var head [17]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		return ServerHello{}, err
	}
	message, err := ReadShortField(r)
	if err != nil {
		return ServerHello{}, err
	}
	return ServerHello{OK: head[0] != 0, Send: binary.BigEndian.Uint64(head[1:]),
		Receive: binary.BigEndian.Uint64(head[9:]), Message: string(message)}, nil
}

// AppendHostPort appends a target as [2-byte length][host][2-byte port].
func AppendHostPort(b []byte, host string, port uint16) []byte {
	b = binary.BigEndian.AppendUint16(b, uint16(len(host)))
	b = append(b, host...)
	return binary.BigEndian.AppendUint16(b, port)
}

// ReadResponse reads the first generation's answer to a request: the UDP session ID when the
// server accepted, else its message as the error.
func ReadResponse(r io.Reader) (uint32, error) {
	var head [5]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		return 0, err
	}
	message, err := ReadShortField(r)
	if err != nil {
		return 0, err
	}
	if head[0] == 0 {
		return 0, fmt.Errorf("the server could not connect: %s", message)
	}
	return binary.BigEndian.Uint32(head[1:]), nil
}

// Datagram is one UDP message (or fragment of one) as either generation carries it.
type Datagram struct {
	Session  uint32
	Packet   uint16
	Fragment int
	Count    int
	Payload  []byte
}

// ParseDatagram2 reads a second-generation UDP message: session ID, packet ID, fragment index
// and count, the address (skipped: a flow has one target) and the payload.
func ParseDatagram2(message []byte) (Datagram, bool) {
	if len(message) < 9 {
		return Datagram{}, false
	}
	length, n := ParseVarint(message[8:])
	if n == 0 || uint64(len(message)-8-n) < length {
		return Datagram{}, false
	}
	return Datagram{Session: binary.BigEndian.Uint32(message), Packet: binary.BigEndian.Uint16(message[4:]),
		Fragment: int(message[6]), Count: int(message[7]), Payload: message[8+n+int(length):]}, true
}

// ParseDatagram1 reads a first-generation UDP message: session ID, address, message ID,
// fragment index and count, and the data of its announced length.
func ParseDatagram1(message []byte) (Datagram, bool) {
	if len(message) < 6 {
		return Datagram{}, false
	}
	at := 6 + int(binary.BigEndian.Uint16(message[4:])) + 2
	if len(message) < at+6 {
		return Datagram{}, false
	}
	length := int(binary.BigEndian.Uint16(message[at+4:]))
	if len(message) < at+6+length {
		return Datagram{}, false
	}
	return Datagram{Session: binary.BigEndian.Uint32(message), Packet: binary.BigEndian.Uint16(message[at:]),
		Fragment: int(message[at+2]), Count: int(message[at+3]), Payload: message[at+6 : at+6+length]}, true
}

// ErrTooLarge is a UDP packet that needs more than 255 fragments.
var ErrTooLarge = errors.New("a UDP packet too large to send")

// Fragments splits a payload for datagrams of at most `max` bytes after a header of `header`
// bytes: the pieces, one (perhaps empty) when it fits whole.
func Fragments(payload []byte, header, max int) ([][]byte, error) {
	room := max - header
	if room <= 0 {
		return nil, errors.New("the target's address is too long for a datagram")
	}
	if len(payload) <= room {
		return [][]byte{payload}, nil
	}
	count := (len(payload) + room - 1) / room
	if count > 255 {
		return nil, ErrTooLarge
	}
	pieces := make([][]byte, 0, count)
	for len(payload) > room {
		pieces = append(pieces, payload[:room])
		payload = payload[room:]
	}
	return append(pieces, payload), nil
}

// Reassembly joins the fragments of UDP packets; a packet whose fragments do not all arrive is
// forgotten once newer packets crowd it out.
type Reassembly struct {
	mutex   sync.Mutex
	pending map[uint64]*fragments // by session and packet ID
	order   []uint64
}

type fragments struct {
	parts [][]byte
	have  int
}

// MaxPendingPackets is how many incomplete packets are kept.
const MaxPendingPackets = 256

// Add keeps a datagram and answers the whole packet once every fragment of it is there (a
// datagram that is no fragment at once), nil until then or for a malformed fragment.
func (r *Reassembly) Add(d Datagram) []byte {
	if d.Count <= 1 {
		if d.Payload == nil {
			return []byte{}
		}
		return d.Payload
	}
	if d.Fragment >= d.Count {
		return nil
	}
	key := uint64(d.Session)<<16 | uint64(d.Packet)
	r.mutex.Lock()
	defer r.mutex.Unlock()
	if r.pending == nil {
		r.pending = map[uint64]*fragments{}
	}
	f := r.pending[key]
	if f == nil || len(f.parts) != d.Count {
		if f == nil {
			r.order = append(r.order, key)
		}
		f = &fragments{parts: make([][]byte, d.Count)}
		r.pending[key] = f
		for len(r.order) > MaxPendingPackets {
			delete(r.pending, r.order[0])
			r.order = r.order[1:]
		}
	}
	if f.parts[d.Fragment] == nil {
		f.parts[d.Fragment] = append([]byte{}, d.Payload...)
		f.have++
	}
	if f.have < d.Count {
		return nil
	}
	delete(r.pending, key)
	for i, k := range r.order {
		if k == key {
			r.order = append(r.order[:i], r.order[i+1:]...)
			break
		}
	}
	whole := []byte{}
	for _, part := range f.parts {
		whole = append(whole, part...)
	}
	return whole
}
