// Package vless is a VLESS client with the flow "xtls-rprx-vision" over TLS or REALITY on a raw
// TCP connection (Vision needs the TCP connection beneath the TLS layer for its direct copy):
// TCP streams framed by velmorin/vision, UDP as VLESS's length-prefixed packets without the flow.
package vless

import (
	"context"
	"crypto/sha1"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"fmt"
	"io"
	"net"
	"strconv"
	"strings"
	"time"

	"velmorin/vision"
)

// FlowVision is the one flow this client speaks.
const FlowVision = "xtls-rprx-vision"

// DialTimeout bounds the TCP connection to the server and the TLS handshake.
const DialTimeout = 15 * time.Second

// ParseID reads a user id: a UUID, or any other text of 1 to 30 bytes mapped to a name-based
// UUID (version 5, in the all-zero namespace).
func ParseID(text string) ([16]byte, error) {
	var id [16]byte
	if plain := strings.ReplaceAll(text, "-", ""); len(plain) == 32 {
		if _, err := hex.Decode(id[:], []byte(plain)); err == nil {
			return id, nil
		}
	}
	if len(text) == 0 || len(text) > 30 {
		return id, errors.New("the user id is not a UUID")
	}
	sum := sha1.Sum(append(make([]byte, 16), text...))
	copy(id[:], sum[:16])
	id[6] = id[6]&0x0f | 0x50
	id[8] = id[8]&0x3f | 0x80
	return id, nil
}

// Config is the server and the user.
type Config struct {
	Server string
	Port   int
	ID     [16]byte
	// Dial opens the TCP connection to the server; nil: a net.Dialer.
	Dial func(ctx context.Context, network, address string) (net.Conn, error)
	// Secure makes the TLS (or REALITY) handshake on the connection, closing it on failure.
	Secure func(ctx context.Context, conn net.Conn) (net.Conn, error)
}

// Client opens one server connection per stream or flow.
type Client struct {
	address string
	id      [16]byte
	dial    func(ctx context.Context, network, address string) (net.Conn, error)
	secure  func(ctx context.Context, conn net.Conn) (net.Conn, error)
}

func New(config Config) (*Client, error) {
	if config.Secure == nil {
		return nil, errors.New("the flow " + FlowVision + " needs TLS or REALITY")
	}
	c := &Client{address: net.JoinHostPort(config.Server, strconv.Itoa(config.Port)), id: config.ID,
		dial: config.Dial, secure: config.Secure}
	if c.dial == nil {
		c.dial = (&net.Dialer{}).DialContext
	}
	return c, nil
}

func (c *Client) Close() error { return nil }

// Request is the request header: version 0, the user id, the flow as the addons' field 1, the
// command (1 TCP, 2 UDP), the port and the address (1 IPv4, 2 domain, 3 IPv6).
func Request(id [16]byte, flow, network, address string) ([]byte, error) {
	host, portText, err := net.SplitHostPort(address)
	if err != nil {
		return nil, fmt.Errorf("vless: the target %q: %w", address, err)
	}
	port, err := strconv.ParseUint(portText, 10, 16)
	if err != nil {
		return nil, fmt.Errorf("vless: the target's port %q: %w", portText, err)
	}
	out := append([]byte{0}, id[:]...)
	if flow == "" {
		out = append(out, 0)
	} else {
		out = append(out, byte(2+len(flow)), 0x0a, byte(len(flow)))
		out = append(out, flow...)
	}
	command := byte(1)
	if network == "udp" {
		command = 2
	}
	out = binary.BigEndian.AppendUint16(append(out, command), uint16(port))
	ip := net.ParseIP(host)
	switch {
	case ip == nil:
		if len(host) == 0 || len(host) > 255 {
			return nil, fmt.Errorf("vless: the target's name %q is not 1 to 255 bytes", host)
		}
		out = append(append(out, 2, byte(len(host))), host...)
	case ip.To4() != nil:
		out = append(append(out, 1), ip.To4()...)
	default:
		out = append(append(out, 3), ip.To16()...)
	}
	return out, nil
}

// ReadResponse reads the answer's header: version 0 and the addons, which are skipped. A server
// that closes before it answers ends the stream (io.EOF).
func ReadResponse(r io.Reader) error {
	var head [2]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		if err == io.EOF {
			return err
		}
		return fmt.Errorf("vless: the answer's header: %w", err)
	}
	if head[0] != 0 {
		return fmt.Errorf("vless: unexpected answer version %d", head[0])
	}
	if _, err := io.CopyN(io.Discard, r, int64(head[1])); err != nil {
		return fmt.Errorf("vless: the answer's addons: %w", err)
	}
	return nil
}

// DialContext dials the server and starts the request to `address` ("tcp": a stream framed by
// Vision; "udp": a flow, one packet per Write and Read).
func (c *Client) DialContext(ctx context.Context, network, address string) (net.Conn, error) {
	if network != "tcp" && network != "udp" {
		return nil, fmt.Errorf("vless: the network %q is neither tcp nor udp", network)
	}
	flow := FlowVision
	if network == "udp" {
		flow = "" // Vision carries no datagrams
	}
	request, err := Request(c.id, flow, network, address)
	if err != nil {
		return nil, err
	}
	dialCtx, cancel := context.WithTimeout(ctx, DialTimeout)
	defer cancel()
	tcp, err := c.dial(dialCtx, "tcp", c.address)
	if err != nil {
		return nil, err
	}
	records := vision.NewRecordConn(tcp)
	secure, err := c.secure(dialCtx, records)
	if err != nil {
		return nil, err
	}
	if network == "udp" {
		if _, err := secure.Write(request); err != nil {
			secure.Close()
			return nil, err
		}
		return &PacketConn{Conn: secure}, nil
	}
	conn := vision.NewConn(secure, records, c.id, request, ReadResponse)
	// The request goes at once, for protocols whose server speaks first.
	if _, err := conn.Write(nil); err != nil {
		conn.Close()
		return nil, err
	}
	return conn, nil
}

// PacketConn carries datagrams as a two-byte length and the packet, after the answer's header.
type PacketConn struct {
	net.Conn
	answered bool
	header   [2]byte
}

func (p *PacketConn) Write(b []byte) (int, error) {
	if len(b) > 0xffff {
		return 0, errors.New("vless: datagram too large")
	}
	if _, err := p.Conn.Write(append(binary.BigEndian.AppendUint16(nil, uint16(len(b))), b...)); err != nil {
		return 0, err
	}
	return len(b), nil
}

func (p *PacketConn) Read(b []byte) (int, error) {
	if !p.answered {
		if err := ReadResponse(p.Conn); err != nil {
			return 0, err
		}
		p.answered = true
	}
	if _, err := io.ReadFull(p.Conn, p.header[:]); err != nil {
		return 0, err
	}
	size := int(binary.BigEndian.Uint16(p.header[:]))
	if size > len(b) {
		io.CopyN(io.Discard, p.Conn, int64(size))
		return 0, io.ErrShortBuffer
	}
	return io.ReadFull(p.Conn, b[:size])
}
