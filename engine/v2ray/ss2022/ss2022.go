// Package ss2022 speaks the client side of shadowsocks 2022 ("2022-blake3-…" methods):
// pre-shared keys given in Base64, session keys derived with BLAKE3, TCP streams of header, length
// and payload chunks, UDP sessions of separately encrypted packets, and the time and salt checks
// that make replays fail. Several keys joined with ":" are identity keys before the user's key
// (AES ciphers only): each adds an identity header that names the next key.
package ss2022

import (
	"crypto/aes"
	"crypto/cipher"
	"crypto/rand"
	"encoding/base64"
	"encoding/binary"
	"errors"
	"fmt"
	"io"
	mathrand "math/rand"
	"net"
	"strings"
	"sync"
	"time"

	"golang.org/x/crypto/chacha20poly1305"
	"lukechampine.com/blake3"
)

const (
	ss2022SessionContext  = "shadowsocks 2022 session subkey"
	ss2022IdentityContext = "shadowsocks 2022 identity subkey"
	ss2022MaxPayload      = 0xFFFF
	ss2022MaxPadding      = 900
	ss2022MaxTimeSkew     = 30 * time.Second
	ss2022SaltMemory      = 60 * time.Second
	// How long a new connection waits for the program's first bytes to send them with the header.
	ss2022FirstPayloadWait = 50 * time.Millisecond
	tagSize                = 16
)

// The key length of each method, and whether it is ChaCha20-Poly1305 (else AES-GCM).
var ss2022Methods = map[string]struct {
	keyLength int
	chacha    bool
}{
	"2022-blake3-aes-128-gcm":       {16, false},
	"2022-blake3-aes-256-gcm":       {32, false},
	"2022-blake3-chacha20-poly1305": {32, true},
}

// Cipher is one method with its keys: identity keys first, the user's key last.
type Cipher struct {
	keyLength int
	chacha    bool
	keys      [][]byte
}

// New checks `method` and the Base64 keys of `password`.
func New(method, password string) (*Cipher, error) {
	m, known := ss2022Methods[method]
	if !known {
		return nil, fmt.Errorf("the cipher %q is not supported", method)
	}
	o := &Cipher{keyLength: m.keyLength, chacha: m.chacha}
	for _, text := range strings.Split(password, ":") {
		key, err := base64.StdEncoding.DecodeString(text)
		if err != nil || len(key) != m.keyLength {
			return nil, fmt.Errorf("the password must be %d bytes in Base64", m.keyLength)
		}
		o.keys = append(o.keys, key)
	}
	if o.chacha && len(o.keys) > 1 {
		return nil, errors.New("identity keys need an AES cipher")
	}
	return o, nil
}

// Methods answers whether `method` is one of the 2022 methods.
func Methods(method string) bool {
	_, known := ss2022Methods[method]
	return known
}

func (o *Cipher) userKey() []byte { return o.keys[len(o.keys)-1] }

// Session keys and ciphers.

func ss2022DeriveKey(context string, key, salt []byte) []byte {
	material := make([]byte, 0, len(key)+len(salt))
	material = append(append(material, key...), salt...)
	derived := make([]byte, len(key))
	blake3.DeriveKey(derived, context, material)
	return derived
}

func (o *Cipher) newAEAD(key []byte) cipher.AEAD {
	if o.chacha {
		aead, _ := chacha20poly1305.New(key)
		return aead
	}
	block, _ := aes.NewCipher(key)
	aead, _ := cipher.NewGCM(block)
	return aead
}

// identityHeaders are the TCP identity headers for `salt`: one per identity key.
func (o *Cipher) identityHeaders(salt []byte) []byte {
	var out []byte
	for i := 0; i+1 < len(o.keys); i++ {
		block, _ := aes.NewCipher(ss2022DeriveKey(ss2022IdentityContext, o.keys[i], salt))
		next := blake3.Sum256(o.keys[i+1])
		header := make([]byte, aes.BlockSize)
		block.Encrypt(header, next[:aes.BlockSize])
		out = append(out, header...)
	}
	return out
}

