// The QUIC proxy client of the second protocol generation: it authenticates with an HTTP/3
// request on a fresh QUIC connection (answer 233 when the password fits), then carries each TCP
// connection on a bidirectional stream and UDP in QUIC datagrams; optionally every packet is
// obfuscated with a salted BLAKE2b-256 key stream ("salamander").
package hysteria

import (
	"context"
	"crypto/rand"
	"crypto/tls"
	"encoding/binary"
	"errors"
	"fmt"
	"math/big"
	"net"
	"net/http"
	"strconv"
	"sync/atomic"
	"time"

	"github.com/lucas-clemente/quic-go"
	"github.com/lucas-clemente/quic-go/http3"

	"velmorin/udpoffload"
)

const hy2StatusOK = 233

// ErrPasswordRefused: the server did not take the password.
var ErrPasswordRefused = errors.New("the server refused the password")

// Config2 is a server of the second generation and the login to it.
type Config2 struct {
	Server   string
	Port     int
	Password string
	TLS      *tls.Config // ALPN h3 when it offers none
	// Salamander is the obfuscation's key; nil: no obfuscation.
	Salamander   []byte
	DownMbps     int // what this side receives at most, told to the server; 0: unknown
	ListenPacket ListenPacket
	// Log hears what the connection says of itself; nil: nobody.
	Log func(text string)
}

// Client2 carries TCP connections and UDP flows through one connection to a server of the
// second generation.
type Client2 struct {
	keeper
	server   string
	port     int
	password string
	downMbps int
	tls      *tls.Config
	obfsKey  []byte
	listen   ListenPacket
	log      func(text string)
}

// NewClient2 makes a client; it opens no connection.
func NewClient2(config Config2) *Client2 {
	o := &Client2{server: config.Server, port: config.Port, password: config.Password,
		downMbps: config.DownMbps, tls: tlsFor(config.TLS, config.Server, "h3"),
		obfsKey: config.Salamander, listen: listenOrDefault(config.ListenPacket), log: config.Log}
	if o.log == nil {
		o.log = func(string) {}
	}
	o.keeper = keeper{dial: o.dial}
	return o
}

// DialContext opens a TCP connection ("tcp") or a UDP flow ("udp", one packet per Write and per
// Read) to address through the server, connecting to the server first when there is no
// connection.
func (o *Client2) DialContext(ctx context.Context, network, address string) (net.Conn, error) {
	s, err := o.session(ctx)
	if err != nil {
		return nil, err
	}
	switch network {
	case "udp", "udp4", "udp6":
		return o.openFlow(s, address), nil
	case "tcp", "tcp4", "tcp6":
		return o.openStream(ctx, s, address)
	}
	return nil, fmt.Errorf("hysteria2: the network %q", network)
}

// randomPadding is a padding string of random length of printable characters.
func randomPadding(min, max int) string {
	n, _ := rand.Int(rand.Reader, big.NewInt(int64(max-min+1)))
	b := make([]byte, min+int(n.Int64()))
	rand.Read(b)
	const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
	for i := range b {
		b[i] = letters[int(b[i])%len(letters)]
	}
	return string(b)
}

