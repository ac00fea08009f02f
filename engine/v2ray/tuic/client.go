// The TUIC client (version 5) over QUIC: one authenticated connection per Client, opened on first
// use and again after it ended; each TCP connection is a bidirectional stream after a Connect
// command, each UDP flow an associate ID whose packets go as QUIC datagrams ("native") or one
// unidirectional stream each ("quic"). A heartbeat keeps the connection alive while it carries
// anything.
package tuic

import (
	"bytes"
	"context"
	"crypto/tls"
	"errors"
	"fmt"
	"io"
	"net"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	quic "github.com/lucas-clemente/quic-go"

	"velmorin/udpoffload"
)

const (
	dialTimeout = 15 * time.Second
	idleTimeout = 30 * time.Second
	// The largest Packet command sent as one datagram; longer packets go in fragments.
	datagramLimit = 1100
)

// Config is a server, the login to it and how UDP goes.
type Config struct {
	Server   string
	Port     int
	UUID     [16]byte
	Password string
	// TLS names the server and its ALPN (none: h3); TLS 1.3 is required whatever it says.
	TLS       *tls.Config
	QUICMode  bool          // UDP packets on unidirectional streams instead of datagrams
	Heartbeat time.Duration // 0: 10 s
	// ListenPacket opens the connection's UDP socket; nil: an unbound one of the net package.
	ListenPacket func(ctx context.Context, network, address string) (net.PacketConn, error)
	// Failed hears why a connection could not be had or failed (once per connection); nil: nobody.
	Failed func(err error)
}

// Client carries TCP connections and UDP flows to one server.
type Client struct {
	server    string
	port      int
	uuid      [16]byte
	password  string
	tls       *tls.Config
	quicMode  bool
	heartbeat time.Duration
	listen    func(ctx context.Context, network, address string) (net.PacketConn, error)
	failed    func(err error)

	mutex   sync.Mutex
	current *session
	failure error // why the last connection ended or could not be had; nil once one served
}

// ParseUUID reads a UUID in its text form, with or without dashes.
func ParseUUID(text string) ([16]byte, error) {
	var out [16]byte
	hex := strings.ReplaceAll(text, "-", "")
	if len(hex) != 32 {
		return out, fmt.Errorf("uuid %q is not a UUID", text)
	}
	for i := range out {
		b, err := strconv.ParseUint(hex[2*i:2*i+2], 16, 8)
		if err != nil {
			return out, fmt.Errorf("uuid %q is not a UUID", text)
		}
		out[i] = byte(b)
	}
	return out, nil
}

// New makes a client; it opens no connection.
func New(config Config) *Client {
	c := &Client{
		server:    config.Server,
		port:      config.Port,
		uuid:      config.UUID,
		password:  config.Password,
		quicMode:  config.QUICMode,
		heartbeat: config.Heartbeat,
		listen:    config.ListenPacket,
		failed:    config.Failed,
	}
	if c.heartbeat <= 0 {
		c.heartbeat = 10 * time.Second
	}
	if c.listen == nil {
		c.listen = (&net.ListenConfig{}).ListenPacket
	}
	if c.failed == nil {
		c.failed = func(error) {}
	}
	c.tls = &tls.Config{}
	if config.TLS != nil {
		c.tls = config.TLS.Clone()
	}
	if c.tls.ServerName == "" {
		c.tls.ServerName = config.Server
	}
	if len(c.tls.NextProtos) == 0 {
		c.tls.NextProtos = []string{"h3"}
	}
	c.tls.MinVersion = tls.VersionTLS13
	return c
}

// Close ends the connection; a later dial opens another.
func (c *Client) Close() error {
	c.mutex.Lock()
	s := c.current
	c.current = nil
	c.mutex.Unlock()
	if s != nil {
		s.close(0, "")
	}
	return nil
}

// DialContext opens a TCP connection ("tcp") or a UDP flow ("udp", one packet per Write and per
// Read) to address through the server, connecting to the server first when there is no
// connection.
func (c *Client) DialContext(ctx context.Context, network, address string) (net.Conn, error) {
	target, err := targetOf(address)
	if err != nil {
		return nil, err
	}
	s, err := c.session(ctx)
	if err != nil {
		return nil, err
	}
	switch network {
	case "udp", "udp4", "udp6":
		atomic.AddInt64(&s.active, 1)
		return s.associate(target), nil
	case "tcp", "tcp4", "tcp6":
	default:
		return nil, fmt.Errorf("tuic: the network %q", network)
	}
	stream, err := s.conn.OpenStreamSync(ctx)
	if err == nil {
		_, err = stream.Write(Connect(target))
	}
	if err != nil {
		c.noteFailure(s, err)
		if stream != nil {
			stream.CancelRead(0)
			stream.CancelWrite(0)
		}
		return nil, err
	}
	atomic.AddInt64(&s.active, 1)
	return &streamConn{Stream: stream, session: s}, nil
}