// chunkCipher seals and opens the chunks of one direction of a stream; the nonce is a
// little-endian counter.
type chunkCipher struct {
	aead  cipher.AEAD
	nonce []byte
}

func (c *chunkCipher) next() {
	for i := range c.nonce {
		c.nonce[i]++
		if c.nonce[i] != 0 {
			return
		}
	}
}

func (c *chunkCipher) seal(dst, plain []byte) []byte {
	out := c.aead.Seal(dst, c.nonce, plain, nil)
	c.next()
	return out
}

func (c *chunkCipher) open(sealed []byte) ([]byte, error) {
	out, err := c.aead.Open(sealed[:0], c.nonce, sealed, nil)
	c.next()
	return out, err
}

func newChunkCipher(aead cipher.AEAD) *chunkCipher {
	return &chunkCipher{aead: aead, nonce: make([]byte, aead.NonceSize())}
}

// The salts the servers answered with in the last minute: a repeated one is a replay.
var ss2022Salts = struct {
	sync.Mutex
	seen map[string]time.Time
}{seen: map[string]time.Time{}}

func ss2022FreshSalt(salt []byte) bool {
	ss2022Salts.Lock()
	defer ss2022Salts.Unlock()
	now := time.Now()
	for s, at := range ss2022Salts.seen {
		if now.Sub(at) > ss2022SaltMemory {
			delete(ss2022Salts.seen, s)
		}
	}
	if _, seen := ss2022Salts.seen[string(salt)]; seen {
		return false
	}
	ss2022Salts.seen[string(salt)] = now
	return true
}

func ss2022TimeValid(stamp uint64) bool {
	skew := time.Since(time.Unix(int64(stamp), 0))
	return skew <= ss2022MaxTimeSkew && skew >= -ss2022MaxTimeSkew
}

// skipSocksAddress answers the bytes after a SOCKS5 address and port.
func skipSocksAddress(b []byte) ([]byte, error) {
	if len(b) < 1 {
		return nil, errors.New("short address")
	}
	length := 0
	switch b[0] {
	case 1:
		length = 4
	case 4:
		length = 16
	case 3:
		if len(b) < 2 {
			return nil, errors.New("short address")
		}
		length = 1 + int(b[1])
	default:
		return nil, errors.New("unknown address type")
	}
	if len(b) < 1+length+2 {
		return nil, errors.New("short address")
	}
	return b[1+length+2:], nil
}

// TCP.

type ss2022StreamConn struct {
	net.Conn
	o           *Cipher
	target      []byte // the destination as a SOCKS5 address and port
	writeMutex  sync.Mutex
	headerSent  bool
	requestSalt []byte
	writer      *chunkCipher
	sealed      []byte // what Write sends, kept for the next write
	reader      *chunkCipher
	in          chunkBuffer
	pending     []byte // opened payload not read yet, inside `in`
	waitHeader  *time.Timer
}

// The largest sealed chunk, and the space the answer's buffer starts with: a whole small chunk
// and its length, and room for the next ones that a read brings along.
const (
	maxSealedChunk  = ss2022MaxPayload + tagSize
	firstBufferSize = 16 << 10
)

// chunkBuffer reads a stream through a buffer of the connection's own, so that one read from the
// socket brings as many chunks as have arrived; a chunk is handed out where it lies and opened in
// place.
type chunkBuffer struct {
	buf        []byte
	start, end int // the bytes read and not handed out
}

// next answers the next `size` bytes of `r`, valid until the next call.
func (b *chunkBuffer) next(r io.Reader, size int) ([]byte, error) {
	if b.end-b.start < size {
		if size > len(b.buf) {
			// Room for two of the largest chunks, so that most reads are not cut short.
			grown := make([]byte, 2*(maxSealedChunk+2+tagSize))
			b.end = copy(grown, b.buf[b.start:b.end])
			b.buf, b.start = grown, 0
		} else if len(b.buf)-b.start < size {
			b.end = copy(b.buf, b.buf[b.start:b.end])
			b.start = 0
		}
		for b.end-b.start < size {
			n, err := r.Read(b.buf[b.end:])
			b.end += n
			if b.end-b.start >= size {
				break
			}
			if err != nil {
				if err == io.EOF && b.end > b.start {
					err = io.ErrUnexpectedEOF
				}
				return nil, err
			}
		}
	}
	out := b.buf[b.start : b.start+size]
	b.start += size
	return out, nil
}

