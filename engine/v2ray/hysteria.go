// What the two QUIC proxy outbounds share (hysteria2.go, hysteria1.go; their wire formats in
// ./hysteria): the UDP socket, the TLS settings, one QUIC connection per outbound kept while it
// lives, the streams and UDP flows as connections, and the reason the last connection attempt
// failed, which the host reads after a failed URL test.
package main

import (
	"context"
	"crypto/tls"
	"errors"
	"fmt"
	gonet "net"
	"os"
	"strconv"
	"sync"
	"time"

	"github.com/lucas-clemente/quic-go"
)

// hysteriaTLS is the outbound's "tls" object as the client's configuration writes it.
type hysteriaTLS struct {
	ServerName string   `json:"server_name"`
	Insecure   bool     `json:"insecure"`
	ALPN       []string `json:"alpn"`
}

// config gives the TLS settings for `server` with `alpn` when the configuration names none.
func (t hysteriaTLS) config(server string, alpn ...string) (*tls.Config, error) {
	config := &tls.Config{ServerName: t.ServerName, InsecureSkipVerify: t.Insecure, NextProtos: t.ALPN}
	if config.ServerName == "" {
		config.ServerName = server
	}
	if len(config.NextProtos) == 0 {
		config.NextProtos = alpn
	}
	return config, nil
}

// bytesPerSecond turns a rate in Mbit/s into bytes per second.
func bytesPerSecond(mbps int) uint64 {
	if mbps <= 0 {
		return 0
	}
	return uint64(mbps) * 125000
}

// quicSocket opens the outbound's UDP socket (past the tunnel) and resolves the server.
func quicSocket(ctx context.Context, server string, port int) (gonet.PacketConn, *gonet.UDPAddr, error) {
	address, err := gonet.DefaultResolver.LookupIPAddr(ctx, server)
	if err != nil {
		return nil, nil, err
	}
	if len(address) == 0 {
		return nil, nil, fmt.Errorf("no address for %s", server)
	}
	remote := &gonet.UDPAddr{IP: address[0].IP, Port: port, Zone: address[0].Zone}
	network := "udp4"
	if remote.IP.To4() == nil {
		network = "udp6"
	}
	socket, err := (&gonet.ListenConfig{Control: markedControl}).ListenPacket(ctx, network, "")
	if err != nil {
		return nil, nil, err
	}
	return socket, remote, nil
}

// quicSession is one QUIC connection of an outbound with what closes it.
type quicSession struct {
	conn   quic.Connection
	closer func()    // closes the connection and its socket
	udp    *udpTable // the UDP flows it carries
}

func (s *quicSession) alive() bool { return s.conn.Context().Err() == nil }

// quicOutbound keeps an outbound's QUIC connection: made on first use, made again once it ended.
type quicOutbound struct {
	tag     string
	dial    func(ctx context.Context) (*quicSession, error)
	mutex   sync.Mutex
	current *quicSession
	closed  bool
	failure error // why the last connection could not be had; nil once one was
}

var errOutboundClosed = errors.New("the outbound was closed")

// session answers the live connection, making one when there is none; a failure is recorded as
// the outbound's reason.
func (o *quicOutbound) session(ctx context.Context) (*quicSession, error) {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	if o.closed {
		return nil, errOutboundClosed
	}
	if o.current != nil && o.current.alive() {
		return o.current, nil
	}
	if o.current != nil {
		o.current.closer()
		o.current = nil
	}
	ctx, cancel := context.WithTimeout(ctx, 10*time.Second)
	defer cancel()
	s, err := o.dial(ctx)
	if err != nil {
		o.failure = err
		return nil, err
	}
	o.failure = nil
	o.current = s
	return s, nil
}

func (o *quicOutbound) close() {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	o.closed = true
	if o.current != nil {
		o.current.closer()
		o.current = nil
	}
	o.failure = nil
}

// lastFailure answers why the last connection to the server could not be had.
func (o *quicOutbound) lastFailure() error {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	return o.failure
}

// streamConn is a QUIC stream as a connection: closing ends both directions, CloseWrite only
// this side's sending.
type streamConn struct {
	quic.Stream
	conn quic.Connection
}

func (c streamConn) LocalAddr() gonet.Addr  { return c.conn.LocalAddr() }
func (c streamConn) RemoteAddr() gonet.Addr { return c.conn.RemoteAddr() }
func (c streamConn) CloseWrite() error      { return c.Stream.Close() }
func (c streamConn) Close() error {
	c.Stream.CancelRead(0)
	return c.Stream.Close()
}

// packetAddr stands for the far end of a UDP flow carried in datagrams.
type packetAddr string

func (a packetAddr) Network() string { return "udp" }
func (a packetAddr) String() string  { return string(a) }

// datagramFlow is one UDP flow over a QUIC connection's datagrams as a connection that keeps
// packets whole: Write sends one packet to the flow's target, Read answers one packet that came
// back. Packets that arrive while none is read are dropped once the queue is full.
type datagramFlow struct {
	target   string
	send     func(payload []byte) error
	incoming chan []byte
	done     chan struct{}
	once     sync.Once
	onClose  func()
	local    gonet.Addr
	deadline sync.Mutex
	readBy   time.Time
}

func newDatagramFlow(target string, local gonet.Addr, send func([]byte) error, onClose func()) *datagramFlow {
	return &datagramFlow{target: target, send: send, onClose: onClose, local: local,
		incoming: make(chan []byte, 64), done: make(chan struct{})}
}

// deliver queues a packet that came back for the flow.
func (f *datagramFlow) deliver(payload []byte) {
	select {
	case f.incoming <- payload:
	case <-f.done:
	default: // nobody reads: UDP may lose it
	}
}

func (f *datagramFlow) Read(b []byte) (int, error) {
	f.deadline.Lock()
	by := f.readBy
	f.deadline.Unlock()
	var expired <-chan time.Time
	if !by.IsZero() {
		timer := time.NewTimer(time.Until(by))
		defer timer.Stop()
		expired = timer.C
	}
	select {
	case payload := <-f.incoming:
		return copy(b, payload), nil
	case <-f.done:
		return 0, gonet.ErrClosed
	case <-expired:
		return 0, os.ErrDeadlineExceeded
	}
}

func (f *datagramFlow) Write(b []byte) (int, error) {
	select {
	case <-f.done:
		return 0, gonet.ErrClosed
	default:
	}
	if err := f.send(b); err != nil {
		return 0, err
	}
	return len(b), nil
}

func (f *datagramFlow) Close() error {
	f.once.Do(func() {
		close(f.done)
		if f.onClose != nil {
			f.onClose()
		}
	})
	return nil
}

func (f *datagramFlow) LocalAddr() gonet.Addr  { return f.local }
func (f *datagramFlow) RemoteAddr() gonet.Addr { return packetAddr(f.target) }
func (f *datagramFlow) SetDeadline(t time.Time) error {
	return f.SetReadDeadline(t)
}
func (f *datagramFlow) SetWriteDeadline(time.Time) error { return nil }
func (f *datagramFlow) SetReadDeadline(t time.Time) error {
	f.deadline.Lock()
	f.readBy = t
	f.deadline.Unlock()
	return nil
}

// hostPort joins a target as "host:port".
func hostPort(host string, port int) string {
	return gonet.JoinHostPort(host, strconv.Itoa(port))
}