func targetOf(address string) (Address, error) {
	host, portText, err := net.SplitHostPort(address)
	if err != nil {
		return Address{}, err
	}
	port, err := strconv.ParseUint(portText, 10, 16)
	if err != nil {
		return Address{}, fmt.Errorf("tuic: the port of %q: %w", address, err)
	}
	if ip := net.ParseIP(host); ip != nil {
		return Address{IP: ip, Port: uint16(port)}, nil
	}
	return Address{Domain: host, Port: uint16(port)}, nil
}

// LastFailure answers why the last connection to the server ended or could not be had; nil once
// one served.
func (c *Client) LastFailure() error {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	return c.failure
}

// noteFailure keeps the reason a connection failed, and tells it once per connection.
func (c *Client) noteFailure(s *session, err error) error {
	c.mutex.Lock()
	first := s == nil || !s.failed
	if s != nil {
		s.failed = true
	}
	c.failure = err
	c.mutex.Unlock()
	if first {
		c.failed(err)
	}
	return err
}

// session is one authenticated QUIC connection and its UDP sessions.
type session struct {
	owner   *Client
	conn    quic.Connection
	packets net.PacketConn
	active  int64 // relaying tasks under way
	failed  bool  // its failure was noted (under the owner's mutex)
	proven  int32 // 1 once the server relayed anything

	mutex       sync.Mutex
	assocs      map[uint16]*association
	nextAssoc   uint16
	reassembler Reassembler
}

func (s *session) close(code quic.ApplicationErrorCode, why string) {
	s.conn.CloseWithError(code, why)
	s.packets.Close()
}

func (c *Client) session(ctx context.Context) (*session, error) {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	if s := c.current; s != nil {
		select {
		case <-s.conn.Context().Done():
		default:
			return s, nil
		}
		c.current = nil
	}
	s, err := c.dial(ctx)
	if err != nil {
		c.failure = err
		c.failed(err)
		return nil, err
	}
	c.current = s
	return s, nil
}

func (c *Client) dial(ctx context.Context) (*session, error) {
	ctx, cancel := context.WithTimeout(ctx, dialTimeout)
	defer cancel()
	remote, err := net.DefaultResolver.LookupIPAddr(ctx, c.server)
	if err != nil {
		return nil, err
	}
	packets, err := c.listen(ctx, "udp", "")
	if err != nil {
		return nil, err
	}
	packets = udpoffload.Coalescing(packets)
	conn, err := quic.DialContext(ctx, packets, &net.UDPAddr{IP: remote[0].IP, Port: c.port, Zone: remote[0].Zone},
		c.tls.ServerName, c.tls.Clone(), &quic.Config{
			HandshakeIdleTimeout:  dialTimeout,
			MaxIdleTimeout:        idleTimeout,
			EnableDatagrams:       true,
			MaxIncomingStreams:    -1,
			MaxIncomingUniStreams: 1 << 16,
		})
	if err != nil {
		packets.Close()
		return nil, err
	}
	s := &session{owner: c, conn: conn, packets: packets, assocs: map[uint16]*association{}}
	go func() {
		<-conn.Context().Done()
		packets.Close() // the QUIC stack leaves a socket it was given open
	}()
	if err := s.authenticate(); err != nil {
		s.close(0, "")
		return nil, err
	}
	go s.receiveDatagrams()
	go s.receiveStreams()
	go s.beat()
	return s, nil
}

// authenticate sends the user's UUID and token on a stream of its own; the server does not
// answer, it closes the connection when it refuses them.
func (s *session) authenticate() error {
	state := s.conn.ConnectionState().TLS
	token, err := state.ExportKeyingMaterial(string(s.owner.uuid[:]), []byte(s.owner.password), 32)
	if err != nil {
		return err
	}
	stream, err := s.conn.OpenUniStream()
	if err != nil {
		return err
	}
	if _, err := stream.Write(Authenticate(s.owner.uuid, token)); err != nil {
		return err
	}
	return stream.Close()
}

// beat sends a heartbeat while anything is relayed, until the connection ends.
func (s *session) beat() {
	ticker := time.NewTicker(s.owner.heartbeat)
	defer ticker.Stop()
	for {
		select {
		case <-s.conn.Context().Done():
			return
		case <-ticker.C:
			if atomic.LoadInt64(&s.active) > 0 {
				s.conn.SendMessage(Heartbeat())
			}
		}
	}
}

func (s *session) receiveDatagrams() {
	for {
		message, err := s.conn.ReceiveMessage()
		if err != nil {
			s.ended(err)
			return
		}
		r := bytes.NewReader(message)
		if command, err := ReadHead(r); err == nil && command == CommandPacket {
			if f, err := ReadPacket(r); err == nil {
				s.deliver(f)
			}
		}
	}
}

// receiveStreams takes the packets a server sends on unidirectional streams ("quic" mode).
func (s *session) receiveStreams() {
	for {
		stream, err := s.conn.AcceptUniStream(context.Background())
		if err != nil {
			s.ended(err)
			return
		}
		go func() {
			stream.SetReadDeadline(time.Now().Add(idleTimeout))
			command, err := ReadHead(stream)
			if err == nil && command == CommandPacket {
				if f, err := ReadPacket(stream); err == nil {
					s.deliver(f)
				}
			}
			stream.CancelRead(0)
		}()
	}
}