// StreamConn carries one TCP connection to `target` (a SOCKS5 address and port) over `raw`.
func (o *Cipher) StreamConn(raw net.Conn, target []byte) net.Conn {
	c := &ss2022StreamConn{Conn: raw, o: o, target: target}
	// A program that waits for the server to speak first gets the header with padding alone.
	c.waitHeader = time.AfterFunc(ss2022FirstPayloadWait, func() { c.Write(nil) })
	return c
}

// header is the request's salt, identity headers and both header chunks around `initial`.
func (c *ss2022StreamConn) header(initial []byte) []byte {
	o := c.o
	c.requestSalt = make([]byte, o.keyLength)
	rand.Read(c.requestSalt)
	c.writer = newChunkCipher(o.newAEAD(ss2022DeriveKey(ss2022SessionContext, o.userKey(), c.requestSalt)))
	variable := append([]byte{}, c.target...)
	padding := 0
	if len(initial) == 0 {
		padding = 1 + mathrand.Intn(ss2022MaxPadding)
	}
	variable = binary.BigEndian.AppendUint16(variable, uint16(padding))
	variable = append(variable, make([]byte, padding)...)
	variable = append(variable, initial...)
	fixed := []byte{0}
	fixed = binary.BigEndian.AppendUint64(fixed, uint64(time.Now().Unix()))
	fixed = binary.BigEndian.AppendUint16(fixed, uint16(len(variable)))
	out := append(append([]byte{}, c.requestSalt...), o.identityHeaders(c.requestSalt)...)
	out = c.writer.seal(out, fixed)
	return c.writer.seal(out, variable)
}

func (c *ss2022StreamConn) Write(b []byte) (int, error) {
	c.writeMutex.Lock()
	defer c.writeMutex.Unlock()
	out := c.sealed[:0]
	rest := b
	if !c.headerSent {
		c.headerSent = true
		c.waitHeader.Stop()
		initial := rest
		if len(initial) > ss2022MaxPayload-ss2022MaxPadding-300 {
			initial = initial[:ss2022MaxPayload-ss2022MaxPadding-300]
		}
		out = c.header(initial)
		rest = rest[len(initial):]
	} else if len(b) == 0 {
		return 0, nil
	}
	for len(rest) > 0 {
		n := len(rest)
		if n > ss2022MaxPayload {
			n = ss2022MaxPayload
		}
		var length [2]byte
		binary.BigEndian.PutUint16(length[:], uint16(n))
		out = c.writer.seal(out, length[:])
		out = c.writer.seal(out, rest[:n])
		rest = rest[n:]
	}
	c.sealed = out
	if _, err := c.Conn.Write(out); err != nil {
		return 0, err
	}
	return len(b), nil
}

func (c *ss2022StreamConn) CloseWrite() error {
	c.Write(nil)
	if half, ok := c.Conn.(interface{ CloseWrite() error }); ok {
		return half.CloseWrite()
	}
	return nil
}

func (c *ss2022StreamConn) Close() error {
	c.waitHeader.Stop()
	return c.Conn.Close()
}

func (c *ss2022StreamConn) readChunk(size int) ([]byte, error) {
	sealed, err := c.in.next(c.Conn, size+tagSize)
	if err != nil {
		return nil, err
	}
	plain, err := c.reader.open(sealed)
	if err != nil {
		return nil, errServerAnswer
	}
	return plain, nil
}

var errServerAnswer = errors.New("shadowsocks 2022: the server's answer does not decrypt")

