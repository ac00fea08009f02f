// What the two QUIC proxy clients share (Client2, Client1): the UDP socket, one QUIC connection
// per client kept while it lives, the streams and UDP flows as connections, and the reason the
// last connection attempt failed.
package hysteria

import (
	"context"
	"crypto/tls"
	"errors"
	"fmt"
	"net"
	"os"
	"sync"
	"time"

	"github.com/lucas-clemente/quic-go"
)

const (
	maxDatagramSize = 1150 // a whole UDP message in one datagram, room left for QUIC's headers
	quicIdleTimeout = 30 * time.Second
	quicKeepAlive   = 10 * time.Second
	// How long a request on a stream waits for the server's answer.
	quicAnswerWait = 10 * time.Second
	// Below the URL test's 5 s, so a server that does not answer is known as such by then.
	quicHandshakeIdle = 4 * time.Second
)

// ListenPacket opens a client's UDP socket; nil in a Config: an unbound one of the net package.
type ListenPacket func(ctx context.Context, network, address string) (net.PacketConn, error)

func listenOrDefault(listen ListenPacket) ListenPacket {
	if listen == nil {
		return (&net.ListenConfig{}).ListenPacket
	}
	return listen
}

// tlsFor gives the TLS settings for `server`: a copy of `config` naming the server when it names
// none, with `alpn` when it offers none.
func tlsFor(config *tls.Config, server string, alpn ...string) *tls.Config {
	if config == nil {
		config = &tls.Config{}
	}
	config = config.Clone()
	if config.ServerName == "" {
		config.ServerName = server
	}
	if len(config.NextProtos) == 0 {
		config.NextProtos = alpn
	}
	return config
}

// BytesPerSecond turns a rate in Mbit/s into bytes per second.
func BytesPerSecond(mbps int) uint64 {
	if mbps <= 0 {
		return 0
	}
	return uint64(mbps) * 125000
}

// quicSocket opens a client's UDP socket with `listen` and resolves the server.
func quicSocket(ctx context.Context, listen ListenPacket, server string, port int) (net.PacketConn, *net.UDPAddr, error) {
	address, err := net.DefaultResolver.LookupIPAddr(ctx, server)
	if err != nil {
		return nil, nil, err
	}
	if len(address) == 0 {
		return nil, nil, fmt.Errorf("no address for %s", server)
	}
	remote := &net.UDPAddr{IP: address[0].IP, Port: port, Zone: address[0].Zone}
	network := "udp4"
	if remote.IP.To4() == nil {
		network = "udp6"
	}
	socket, err := listen(ctx, network, "")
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

// keeper keeps a client's QUIC connection: made on first use, made again once it ended.
type keeper struct {
	dial    func(ctx context.Context) (*quicSession, error)
	mutex   sync.Mutex
	current *quicSession
	closed  bool
	failure error // why the last connection could not be had; nil once one was
}

// ErrClosed answers a dial after Close.
var ErrClosed = errors.New("the client was closed")

// session answers the live connection, making one when there is none; a failure is recorded as
// the outbound's reason.
func (o *keeper) session(ctx context.Context) (*quicSession, error) {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	if o.closed {
		return nil, ErrClosed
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

// Close ends the connection; the client dials no more.
func (o *keeper) Close() error {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	o.closed = true
	if o.current != nil {
		o.current.closer()
		o.current = nil
	}
	o.failure = nil
	return nil
}

// LastFailure answers why the last connection to the server could not be had; nil once one was.
func (o *keeper) LastFailure() error {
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

func (c streamConn) LocalAddr() net.Addr  { return c.conn.LocalAddr() }
func (c streamConn) RemoteAddr() net.Addr { return c.conn.RemoteAddr() }
func (c streamConn) CloseWrite() error    { return c.Stream.Close() }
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
	local    net.Addr
	deadline sync.Mutex
	readBy   time.Time
}

func newDatagramFlow(target string, local net.Addr, send func([]byte) error, onClose func()) *datagramFlow {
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
		return 0, net.ErrClosed
	case <-expired:
		return 0, os.ErrDeadlineExceeded
	}
}

func (f *datagramFlow) Write(b []byte) (int, error) {
	select {
	case <-f.done:
		return 0, net.ErrClosed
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

func (f *datagramFlow) LocalAddr() net.Addr  { return f.local }
func (f *datagramFlow) RemoteAddr() net.Addr { return packetAddr(f.target) }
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

// udpTable finds the flow a datagram belongs to by its session ID.
type udpTable struct {
	mutex  sync.Mutex
	flows  map[uint32]*datagramFlow
	nextID uint32
	joined Reassembly
}

func newUDPTable() *udpTable { return &udpTable{flows: map[uint32]*datagramFlow{}} }

func (t *udpTable) newID() uint32 {
	t.mutex.Lock()
	defer t.mutex.Unlock()
	t.nextID++
	return t.nextID
}

func (t *udpTable) add(id uint32, flow *datagramFlow) {
	t.mutex.Lock()
	t.flows[id] = flow
	t.mutex.Unlock()
}

func (t *udpTable) remove(id uint32) {
	t.mutex.Lock()
	delete(t.flows, id)
	t.mutex.Unlock()
}

func (t *udpTable) get(id uint32) *datagramFlow {
	t.mutex.Lock()
	defer t.mutex.Unlock()
	return t.flows[id]
}

// closeAll ends every flow: the connection that carried them is gone.
func (t *udpTable) closeAll() {
	t.mutex.Lock()
	flows := t.flows
	t.flows = map[uint32]*datagramFlow{}
	t.mutex.Unlock()
	for _, flow := range flows {
		flow.Close()
	}
}

// receiveDatagrams hands each UDP packet that comes back to its flow until the connection ends.
func (s *quicSession) receiveDatagrams(parse func([]byte) (Datagram, bool)) {
	defer s.udp.closeAll()
	for {
		message, err := s.conn.ReceiveMessage()
		if err != nil {
			return
		}
		datagram, ok := parse(message)
		if !ok {
			continue
		}
		flow := s.udp.get(datagram.Session)
		if flow == nil {
			continue
		}
		if whole := s.udp.joined.Add(datagram); whole != nil {
			flow.deliver(whole)
		}
	}
}