// served forgets the last failure once the server relayed something: it took the login.
func (s *session) served() {
	if atomic.CompareAndSwapInt32(&s.proven, 0, 1) {
		s.owner.mutex.Lock()
		if !s.failed {
			s.owner.failure = nil
		}
		s.owner.mutex.Unlock()
	}
}

// ended notes why the connection ended, unless this side closed it or it idled out carrying
// nothing.
func (s *session) ended(err error) {
	var application *quic.ApplicationError
	var idle *quic.IdleTimeoutError
	if errors.As(err, &application) && !application.Remote ||
		errors.As(err, &idle) && atomic.LoadInt64(&s.active) == 0 {
		return
	}
	s.owner.noteFailure(s, err)
}

func (s *session) deliver(f Fragment) {
	s.mutex.Lock()
	a := s.assocs[f.Assoc]
	payload, _, whole := s.reassembler.Add(f)
	s.mutex.Unlock()
	if a == nil || !whole {
		return
	}
	s.served()
	select {
	case a.incoming <- payload:
	default: // the reader is behind: the packet is dropped, as the network would
	}
}

// sendPacket sends one UDP packet of an association in the outbound's mode.
func (s *session) sendPacket(assoc, id uint16, target Address, payload []byte) error {
	limit := datagramLimit
	if s.owner.quicMode {
		limit = 0xffff
	}
	commands := Packets(assoc, id, target, payload, limit)
	if commands == nil {
		return errors.New("the UDP packet is too large")
	}
	for _, command := range commands {
		if !s.owner.quicMode {
			if err := s.conn.SendMessage(command); err != nil {
				return err
			}
			continue
		}
		stream, err := s.conn.OpenUniStream()
		if err != nil {
			return err
		}
		_, err = stream.Write(command)
		stream.Close()
		if err != nil {
			return err
		}
	}
	return nil
}

// streamConn is a TCP connection's stream; a failure the server caused is noted.
type streamConn struct {
	quic.Stream
	session *session
	closed  sync.Once
}

func (t *streamConn) Read(b []byte) (int, error) {
	n, err := t.Stream.Read(b)
	if n > 0 {
		t.session.served()
	}
	return n, t.note(err)
}

func (t *streamConn) Write(b []byte) (int, error) {
	n, err := t.Stream.Write(b)
	return n, t.note(err)
}

func (t *streamConn) note(err error) error {
	var application *quic.ApplicationError
	if err != nil && errors.As(err, &application) && application.Remote {
		t.session.owner.noteFailure(t.session, err)
	}
	return err
}

func (t *streamConn) CloseWrite() error { return t.Stream.Close() }
func (t *streamConn) Close() error {
	t.closed.Do(func() { atomic.AddInt64(&t.session.active, -1) })
	t.Stream.CancelRead(0)
	return t.Stream.Close()
}
func (t *streamConn) LocalAddr() net.Addr  { return t.session.conn.LocalAddr() }
func (t *streamConn) RemoteAddr() net.Addr { return t.session.conn.RemoteAddr() }

// association is one UDP flow: an associate ID, its packets to one target and the answers.
type association struct {
	session  *session
	id       uint16
	target   Address
	packetID uint32
	incoming chan []byte
	done     chan struct{}
	once     sync.Once
	deadline atomic.Value // time.Time
}

func (s *session) associate(target Address) *association {
	s.mutex.Lock()
	defer s.mutex.Unlock()
	for {
		s.nextAssoc++
		if s.assocs[s.nextAssoc] == nil {
			break
		}
	}
	a := &association{session: s, id: s.nextAssoc, target: target, incoming: make(chan []byte, 64), done: make(chan struct{})}
	s.assocs[a.id] = a
	return a
}

func (a *association) Read(b []byte) (int, error) {
	select {
	case payload := <-a.incoming:
		return copy(b, payload), nil
	case <-a.done:
		return 0, io.EOF
	case <-a.session.conn.Context().Done():
		return 0, io.EOF
	}
}

func (a *association) Write(b []byte) (int, error) {
	id := uint16(atomic.AddUint32(&a.packetID, 1))
	if err := a.session.sendPacket(a.id, id, a.target, b); err != nil {
		return 0, err
	}
	return len(b), nil
}

// Close ends the association and tells the server to let its socket go.
func (a *association) Close() error {
	a.once.Do(func() {
		atomic.AddInt64(&a.session.active, -1)
		close(a.done)
		a.session.mutex.Lock()
		delete(a.session.assocs, a.id)
		a.session.mutex.Unlock()
		if stream, err := a.session.conn.OpenUniStream(); err == nil {
			stream.Write(Dissociate(a.id))
			stream.Close()
		}
	})
	return nil
}

func (a *association) LocalAddr() net.Addr                { return a.session.conn.LocalAddr() }
func (a *association) RemoteAddr() net.Addr               { return a.session.conn.RemoteAddr() }
func (a *association) SetDeadline(t time.Time) error      { return nil }
func (a *association) SetReadDeadline(t time.Time) error  { return nil }
func (a *association) SetWriteDeadline(t time.Time) error { return nil }
