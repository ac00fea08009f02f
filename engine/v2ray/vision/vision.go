// Package vision frames a proxied stream the way the VLESS flow "xtls-rprx-vision" does.
//
// While a connection starts, each write goes out as padded frames: the user's id (once per
// direction, before the first frame), then per frame a command byte, the content length and the
// padding length (two bytes each, big-endian), the content and the padding. The first packets are
// watched for an inner TLS handshake; with TLS 1.3 inside, the side that writes its first
// application-data record ends padding with the command "direct" and from then on writes the
// inner records straight onto the TCP connection, beneath the outer TLS. Otherwise padding ends
// with the command "end" and the stream goes on through the outer TLS unframed.
package vision

import (
	"bufio"
	"bytes"
	"encoding/binary"
	"errors"
	"io"
	"math/rand"
	"net"
	"sync"
	"time"
)

// The frame commands.
const (
	CommandContinue = 0
	CommandEnd      = 1
	CommandDirect   = 2
)

const (
	// packetsToFilter is how many packets (each direction's counted together) are looked at for
	// an inner TLS handshake.
	packetsToFilter = 8
	// maxFrame bounds one frame with its header and the id: content and padding fit in it.
	maxFrame      = 8192
	frameOverhead = 21
)

var (
	tlsHandshake       = []byte{0x16, 0x03}
	tlsServerHello     = []byte{0x16, 0x03, 0x03}
	tlsApplicationData = []byte{0x17, 0x03, 0x03}
	tls13Version       = []byte{0x00, 0x2b, 0x00, 0x02, 0x03, 0x04} // supported_versions: TLS 1.3
)

// ErrBadFrame: the peer's frames do not parse.
var ErrBadFrame = errors.New("vision: malformed padding frame")

// traffic is what both directions of one connection learned about the inner stream.
type traffic struct {
	mu             sync.Mutex
	left           int
	isTLS          bool
	isTLS12OrAbove bool
	direct         bool // TLS 1.3 inside, with a cipher suite whose records may go straight through
}

// filter looks at one packet of the inner stream for the TLS handshake.
func (t *traffic) filter(b []byte) {
	t.mu.Lock()
	defer t.mu.Unlock()
	if t.left <= 0 || len(b) == 0 {
		return
	}
	t.left--
	if len(b) < 6 {
		return
	}
	switch {
	case bytes.HasPrefix(b, tlsServerHello) && b[5] == 0x02:
		t.isTLS, t.isTLS12OrAbove = true, true
		end := 5 + int(binary.BigEndian.Uint16(b[3:5]))
		if end > len(b) {
			end = len(b)
		}
		hello := b[:end]
		if len(hello) > 44 {
			suiteAt := 44 + int(hello[43])
			if suiteAt+2 <= len(hello) {
				suite := binary.BigEndian.Uint16(hello[suiteAt:])
				// TLS_AES_128_CCM_8_SHA256's short tags keep its records apart.
				t.direct = bytes.Contains(hello, tls13Version) && suite>>8 == 0x13 && suite != 0x1305
			}
		}
		t.left = 0
	case bytes.HasPrefix(b, tlsHandshake) && b[5] == 0x01:
		t.isTLS = true
	}
}

func (t *traffic) state() (isTLS, isTLS12OrAbove, direct bool, left int) {
	t.mu.Lock()
	defer t.mu.Unlock()
	return t.isTLS, t.isTLS12OrAbove, t.direct, t.left
}

// RecordConn hands the bytes of a TCP connection to a TLS layer one record at a time, so the TLS
// layer never holds bytes past the record it reads; after a switch to direct reading, Raw reads
// the connection's bytes as they come.
type RecordConn struct {
	net.Conn
	in   *bufio.Reader
	left int
}

func NewRecordConn(conn net.Conn) *RecordConn {
	return &RecordConn{Conn: conn, in: bufio.NewReaderSize(conn, 16<<10)}
}

func (c *RecordConn) Read(p []byte) (int, error) {
	if c.left == 0 {
		header, err := c.in.Peek(5)
		if err != nil {
			return c.in.Read(p)
		}
		c.left = 5 + int(binary.BigEndian.Uint16(header[3:5]))
	}
	if len(p) > c.left {
		p = p[:c.left]
	}
	n, err := c.in.Read(p)
	c.left -= n
	return n, err
}

