// Package tls13 is a minimal TLS 1.3 server handshake (RFC 8446) for REALITY's test servers:
// one cipher suite (TLS_AES_128_GCM_SHA256), X25519, and an Ed25519 certificate whose
// CertificateVerify is signed with Ed25519 whatever signature algorithms the client lists, as
// REALITY's temporary certificate is. After the handshake, records are read one at a time, so a
// stream may go on beneath them.
package tls13

import (
	"bufio"
	"bytes"
	"crypto/aes"
	"crypto/cipher"
	"crypto/ed25519"
	"crypto/hmac"
	"crypto/rand"
	"crypto/sha256"
	"encoding/binary"
	"errors"
	"hash"
	"io"
	"net"

	"golang.org/x/crypto/curve25519"
	"golang.org/x/crypto/hkdf"
)

// The record types.
const (
	RecordHandshake        = 0x16
	RecordChangeCipherSpec = 0x14
	RecordAlert            = 0x15
	RecordApplicationData  = 0x17
	suiteAES128GCMSHA256   = 0x1301
	groupX25519            = 0x001d
)

// ClientHello is what the server needs of a ClientHello message.
type ClientHello struct {
	Raw        []byte // the handshake message
	Random     []byte
	SessionID  []byte
	Suites     []uint16
	X25519     []byte // the client's X25519 key share
	ServerName string
}

// ParseClientHello reads a ClientHello handshake message.
func ParseClientHello(m []byte) (*ClientHello, error) {
	bad := errors.New("malformed ClientHello")
	if len(m) < 4 || m[0] != 1 || int(m[1])<<16|int(m[2])<<8|int(m[3]) != len(m)-4 {
		return nil, bad
	}
	h := &ClientHello{Raw: m}
	b := m[4:]
	take := func(n int) []byte {
		if n > len(b) {
			b = nil
			return nil
		}
		out := b[:n]
		b = b[n:]
		return out
	}
	vector := func(lengthBytes int) []byte {
		size := take(lengthBytes)
		if size == nil {
			return nil
		}
		n := 0
		for _, c := range size {
			n = n<<8 | int(c)
		}
		return take(n)
	}
	if take(2) == nil {
		return nil, bad
	}
	h.Random = take(32)
	h.SessionID = vector(1)
	suites := vector(2)
	for i := 0; i+1 < len(suites); i += 2 {
		h.Suites = append(h.Suites, binary.BigEndian.Uint16(suites[i:]))
	}
	vector(1) // compression methods
	extensions := vector(2)
	if h.Random == nil || extensions == nil {
		return nil, bad
	}
	b = extensions
	for len(b) >= 4 {
		kind := binary.BigEndian.Uint16(take(2))
		data := vector(2)
		switch kind {
		case 0x0033: // key_share
			if len(data) < 2 {
				return nil, bad
			}
			shares := data[2:]
			for len(shares) >= 4 {
				group := binary.BigEndian.Uint16(shares)
				size := int(binary.BigEndian.Uint16(shares[2:]))
				if 4+size > len(shares) {
					return nil, bad
				}
				if group == groupX25519 && size == 32 {
					h.X25519 = shares[4 : 4+size]
				}
				shares = shares[4+size:]
			}
		case 0x0000: // server_name: list length, type 0, name length, name
			if len(data) > 5 && data[2] == 0 {
				h.ServerName = string(data[5:])
			}
		}
	}
	return h, nil
}

// ReadRecord reads one TLS record: its type and body.
func ReadRecord(r io.Reader) (byte, []byte, error) {
	var header [5]byte
	if _, err := io.ReadFull(r, header[:]); err != nil {
		return 0, nil, err
	}
	size := int(binary.BigEndian.Uint16(header[3:]))
	if size > 16384+256 {
		return 0, nil, errors.New("record too long")
	}
	body := make([]byte, size)
	if _, err := io.ReadFull(r, body); err != nil {
		return 0, nil, err
	}
	return header[0], body, nil
}

// expandLabel is HKDF-Expand-Label with SHA-256.
func expandLabel(secret []byte, label string, context []byte, length int) []byte {
	info := []byte{byte(length >> 8), byte(length), byte(6 + len(label))}
	info = append(append(info, "tls13 "...), label...)
	info = append(append(info, byte(len(context))), context...)
	out := make([]byte, length)
	if _, err := io.ReadFull(hkdf.Expand(sha256.New, secret, info), out); err != nil {
		panic(err)
	}
	return out
}