// readResponseHeader checks the answer's salt and header and reads its first payload.
func (c *ss2022StreamConn) readResponseHeader() error {
	o := c.o
	c.in.buf = make([]byte, firstBufferSize)
	read, err := c.in.next(c.Conn, o.keyLength)
	if err != nil {
		return err
	}
	salt := append([]byte(nil), read...)
	c.reader = newChunkCipher(o.newAEAD(ss2022DeriveKey(ss2022SessionContext, o.userKey(), salt)))
	fixed, err := c.readChunk(1 + 8 + o.keyLength + 2)
	if err != nil {
		return err
	}
	c.writeMutex.Lock()
	requestSalt := c.requestSalt
	c.writeMutex.Unlock()
	switch {
	case fixed[0] != 1:
		return errors.New("shadowsocks 2022: the answer is not a server's")
	case !ss2022TimeValid(binary.BigEndian.Uint64(fixed[1:9])):
		return errors.New("shadowsocks 2022: the server's clock is more than 30 s off")
	case string(fixed[9:9+o.keyLength]) != string(requestSalt):
		return errors.New("shadowsocks 2022: the answer belongs to another request")
	case !ss2022FreshSalt(salt):
		return errors.New("shadowsocks 2022: the answer is a replay")
	}
	c.pending, err = c.readChunk(int(binary.BigEndian.Uint16(fixed[9+o.keyLength:])))
	return err
}

// fill opens the server's next chunk into pending when nothing of the last one is left.
func (c *ss2022StreamConn) fill() error {
	for len(c.pending) == 0 {
		if c.reader == nil {
			if err := c.readResponseHeader(); err != nil {
				return err
			}
			continue
		}
		length, err := c.readChunk(2)
		if err != nil {
			return err
		}
		if c.pending, err = c.readChunk(int(binary.BigEndian.Uint16(length))); err != nil {
			return err
		}
	}
	return nil
}

// ReadChunk answers the rest of the server's current chunk, or the next one, as it lies in the
// connection's buffer: valid until the next read, so the caller copies it once, where it keeps it.
func (c *ss2022StreamConn) ReadChunk() ([]byte, error) {
	if err := c.fill(); err != nil {
		return nil, err
	}
	chunk := c.pending
	c.pending = nil
	return chunk, nil
}

func (c *ss2022StreamConn) Read(b []byte) (int, error) {
	if err := c.fill(); err != nil {
		return 0, err
	}
	n := copy(b, c.pending)
	c.pending = c.pending[n:]
	return n, nil
}

// UDP.

type ss2022PacketConn struct {
	net.Conn
	o         *Cipher
	target    []byte
	sessionID []byte
	packetID  uint64
	mutex     sync.Mutex
	sealer    cipher.AEAD // AES: the session's body cipher
	servers   map[string]*serverSession
}

// serverSession is one session of the server's answers: its body cipher and replay window.
type serverSession struct {
	aead    cipher.AEAD
	highest uint64
	window  uint64 // bit i: packet highest-i was seen
	started bool
}

// accept answers whether packet `id` is new, and notes it.
func (s *serverSession) accept(id uint64) bool {
	switch {
	case !s.started || id > s.highest:
		shift := id - s.highest
		if !s.started || shift >= 64 {
			s.window = 0
		} else {
			s.window <<= shift
		}
		s.started, s.highest = true, id
		s.window |= 1
		return true
	case s.highest-id >= 64:
		return false
	default:
		bit := uint64(1) << (s.highest - id)
		if s.window&bit != 0 {
			return false
		}
		s.window |= bit
		return true
	}
}

// PacketConn carries one UDP flow to `target` (a SOCKS5 address and port) over `raw`, a
// connected UDP socket.
func (o *Cipher) PacketConn(raw net.Conn, target []byte) (net.Conn, error) {
	c := &ss2022PacketConn{Conn: raw, o: o, target: target, sessionID: make([]byte, 8), servers: map[string]*serverSession{}}
	if _, err := rand.Read(c.sessionID); err != nil {
		return nil, err
	}
	if !o.chacha {
		c.sealer = o.newAEAD(ss2022DeriveKey(ss2022SessionContext, o.userKey(), c.sessionID))
	}
	return c, nil
}

