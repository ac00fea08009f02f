// The QUIC proxy client of the first protocol generation: a control stream opened with a hello
// that carries the rates and the authentication, then a stream per TCP connection or UDP session
// (whose packets go as QUIC datagrams); optionally every packet is obfuscated ("xplus").
package hysteria

import (
	"context"
	"crypto/tls"
	"encoding/binary"
	"errors"
	"fmt"
	"io"
	"net"
	"strconv"
	"sync/atomic"
	"time"

	"github.com/lucas-clemente/quic-go"

	"velmorin/udpoffload"
)

const (
	hy1RequestTCP = 0
	hy1RequestUDP = 1
	// The public description names no ALPN; this is the one such servers are known by.
	hy1DefaultALPN = "hysteria"
)

// ErrAuthRefused: the server's hello refused the authentication.
var ErrAuthRefused = errors.New("the server refused the authentication")

// Config1 is a server of the first generation and the login to it.
type Config1 struct {
	Server string
	Port   int
	Auth   []byte
	TLS    *tls.Config // ALPN "hysteria" when it offers none
	// Xplus is the obfuscation's key; nil: no obfuscation.
	Xplus            []byte
	UpMbps, DownMbps int // both told to the server in the hello
	ListenPacket     ListenPacket
	// Log hears what the connection says of itself; nil: nobody.
	Log func(text string)
}

// Client1 carries TCP connections and UDP flows through one connection to a server of the first
// generation.
type Client1 struct {
	keeper
	server           string
	port             int
	auth             []byte
	obfs             []byte
	upMbps, downMbps int
	tls              *tls.Config
	listen           ListenPacket
	log              func(text string)
}

// NewClient1 makes a client; it opens no connection.
func NewClient1(config Config1) *Client1 {
	o := &Client1{server: config.Server, port: config.Port, auth: config.Auth, obfs: config.Xplus,
		upMbps: config.UpMbps, downMbps: config.DownMbps, tls: tlsFor(config.TLS, config.Server, hy1DefaultALPN),
		listen: listenOrDefault(config.ListenPacket), log: config.Log}
	if o.log == nil {
		o.log = func(string) {}
	}
	o.keeper = keeper{dial: o.dial}
	return o
}

// DialContext opens a TCP connection ("tcp") or a UDP flow ("udp", one packet per Write and per
// Read) to address through the server, connecting to the server first when there is no
// connection.
func (o *Client1) DialContext(ctx context.Context, network, address string) (net.Conn, error) {
	kind := byte(hy1RequestTCP)
	switch network {
	case "udp", "udp4", "udp6":
		kind = hy1RequestUDP
	case "tcp", "tcp4", "tcp6":
	default:
		return nil, fmt.Errorf("hysteria: the network %q", network)
	}
	host, port, err := splitTarget(address)
	if err != nil {
		return nil, err
	}
	s, err := o.session(ctx)
	if err != nil {
		return nil, err
	}
	stream, id, err := o.request(ctx, s, kind, host, port)
	if err != nil {
		return nil, err
	}
	if kind == hy1RequestUDP {
		return o.openFlow(s, stream, id, host, port), nil
	}
	return streamConn{stream, s.conn}, nil
}

// splitTarget is a target's host and port as the requests name them.
func splitTarget(target string) (string, uint16, error) {
	host, portText, err := net.SplitHostPort(target)
	if err != nil {
		return "", 0, err
	}
	port, err := strconv.ParseUint(portText, 10, 16)
	if err != nil {
		return "", 0, fmt.Errorf("hysteria: the port of %q: %w", target, err)
	}
	return host, uint16(port), nil
}