func (o *Client2) dial(ctx context.Context) (*quicSession, error) {
	socket, remote, err := quicSocket(ctx, o.listen, o.server, o.port)
	if err != nil {
		return nil, err
	}
	var packets net.PacketConn
	if o.obfsKey != nil {
		packets = &ObfuscatedConn{PacketConn: socket, SaltSize: SalamanderSalt, Mask: Salamander(o.obfsKey)}
	} else {
		packets = udpoffload.Coalescing(socket)
	}
	var conn quic.EarlyConnection
	transport := &http3.RoundTripper{
		TLSClientConfig: o.tls,
		QuicConfig: &quic.Config{
			HandshakeIdleTimeout: quicHandshakeIdle, MaxIdleTimeout: quicIdleTimeout,
			KeepAlivePeriod: quicKeepAlive, DisablePathMTUDiscovery: o.obfsKey != nil,
		},
		// One connection to the configured server, whatever the request names; QUIC datagrams
		// carry UDP, so the connection offers them whether or not HTTP/3 does.
		Dial: func(ctx context.Context, _ string, tlsConfig *tls.Config, config *quic.Config) (quic.EarlyConnection, error) {
			config = config.Clone()
			config.EnableDatagrams = true
			c, err := quic.DialContext(ctx, packets, remote, tlsConfig.ServerName, tlsConfig, config)
			if err != nil {
				return nil, err
			}
			early, ok := c.(quic.EarlyConnection)
			if !ok {
				c.CloseWithError(0, "")
				return nil, errors.New("the QUIC connection lacks its handshake state")
			}
			conn = early
			return early, nil
		},
	}
	closer := func() {
		transport.Close()
		if conn != nil {
			conn.CloseWithError(0, "")
		}
		packets.Close()
	}
	request, _ := http.NewRequestWithContext(ctx, http.MethodPost, "https://hysteria/auth", nil)
	request.Header.Set("Hysteria-Auth", o.password)
	request.Header.Set("Hysteria-CC-RX", strconv.FormatUint(BytesPerSecond(o.downMbps), 10))
	request.Header.Set("Hysteria-Padding", randomPadding(64, 512))
	response, err := transport.RoundTrip(request)
	if err != nil {
		closer()
		return nil, err
	}
	response.Body.Close()
	if response.StatusCode != hy2StatusOK {
		closer()
		return nil, fmt.Errorf("%w (HTTP status %d)", ErrPasswordRefused, response.StatusCode)
	}
	if !conn.ConnectionState().SupportsDatagrams {
		o.log("the server takes no QUIC datagrams: no UDP")
	}
	// The rates are hints: QUIC's own congestion control paces what is sent either way.
	o.log(fmt.Sprintf("connected; receiving at up to %d bytes/s, the server at up to %s, UDP %s; sending follows QUIC's congestion control",
		BytesPerSecond(o.downMbps), response.Header.Get("Hysteria-CC-RX"), response.Header.Get("Hysteria-UDP")))
	s := &quicSession{conn: conn, closer: closer, udp: newUDPTable()}
	go s.receiveDatagrams(ParseDatagram2)
	return s, nil
}

// openStream asks the server for a TCP connection to `target` on a new stream.
func (o *Client2) openStream(ctx context.Context, s *quicSession, target string) (net.Conn, error) {
	stream, err := s.conn.OpenStreamSync(ctx)
	if err != nil {
		return nil, err
	}
	conn := streamConn{stream, s.conn}
	if _, err := stream.Write(TCPRequest(target, randomPadding(16, 64))); err != nil {
		conn.Close()
		return nil, err
	}
	stream.SetReadDeadline(time.Now().Add(quicAnswerWait))
	err = ReadTCPAnswer(stream)
	stream.SetReadDeadline(time.Time{})
	if err != nil {
		conn.Close()
		return nil, err
	}
	return conn, nil
}

// openFlow starts a UDP flow to `target` under a new session ID.
func (o *Client2) openFlow(s *quicSession, target string) net.Conn {
	id := s.udp.newID()
	header := binary.BigEndian.AppendUint32(nil, id)
	header = append(header, 0, 0, 0, 1) // packet ID, fragment index and count: set per packet
	header = AppendVarint(header, uint64(len(target)))
	header = append(header, target...)
	var packetID atomic.Uint32
	send := func(payload []byte) error {
		pieces, err := Fragments(payload, len(header), maxDatagramSize)
		if err != nil {
			return err
		}
		packet := uint16(packetID.Add(1))
		for i, piece := range pieces {
			message := append(append(make([]byte, 0, len(header)+len(piece)), header...), piece...)
			binary.BigEndian.PutUint16(message[4:], packet)
			message[6], message[7] = byte(i), byte(len(pieces))
			if err := s.conn.SendMessage(message); err != nil {
				return err
			}
		}
		return nil
	}
	flow := newDatagramFlow(target, s.conn.LocalAddr(), send, func() { s.udp.remove(id) })
	s.udp.add(id, flow)
	return flow
}
