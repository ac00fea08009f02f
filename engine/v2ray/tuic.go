// The TUIC outbound (version 5) over QUIC: one authenticated connection per outbound, opened on
// first use and again after it ended; each TCP connection is a bidirectional stream after a
// Connect command, each UDP flow an associate ID whose packets go as QUIC datagrams ("native")
// or one unidirectional stream each ("quic"). A heartbeat keeps the connection alive while it
// carries anything.
package main

import (
	"bytes"
	"context"
	"crypto/tls"
	"errors"
	"fmt"
	"io"
	stdnet "net"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"velmorin/failure"
	"velmorin/tuic"

	quic "github.com/lucas-clemente/quic-go"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/transport"
)

type tuicSpec struct {
	Tag               string   `json:"tag"`
	Server            string   `json:"server"`
	ServerPort        int      `json:"server_port"`
	UUID              string   `json:"uuid"`
	Password          string   `json:"password"`
	ServerName        string   `json:"server_name"`
	Insecure          bool     `json:"insecure"`
	ALPN              []string `json:"alpn"`
	CongestionControl string   `json:"congestion_control"`
	UDPRelayMode      string   `json:"udp_relay_mode"`
	Heartbeat         string   `json:"heartbeat"` // a Go duration; empty: 10s
}

const (
	tuicDialTimeout = 15 * time.Second
	tuicIdleTimeout = 30 * time.Second
	// The largest Packet command sent as one datagram; longer packets go in fragments.
	tuicDatagramLimit = 1100
)

type tuicOutbound struct {
	tag       string
	server    string
	port      int
	uuid      [16]byte
	password  string
	tls       *tls.Config
	quicMode  bool // UDP as unidirectional streams instead of datagrams
	heartbeat time.Duration

	mutex   sync.Mutex
	current *tuicSession
	failure error // why the last connection ended or could not be had; nil once one served
}