func (o *Client1) dial(ctx context.Context) (*quicSession, error) {
	socket, remote, err := quicSocket(ctx, o.listen, o.server, o.port)
	if err != nil {
		return nil, err
	}
	var packets net.PacketConn
	if o.obfs != nil {
		packets = &ObfuscatedConn{PacketConn: socket, SaltSize: XplusSalt, Mask: Xplus(o.obfs)}
	} else {
		packets = udpoffload.Coalescing(socket)
	}
	conn, err := quic.DialContext(ctx, packets, remote, o.tls.ServerName, o.tls, &quic.Config{
		HandshakeIdleTimeout: quicHandshakeIdle, MaxIdleTimeout: quicIdleTimeout,
		KeepAlivePeriod: quicKeepAlive, DisablePathMTUDiscovery: o.obfs != nil,
		EnableDatagrams: true, MaxIncomingStreams: -1, MaxIncomingUniStreams: -1,
	})
	if err != nil {
		packets.Close()
		return nil, err
	}
	closer := func() {
		conn.CloseWithError(0, "")
		packets.Close()
	}
	// The control stream stays open while the connection lives.
	control, err := conn.OpenStreamSync(ctx)
	if err != nil {
		closer()
		return nil, err
	}
	hello := Hello(BytesPerSecond(o.upMbps), BytesPerSecond(o.downMbps), o.auth)
	if _, err := control.Write(hello); err != nil {
		closer()
		return nil, err
	}
	control.SetReadDeadline(time.Now().Add(quicAnswerWait))
	verdict, err := ReadServerHello(control)
	control.SetReadDeadline(time.Time{})
	if err != nil {
		closer()
		return nil, fmt.Errorf("the server did not answer the hello: %w", err)
	}
	if !verdict.OK {
		closer()
		if verdict.Message == "" {
			return nil, ErrAuthRefused
		}
		return nil, fmt.Errorf("%w: %s", ErrAuthRefused, verdict.Message)
	}
	o.log(fmt.Sprintf("connected; the server sends at up to %d bytes/s and receives at up to %d; sending follows QUIC's congestion control",
		verdict.Send, verdict.Receive))
	s := &quicSession{conn: conn, closer: closer, udp: newUDPTable()}
	go s.receiveDatagrams(ParseDatagram1)
	return s, nil
}

// request opens a stream for a TCP connection or UDP session to host and port: the stream and
// the UDP session ID of the server's answer.
func (o *Client1) request(ctx context.Context, s *quicSession, kind byte, host string, port uint16) (quic.Stream, uint32, error) {
	stream, err := s.conn.OpenStreamSync(ctx)
	if err != nil {
		return nil, 0, err
	}
	fail := func(err error) (quic.Stream, uint32, error) {
		stream.CancelRead(0)
		stream.Close()
		return nil, 0, err
	}
	if _, err := stream.Write(AppendHostPort([]byte{kind}, host, port)); err != nil {
		return fail(err)
	}
	stream.SetReadDeadline(time.Now().Add(quicAnswerWait))
	id, err := ReadResponse(stream)
	stream.SetReadDeadline(time.Time{})
	if err != nil {
		return fail(err)
	}
	return stream, id, nil
}

// openFlow carries the UDP session `id` in datagrams; its stream stays open while the flow
// lives, and closing it ends the session on the server.
func (o *Client1) openFlow(s *quicSession, stream quic.Stream, id uint32, host string, port uint16) net.Conn {
	// [session][host and port][message ID][fragment index][count][2-byte length][data]
	header := binary.BigEndian.AppendUint32(nil, id)
	header = AppendHostPort(header, host, port)
	var messageID atomic.Uint32
	send := func(payload []byte) error {
		pieces, err := Fragments(payload, len(header)+6, maxDatagramSize)
		if err != nil {
			return err
		}
		message := uint16(messageID.Add(1))
		for i, piece := range pieces {
			datagram := binary.BigEndian.AppendUint16(append(make([]byte, 0, len(header)+6+len(piece)), header...), message)
			datagram = append(datagram, byte(i), byte(len(pieces)))
			datagram = binary.BigEndian.AppendUint16(datagram, uint16(len(piece)))
			if err := s.conn.SendMessage(append(datagram, piece...)); err != nil {
				return err
			}
		}
		return nil
	}
	flow := newDatagramFlow(net.JoinHostPort(host, strconv.Itoa(int(port))), s.conn.LocalAddr(), send, func() {
		s.udp.remove(id)
		stream.CancelRead(0)
		stream.Close()
	})
	s.udp.add(id, flow)
	// The server ending the stream ends the session.
	go func() {
		io.Copy(io.Discard, stream)
		flow.Close()
	}()
	return flow
}