func deriveSecret(secret []byte, label string, transcript hash.Hash) []byte {
	var sum []byte
	if transcript == nil {
		empty := sha256.Sum256(nil)
		sum = empty[:]
	} else {
		sum = transcript.Sum(nil)
	}
	return expandLabel(secret, label, sum, 32)
}

// halfConn protects one direction's records.
type halfConn struct {
	aead cipher.AEAD
	iv   []byte
	seq  uint64
}

func newHalfConn(secret []byte) *halfConn {
	block, err := aes.NewCipher(expandLabel(secret, "key", nil, 16))
	if err != nil {
		panic(err)
	}
	aead, err := cipher.NewGCM(block)
	if err != nil {
		panic(err)
	}
	return &halfConn{aead: aead, iv: expandLabel(secret, "iv", nil, 12)}
}

func (h *halfConn) nonce() []byte {
	nonce := append([]byte(nil), h.iv...)
	for i := 0; i < 8; i++ {
		nonce[4+i] ^= byte(h.seq >> (56 - 8*i))
	}
	h.seq++
	return nonce
}

// seal makes one protected record of `content` of type `kind`.
func (h *halfConn) seal(kind byte, content []byte) []byte {
	inner := append(append([]byte(nil), content...), kind)
	size := len(inner) + h.aead.Overhead()
	header := []byte{RecordApplicationData, 3, 3, byte(size >> 8), byte(size)}
	return h.aead.Seal(header, h.nonce(), inner, header)
}

// open answers the content and the type of one protected record.
func (h *halfConn) open(body []byte) (byte, []byte, error) {
	header := []byte{RecordApplicationData, 3, 3, byte(len(body) >> 8), byte(len(body))}
	inner, err := h.aead.Open(nil, h.nonce(), body, header)
	if err != nil {
		return 0, nil, err
	}
	i := len(inner) - 1
	for i >= 0 && inner[i] == 0 {
		i--
	}
	if i < 0 {
		return 0, nil, errors.New("record without a type")
	}
	return inner[i], inner[:i], nil
}

// Conn is the application data of a finished handshake.
type Conn struct {
	raw     net.Conn
	in      *bufio.Reader // the bytes of `raw`, read record by record
	read    *halfConn
	write   *halfConn
	pending []byte
	ended   bool // the client sent close_notify
}

func (c *Conn) Read(p []byte) (int, error) {
	for len(c.pending) == 0 {
		if c.ended {
			return 0, io.EOF
		}
		kind, body, err := ReadRecord(c.in)
		if err != nil {
			return 0, err
		}
		if kind == RecordChangeCipherSpec {
			continue
		}
		if kind != RecordApplicationData {
			return 0, errors.New("unexpected record")
		}
		kind, content, err := c.read.open(body)
		if err != nil {
			return 0, err
		}
		switch kind {
		case RecordApplicationData:
			c.pending = content
		case RecordAlert:
			c.ended = true
		}
	}
	n := copy(p, c.pending)
	c.pending = c.pending[n:]
	return n, nil
}

func (c *Conn) Write(p []byte) (int, error) {
	var out []byte
	for rest := p; len(rest) > 0; {
		piece := rest
		if len(piece) > 16384 {
			piece = piece[:16384]
		}
		rest = rest[len(piece):]
		out = append(out, c.write.seal(RecordApplicationData, piece)...)
	}
	if _, err := c.raw.Write(out); err != nil {
		return 0, err
	}
	return len(p), nil
}

// Raw is the connection beneath the records.
func (c *Conn) Raw() net.Conn { return c.raw }

// Buffered reads the bytes of Raw past the last record read.
func (c *Conn) Buffered() *bufio.Reader { return c.in }

// CloseWrite sends close_notify.
func (c *Conn) CloseWrite() {
	c.raw.Write(c.write.seal(RecordAlert, []byte{1, 0}))
}