func parseUUID(text string) ([16]byte, error) {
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

func newTUICOutbound(spec tuicSpec) (*tuicOutbound, error) {
	uuid, err := parseUUID(spec.UUID)
	if err != nil {
		return nil, err
	}
	o := &tuicOutbound{
		tag:       spec.Tag,
		server:    spec.Server,
		port:      spec.ServerPort,
		uuid:      uuid,
		password:  spec.Password,
		heartbeat: 10 * time.Second,
	}
	switch spec.UDPRelayMode {
	case "", "native":
	case "quic":
		o.quicMode = true
	default:
		return nil, fmt.Errorf("udp_relay_mode %q is neither \"native\" nor \"quic\"", spec.UDPRelayMode)
	}
	if spec.Heartbeat != "" {
		if o.heartbeat, err = time.ParseDuration(spec.Heartbeat); err != nil || o.heartbeat <= 0 {
			return nil, fmt.Errorf("heartbeat %q is not a duration", spec.Heartbeat)
		}
	}
	// The QUIC stack here paces with its CUBIC controller only.
	switch strings.ToLower(spec.CongestionControl) {
	case "", "cubic":
	default:
		hostLog(commlog.Severity_Warning, fmt.Sprintf("outbound/tuic[%s]: congestion control %q is not offered here; cubic is used", spec.Tag, spec.CongestionControl))
	}
	name := spec.ServerName
	if name == "" {
		name = spec.Server
	}
	alpn := spec.ALPN
	if len(alpn) == 0 {
		alpn = []string{"h3"}
	}
	o.tls = &tls.Config{ServerName: name, InsecureSkipVerify: spec.Insecure, NextProtos: alpn, MinVersion: tls.VersionTLS13}
	return o, nil
}

func (o *tuicOutbound) Tag() string  { return o.tag }
func (o *tuicOutbound) Start() error { return nil }
func (o *tuicOutbound) Close() error {
	o.mutex.Lock()
	s := o.current
	o.current = nil
	o.mutex.Unlock()
	if s != nil {
		s.close(0, "")
	}
	return nil
}

// lastFailure answers why the last connection to the server ended or could not be had.
func (o *tuicOutbound) lastFailure() error {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	return o.failure
}

// noteFailure keeps the reason a connection failed in words, and logs it once per connection.
func (o *tuicOutbound) noteFailure(s *tuicSession, err error) error {
	reason := failure.Worded(err, o.tls.ServerName)
	o.mutex.Lock()
	first := s == nil || !s.failed
	if s != nil {
		s.failed = true
	}
	o.failure = reason
	o.mutex.Unlock()
	if first {
		hostLog(commlog.Severity_Info, "outbound/tuic["+o.tag+"]: "+reason.Error())
	}
	return reason
}

// tuicSession is one authenticated QUIC connection and its UDP sessions.
type tuicSession struct {
	owner   *tuicOutbound
	conn    quic.Connection
	packets stdnet.PacketConn
	active  int64 // relaying tasks under way
	failed  bool  // its failure was noted (under the owner's mutex)
	proven  int32 // 1 once the server relayed anything

	mutex       sync.Mutex
	assocs      map[uint16]*tuicAssociation
	nextAssoc   uint16
	reassembler tuic.Reassembler
}

func (s *tuicSession) close(code quic.ApplicationErrorCode, why string) {
	s.conn.CloseWithError(code, why)
	s.packets.Close()
}

func (o *tuicOutbound) session(ctx context.Context) (*tuicSession, error) {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	if s := o.current; s != nil {
		select {
		case <-s.conn.Context().Done():
		default:
			return s, nil
		}
		o.current = nil
	}
	s, err := o.dial(ctx)
	if err != nil {
		o.failure = failure.Worded(err, o.tls.ServerName)
		return nil, o.failure
	}
	o.current = s
	return s, nil
}

func (o *tuicOutbound) dial(ctx context.Context) (*tuicSession, error) {
	ctx, cancel := context.WithTimeout(ctx, tuicDialTimeout)
	defer cancel()
	remote, err := stdnet.DefaultResolver.LookupIPAddr(ctx, o.server)
	if err != nil {
		return nil, err
	}
	listen := stdnet.ListenConfig{Control: markedControl}
	packets, err := listen.ListenPacket(ctx, "udp", "")
	if err != nil {
		return nil, err
	}
	conn, err := quic.DialContext(ctx, packets, &stdnet.UDPAddr{IP: remote[0].IP, Port: o.port, Zone: remote[0].Zone},
		o.tls.ServerName, o.tls.Clone(), &quic.Config{
			HandshakeIdleTimeout:  tuicDialTimeout,
			MaxIdleTimeout:        tuicIdleTimeout,
			EnableDatagrams:       true,
			MaxIncomingStreams:    -1,
			MaxIncomingUniStreams: 1 << 16,
		})
	if err != nil {
		packets.Close()
		return nil, err
	}
	s := &tuicSession{owner: o, conn: conn, packets: packets, assocs: map[uint16]*tuicAssociation{}}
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
func (s *tuicSession) authenticate() error {
	state := s.conn.ConnectionState().TLS
	token, err := state.ExportKeyingMaterial(string(s.owner.uuid[:]), []byte(s.owner.password), 32)
	if err != nil {
		return err
	}
	stream, err := s.conn.OpenUniStream()
	if err != nil {
		return err
	}
	if _, err := stream.Write(tuic.Authenticate(s.owner.uuid, token)); err != nil {
		return err
	}
	return stream.Close()
}

// beat sends a heartbeat while anything is relayed, until the connection ends.
func (s *tuicSession) beat() {
	ticker := time.NewTicker(s.owner.heartbeat)
	defer ticker.Stop()
	for {
		select {
		case <-s.conn.Context().Done():
			return
		case <-ticker.C:
			if atomic.LoadInt64(&s.active) > 0 {
				s.conn.SendMessage(tuic.Heartbeat())
			}
		}
	}
}

func (s *tuicSession) receiveDatagrams() {
	for {
		message, err := s.conn.ReceiveMessage()
		if err != nil {
			s.ended(err)
			return
		}
		r := bytes.NewReader(message)
		if command, err := tuic.ReadHead(r); err == nil && command == tuic.CommandPacket {
			if f, err := tuic.ReadPacket(r); err == nil {
				s.deliver(f)
			}
		}
	}
}

// receiveStreams takes the packets a server sends on unidirectional streams ("quic" mode).
func (s *tuicSession) receiveStreams() {
	for {
		stream, err := s.conn.AcceptUniStream(context.Background())
		if err != nil {
			s.ended(err)
			return
		}
		go func() {
			stream.SetReadDeadline(time.Now().Add(tuicIdleTimeout))
			command, err := tuic.ReadHead(stream)
			if err == nil && command == tuic.CommandPacket {
				if f, err := tuic.ReadPacket(stream); err == nil {
					s.deliver(f)
				}
			}
			stream.CancelRead(0)
		}()
	}
}

// served forgets the last failure once the server relayed something: it took the login.
func (s *tuicSession) served() {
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
func (s *tuicSession) ended(err error) {
	var application *quic.ApplicationError
	var idle *quic.IdleTimeoutError
	if errors.As(err, &application) && !application.Remote ||
		errors.As(err, &idle) && atomic.LoadInt64(&s.active) == 0 {
		return
	}
	s.owner.noteFailure(s, err)
}

func (s *tuicSession) deliver(f tuic.Fragment) {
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
func (s *tuicSession) sendPacket(assoc, id uint16, target tuic.Address, payload []byte) error {
	limit := tuicDatagramLimit
	if s.owner.quicMode {
		limit = 0xffff
	}
	commands := tuic.Packets(assoc, id, target, payload, limit)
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

func (o *tuicOutbound) Dispatch(ctx context.Context, link *transport.Link) {
	dest, ok := dispatchTarget(ctx, link)
	if !ok {
		return
	}
	s, err := o.session(ctx)
	if err != nil {
		hostLog(commlog.Severity_Info, "outbound/tuic["+o.tag+"]: "+err.Error())
		interrupt(link)
		return
	}
	atomic.AddInt64(&s.active, 1)
	defer atomic.AddInt64(&s.active, -1)
	target := tuicTarget(dest)
	if dest.Network == vnet.Network_UDP {
		relay(ctx, s.associate(target), link, true)
		return
	}
	stream, err := s.conn.OpenStreamSync(ctx)
	if err == nil {
		_, err = stream.Write(tuic.Connect(target))
	}
	if err != nil {
		o.noteFailure(s, err)
		if stream != nil {
			stream.CancelRead(0)
			stream.CancelWrite(0)
		}
		interrupt(link)
		return
	}
	relay(ctx, &tuicStream{Stream: stream, session: s}, link, false)
}

func tuicTarget(d vnet.Destination) tuic.Address {
	if d.Address.Family().IsDomain() {
		return tuic.Address{Domain: d.Address.Domain(), Port: uint16(d.Port)}
	}
	return tuic.Address{IP: d.Address.IP(), Port: uint16(d.Port)}
}

// tuicStream is a TCP relay's stream as a connection; a failure the server caused is noted.
type tuicStream struct {
	quic.Stream
	session *tuicSession
}

func (t *tuicStream) Read(b []byte) (int, error) {
	n, err := t.Stream.Read(b)
	if n > 0 {
		t.session.served()
	}
	return n, t.note(err)
}

func (t *tuicStream) Write(b []byte) (int, error) {
	n, err := t.Stream.Write(b)
	return n, t.note(err)
}

func (t *tuicStream) note(err error) error {
	var application *quic.ApplicationError
	if err != nil && errors.As(err, &application) && application.Remote {
		t.session.owner.noteFailure(t.session, err)
	}
	return err
}

func (t *tuicStream) CloseWrite() error { return t.Stream.Close() }
func (t *tuicStream) Close() error {
	t.Stream.CancelRead(0)
	return t.Stream.Close()
}
func (t *tuicStream) LocalAddr() stdnet.Addr  { return t.session.conn.LocalAddr() }
func (t *tuicStream) RemoteAddr() stdnet.Addr { return t.session.conn.RemoteAddr() }

// tuicAssociation is one UDP flow: an associate ID, its packets to one target and the answers.
type tuicAssociation struct {
	session  *tuicSession
	id       uint16
	target   tuic.Address
	packetID uint32
	incoming chan []byte
	done     chan struct{}
	once     sync.Once
	deadline atomic.Value // time.Time
}

func (s *tuicSession) associate(target tuic.Address) *tuicAssociation {
	s.mutex.Lock()
	defer s.mutex.Unlock()
	for {
		s.nextAssoc++
		if s.assocs[s.nextAssoc] == nil {
			break
		}
	}
	a := &tuicAssociation{session: s, id: s.nextAssoc, target: target, incoming: make(chan []byte, 64), done: make(chan struct{})}
	s.assocs[a.id] = a
	return a
}

func (a *tuicAssociation) Read(b []byte) (int, error) {
	select {
	case payload := <-a.incoming:
		return copy(b, payload), nil
	case <-a.done:
		return 0, io.EOF
	case <-a.session.conn.Context().Done():
		return 0, io.EOF
	}
}

func (a *tuicAssociation) Write(b []byte) (int, error) {
	id := uint16(atomic.AddUint32(&a.packetID, 1))
	if err := a.session.sendPacket(a.id, id, a.target, b); err != nil {
		return 0, err
	}
	return len(b), nil
}

// Close ends the association and tells the server to let its socket go.
func (a *tuicAssociation) Close() error {
	a.once.Do(func() {
		close(a.done)
		a.session.mutex.Lock()
		delete(a.session.assocs, a.id)
		a.session.mutex.Unlock()
		if stream, err := a.session.conn.OpenUniStream(); err == nil {
			stream.Write(tuic.Dissociate(a.id))
			stream.Close()
		}
	})
	return nil
}

func (a *tuicAssociation) LocalAddr() stdnet.Addr             { return a.session.conn.LocalAddr() }
func (a *tuicAssociation) RemoteAddr() stdnet.Addr            { return a.session.conn.RemoteAddr() }
func (a *tuicAssociation) SetDeadline(t time.Time) error      { return nil }
func (a *tuicAssociation) SetReadDeadline(t time.Time) error  { return nil }
func (a *tuicAssociation) SetWriteDeadline(t time.Time) error { return nil }
