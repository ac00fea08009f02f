package ss2022

import (
	"context"
	"encoding/binary"
	"fmt"
	"net"
	"strconv"
	"sync"
	"time"
)

// DialTimeout bounds the connection to the server.
const DialTimeout = 15 * time.Second

// Config is a server, its method and its key (identity keys first, joined with ':').
type Config struct {
	Server   string
	Port     int
	Method   string
	Password string
	// Dial opens the TCP connection or the connected UDP socket to the server; nil: a net.Dialer.
	Dial func(ctx context.Context, network, address string) (net.Conn, error)
}

// Client carries TCP connections and UDP flows to one server, a connection (or UDP socket) of
// its own for each.
type Client struct {
	address string
	cipher  *Cipher
	dial    func(ctx context.Context, network, address string) (net.Conn, error)

	mutex   sync.Mutex
	failure error // why the last connection to the server could not be had; nil once one was
}

// NewClient checks the method and the keys; it opens no connection.
func NewClient(config Config) (*Client, error) {
	cipher, err := New(config.Method, config.Password)
	if err != nil {
		return nil, err
	}
	c := &Client{address: net.JoinHostPort(config.Server, strconv.Itoa(config.Port)), cipher: cipher, dial: config.Dial}
	if c.dial == nil {
		c.dial = (&net.Dialer{}).DialContext
	}
	return c, nil
}

// DialContext opens a TCP connection ("tcp") or a UDP flow ("udp", one packet per Write and per
// Read) to address through the server.
func (c *Client) DialContext(ctx context.Context, network, address string) (net.Conn, error) {
	target, err := socksTarget(address)
	if err != nil {
		return nil, err
	}
	udp := false
	switch network {
	case "udp", "udp4", "udp6":
		udp = true
	case "tcp", "tcp4", "tcp6":
	default:
		return nil, fmt.Errorf("ss2022: the network %q", network)
	}
	ctx, cancel := context.WithTimeout(ctx, DialTimeout)
	defer cancel()
	raw, err := c.dial(ctx, map[bool]string{false: "tcp", true: "udp"}[udp], c.address)
	c.mutex.Lock()
	c.failure = err
	c.mutex.Unlock()
	if err != nil {
		return nil, err
	}
	if !udp {
		return c.cipher.StreamConn(raw, target), nil
	}
	conn, err := c.cipher.PacketConn(raw, target)
	if err != nil {
		raw.Close()
		return nil, err
	}
	return conn, nil
}

// LastFailure answers why the last connection to the server could not be had; nil once one was.
func (c *Client) LastFailure() error {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	return c.failure
}

// Close does nothing: every connection is the caller's own.
func (c *Client) Close() error { return nil }

// socksTarget writes "host:port" as a SOCKS5 address and port.
func socksTarget(address string) ([]byte, error) {
	host, portText, err := net.SplitHostPort(address)
	if err != nil {
		return nil, err
	}
	port, err := strconv.ParseUint(portText, 10, 16)
	if err != nil {
		return nil, fmt.Errorf("ss2022: the port of %q: %w", address, err)
	}
	var dst []byte
	switch ip := net.ParseIP(host); {
	case ip == nil:
		if len(host) > 255 {
			return nil, fmt.Errorf("ss2022: the name %q is too long", host)
		}
		dst = append(append(dst, 3, byte(len(host))), host...)
	case ip.To4() != nil:
		dst = append(append(dst, 1), ip.To4()...)
	default:
		dst = append(append(dst, 4), ip.To16()...)
	}
	return binary.BigEndian.AppendUint16(dst, uint16(port)), nil
}