// Raw reads past the records, for a direction that went direct.
func (c *RecordConn) Raw(p []byte) (int, error) { return c.in.Read(p) }

// Conn is one proxied stream in Vision's framing over `secure` (the outer TLS on a RecordConn).
type Conn struct {
	secure net.Conn
	raw    *RecordConn
	id     [16]byte
	t      *traffic

	wmu       sync.Mutex
	prefix    []byte // written before the first frame (the protocol's request header)
	idWritten bool
	padding   bool
	wDirect   bool

	rmu       sync.Mutex
	before    func(io.Reader) error // reads what comes before the first frame (a response header)
	started   bool
	unpadding bool
	rDirect   bool
	stash     []byte
	scratch   []byte
	command   int
	content   int
	pad       int
	inFrame   bool
}

// NewConn frames a stream for user `id`. `prefix` goes out with the first frame; `before` reads
// what the peer sends ahead of its first frame.
func NewConn(secure net.Conn, raw *RecordConn, id [16]byte, prefix []byte, before func(io.Reader) error) *Conn {
	return &Conn{secure: secure, raw: raw, id: id, t: &traffic{left: packetsToFilter},
		prefix: prefix, padding: true, unpadding: true, before: before, scratch: make([]byte, 16<<10)}
}

// appendFrame adds one frame of `content` with its padding: long (up to about 1.4 kB in all)
// while TLS handshakes are under way, short otherwise.
func appendFrame(out []byte, command byte, content []byte, long bool) []byte {
	pad := rand.Intn(256)
	if long && len(content) < 900 {
		pad = rand.Intn(500) + 900 - len(content)
	}
	if room := maxFrame - frameOverhead - len(content); pad > room {
		pad = room
	}
	out = append(out, command, byte(len(content)>>8), byte(len(content)), byte(pad>>8), byte(pad))
	out = append(out, content...)
	return append(out, make([]byte, pad)...)
}

// Write sends `p`: as padded frames while padding lasts (an empty `p`: one frame without
// content), then unframed through the outer TLS, or straight onto the TCP connection.
func (c *Conn) Write(p []byte) (int, error) {
	c.wmu.Lock()
	defer c.wmu.Unlock()
	if c.wDirect {
		return c.raw.Conn.Write(p)
	}
	if !c.padding {
		return c.secure.Write(p)
	}
	c.t.filter(p)
	isTLS, isTLS12OrAbove, direct, left := c.t.state()
	command := byte(CommandContinue)
	switch {
	case isTLS && bytes.HasPrefix(p, tlsApplicationData):
		command = CommandEnd
		if direct {
			command = CommandDirect
		}
	case !isTLS12OrAbove && left <= 1:
		command = CommandEnd
	}
	out := append([]byte(nil), c.prefix...)
	c.prefix = nil
	if !c.idWritten {
		out = append(out, c.id[:]...)
		c.idWritten = true
	}
	rest := p
	for {
		piece := rest
		if len(piece) > maxFrame-frameOverhead {
			piece = piece[:maxFrame-frameOverhead]
		}
		rest = rest[len(piece):]
		if len(rest) == 0 {
			out = appendFrame(out, command, piece, isTLS)
			break
		}
		out = appendFrame(out, CommandContinue, piece, isTLS)
	}
	if _, err := c.secure.Write(out); err != nil {
		return 0, err
	}
	if command != CommandContinue {
		c.padding = false
		c.wDirect = command == CommandDirect
	}
	return len(p), nil
}

// fill reads at least `n` bytes into the stash from the outer TLS.
func (c *Conn) fill(n int) error {
	for len(c.stash) < n {
		k, err := c.secure.Read(c.scratch)
		c.stash = append(c.stash, c.scratch[:k]...)
		if err != nil {
			if len(c.stash) >= n {
				return nil
			}
			if err == io.EOF && len(c.stash) > 0 {
				return io.ErrUnexpectedEOF
			}
			return err
		}
	}
	return nil
}