// Serve finishes the handshake of `hello` (already read from `in`) with `certificate` (DER) and
// its key.
func Serve(raw net.Conn, in *bufio.Reader, hello *ClientHello, certificate []byte, key ed25519.PrivateKey) (*Conn, error) {
	supported := false
	for _, s := range hello.Suites {
		supported = supported || s == suiteAES128GCMSHA256
	}
	if !supported || hello.X25519 == nil {
		return nil, errors.New("the client offers no TLS_AES_128_GCM_SHA256 with X25519")
	}
	private := make([]byte, 32)
	rand.Read(private)
	public, _ := curve25519.X25519(private, curve25519.Basepoint)
	shared, err := curve25519.X25519(private, hello.X25519)
	if err != nil {
		return nil, err
	}
	transcript := sha256.New()
	transcript.Write(hello.Raw)

	message := func(kind byte, body []byte) []byte {
		return append([]byte{kind, byte(len(body) >> 16), byte(len(body) >> 8), byte(len(body))}, body...)
	}
	// ServerHello: legacy version, random, the client's session id, the suite, no compression,
	// supported_versions and key_share.
	serverHello := []byte{3, 3}
	random := make([]byte, 32)
	rand.Read(random)
	serverHello = append(serverHello, random...)
	serverHello = append(append(serverHello, byte(len(hello.SessionID))), hello.SessionID...)
	serverHello = append(serverHello, suiteAES128GCMSHA256>>8, suiteAES128GCMSHA256&0xff, 0)
	extensions := []byte{0x00, 0x2b, 0, 2, 3, 4, 0x00, 0x33, 0, 36, 0x00, 0x1d, 0, 32}
	extensions = append(extensions, public...)
	serverHello = append(append(serverHello, byte(len(extensions)>>8), byte(len(extensions))), extensions...)
	serverHelloMessage := message(2, serverHello)
	transcript.Write(serverHelloMessage)

	zeros := make([]byte, 32)
	early := hkdf.Extract(sha256.New, zeros, zeros)
	handshakeSecret := hkdf.Extract(sha256.New, shared, deriveSecret(early, "derived", nil))
	clientHandshake := newHalfConn(deriveSecret(handshakeSecret, "c hs traffic", transcript))
	serverSecret := deriveSecret(handshakeSecret, "s hs traffic", transcript)
	clientSecret := deriveSecret(handshakeSecret, "c hs traffic", transcript)
	serverHandshake := newHalfConn(serverSecret)

	out := append([]byte{RecordHandshake, 3, 3, byte(len(serverHelloMessage) >> 8), byte(len(serverHelloMessage))}, serverHelloMessage...)
	out = append(out, RecordChangeCipherSpec, 3, 3, 0, 1, 1)
	var flight []byte
	add := func(m []byte) {
		transcript.Write(m)
		flight = append(flight, m...)
	}
	add(message(8, []byte{0, 0})) // EncryptedExtensions: none
	entry := append([]byte{byte(len(certificate) >> 16), byte(len(certificate) >> 8), byte(len(certificate))}, certificate...)
	entry = append(entry, 0, 0)
	add(message(11, append([]byte{0, byte(len(entry) >> 16), byte(len(entry) >> 8), byte(len(entry))}, entry...)))
	signed := append(bytes.Repeat([]byte{0x20}, 64), "TLS 1.3, server CertificateVerify\x00"...)
	signed = append(signed, transcript.Sum(nil)...)
	signature := ed25519.Sign(key, signed)
	add(message(15, append([]byte{0x08, 0x07, byte(len(signature) >> 8), byte(len(signature))}, signature...)))
	finishedKey := expandLabel(serverSecret, "finished", nil, 32)
	mac := hmac.New(sha256.New, finishedKey)
	mac.Write(transcript.Sum(nil))
	add(message(20, mac.Sum(nil)))
	out = append(out, serverHandshake.seal(RecordHandshake, flight)...)
	if _, err := raw.Write(out); err != nil {
		return nil, err
	}

	master := hkdf.Extract(sha256.New, zeros, deriveSecret(handshakeSecret, "derived", nil))
	clientApplication := deriveSecret(master, "c ap traffic", transcript)
	serverApplication := deriveSecret(master, "s ap traffic", transcript)
	expected := hmac.New(sha256.New, expandLabel(clientSecret, "finished", nil, 32))
	expected.Write(transcript.Sum(nil))

	// The client's Finished, after an optional ChangeCipherSpec.
	for {
		kind, body, err := ReadRecord(in)
		if err != nil {
			return nil, err
		}
		if kind == RecordChangeCipherSpec {
			continue
		}
		if kind == RecordAlert {
			return nil, errors.New("the client refused the handshake")
		}
		kind, content, err := clientHandshake.open(body)
		if err != nil {
			return nil, err
		}
		if kind != RecordHandshake || len(content) != 4+32 || content[0] != 20 ||
			!hmac.Equal(content[4:], expected.Sum(nil)) {
			return nil, errors.New("the client's Finished does not fit")
		}
		break
	}
	return &Conn{raw: raw, in: in, read: newHalfConn(clientApplication), write: newHalfConn(serverApplication)}, nil
}