func (c *ss2022PacketConn) Write(b []byte) (int, error) {
	o := c.o
	c.mutex.Lock()
	separate := binary.BigEndian.AppendUint64(append([]byte{}, c.sessionID...), c.packetID)
	c.packetID++
	c.mutex.Unlock()
	body := []byte{0}
	body = binary.BigEndian.AppendUint64(body, uint64(time.Now().Unix()))
	body = binary.BigEndian.AppendUint16(body, 0)
	body = append(body, c.target...)
	body = append(body, b...)
	var packet []byte
	if o.chacha {
		nonce := make([]byte, chacha20poly1305.NonceSizeX)
		rand.Read(nonce)
		aead, _ := chacha20poly1305.NewX(o.userKey())
		packet = aead.Seal(nonce, nonce, append(separate, body...), nil)
	} else {
		first, _ := aes.NewCipher(o.keys[0])
		packet = make([]byte, aes.BlockSize)
		first.Encrypt(packet, separate)
		for i := 0; i+1 < len(o.keys); i++ {
			block, _ := aes.NewCipher(o.keys[i])
			next := blake3.Sum256(o.keys[i+1])
			identity := make([]byte, aes.BlockSize)
			for j := range identity {
				identity[j] = next[j] ^ separate[j]
			}
			block.Encrypt(identity, identity)
			packet = append(packet, identity...)
		}
		packet = c.sealer.Seal(packet, separate[4:16], body, nil)
	}
	if _, err := c.Conn.Write(packet); err != nil {
		return 0, err
	}
	return len(b), nil
}

// Read answers the payload of the next valid answer; others are dropped.
func (c *ss2022PacketConn) Read(b []byte) (int, error) {
	packet := make([]byte, 65536)
	for {
		n, err := c.Conn.Read(packet)
		if err != nil {
			return 0, err
		}
		if payload, ok := c.open(packet[:n]); ok {
			return copy(b, payload), nil
		}
	}
}

func (c *ss2022PacketConn) open(packet []byte) ([]byte, bool) {
	o := c.o
	var separate, body []byte
	var aead cipher.AEAD
	if o.chacha {
		if len(packet) < chacha20poly1305.NonceSizeX+16+tagSize {
			return nil, false
		}
		aead, _ = chacha20poly1305.NewX(o.userKey())
		plain, err := aead.Open(nil, packet[:chacha20poly1305.NonceSizeX], packet[chacha20poly1305.NonceSizeX:], nil)
		if err != nil {
			return nil, false
		}
		separate, body = plain[:16], plain[16:]
	} else {
		if len(packet) < aes.BlockSize+tagSize {
			return nil, false
		}
		block, _ := aes.NewCipher(o.userKey())
		separate = make([]byte, aes.BlockSize)
		block.Decrypt(separate, packet[:aes.BlockSize])
	}
	c.mutex.Lock()
	defer c.mutex.Unlock()
	server := c.servers[string(separate[:8])]
	if server == nil {
		server = &serverSession{}
		if !o.chacha {
			server.aead = o.newAEAD(ss2022DeriveKey(ss2022SessionContext, o.userKey(), separate[:8]))
		}
	}
	if !o.chacha {
		plain, err := server.aead.Open(nil, separate[4:16], packet[aes.BlockSize:], nil)
		if err != nil {
			return nil, false
		}
		body = plain
	}
	if len(body) < 1+8+8+2 || body[0] != 1 || !ss2022TimeValid(binary.BigEndian.Uint64(body[1:9])) ||
		string(body[9:17]) != string(c.sessionID) {
		return nil, false
	}
	padding := int(binary.BigEndian.Uint16(body[17:19]))
	if len(body) < 19+padding {
		return nil, false
	}
	payload, err := skipSocksAddress(body[19+padding:])
	if err != nil || !server.accept(binary.BigEndian.Uint64(separate[8:16])) {
		return nil, false
	}
	if len(c.servers) < 8 {
		c.servers[string(separate[:8])] = server
	}
	return payload, true
}