func (c *Conn) Read(p []byte) (int, error) {
	c.rmu.Lock()
	defer c.rmu.Unlock()
	if !c.started {
		c.started = true
		if c.before != nil {
			if err := c.before(c.secure); err != nil {
				return 0, err
			}
		}
		// A peer that pads starts with the user's id; any other stream is passed on as it comes.
		for len(c.stash) < 16 {
			if err := c.fill(len(c.stash) + 1); err != nil {
				if len(c.stash) > 0 && (err == io.EOF || err == io.ErrUnexpectedEOF) {
					break
				}
				return 0, err
			}
			if !bytes.HasPrefix(c.id[:], c.stash[:min(len(c.stash), 16)]) {
				break
			}
		}
		if bytes.HasPrefix(c.stash, c.id[:]) {
			c.stash = c.stash[16:]
		} else {
			c.unpadding = false
		}
	}
	for {
		if len(c.stash) > 0 && !c.inFrame && !c.unpadding {
			n := copy(p, c.stash)
			c.stash = c.stash[n:]
			return n, nil
		}
		if c.rDirect {
			return c.raw.Raw(p)
		}
		if !c.unpadding {
			n, err := c.secure.Read(p)
			c.t.filter(p[:n])
			return n, err
		}
		if !c.inFrame {
			if err := c.fill(5); err != nil {
				return 0, err
			}
			c.command = int(c.stash[0])
			c.content = int(binary.BigEndian.Uint16(c.stash[1:3]))
			c.pad = int(binary.BigEndian.Uint16(c.stash[3:5]))
			c.stash = c.stash[5:]
			if c.command > CommandDirect {
				return 0, ErrBadFrame
			}
			c.inFrame = true
		}
		if c.content > 0 {
			if err := c.fill(1); err != nil {
				return 0, err
			}
			n := copy(p, c.stash[:min(len(c.stash), c.content)])
			c.t.filter(p[:n])
			c.stash = c.stash[n:]
			c.content -= n
			if c.content == 0 && c.pad == 0 {
				c.endFrame()
			}
			return n, nil
		}
		for c.pad > 0 {
			if err := c.fill(1); err != nil {
				return 0, err
			}
			k := min(len(c.stash), c.pad)
			c.stash = c.stash[k:]
			c.pad -= k
		}
		c.endFrame()
	}
}

func (c *Conn) endFrame() {
	c.inFrame = false
	switch c.command {
	case CommandEnd:
		c.unpadding = false
	case CommandDirect:
		c.unpadding = false
		c.rDirect = true
	}
}

func min(a, b int) int {
	if a < b {
		return a
	}
	return b
}

// CloseWrite ends the sending direction: on the TCP connection once it went direct (the outer
// TLS must not put a record among the inner ones), else through the outer TLS.
func (c *Conn) CloseWrite() error {
	c.wmu.Lock()
	defer c.wmu.Unlock()
	if c.wDirect {
		if half, ok := c.raw.Conn.(interface{ CloseWrite() error }); ok {
			return half.CloseWrite()
		}
		return nil
	}
	if half, ok := c.secure.(interface{ CloseWrite() error }); ok {
		return half.CloseWrite()
	}
	return nil
}

// Close closes the TCP connection, and first the outer TLS while neither direction went direct.
func (c *Conn) Close() error {
	c.wmu.Lock()
	direct := c.wDirect
	c.wmu.Unlock()
	if !direct {
		// Not under rmu: a reader may be blocked; the flag only ever turns on.
		c.secure.Close()
	}
	return c.raw.Conn.Close()
}

func (c *Conn) LocalAddr() net.Addr                { return c.raw.LocalAddr() }
func (c *Conn) RemoteAddr() net.Addr               { return c.raw.RemoteAddr() }
func (c *Conn) SetDeadline(t time.Time) error      { return c.raw.SetDeadline(t) }
func (c *Conn) SetReadDeadline(t time.Time) error  { return c.raw.SetReadDeadline(t) }
func (c *Conn) SetWriteDeadline(t time.Time) error { return c.raw.SetWriteDeadline(t) }
