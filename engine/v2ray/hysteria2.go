// The QUIC proxy outbound of the second protocol generation: the client authenticates with an
// HTTP/3 request on a fresh QUIC connection (answer 233 when the password fits), then carries each
// TCP connection on a bidirectional stream and UDP in QUIC datagrams; optionally every packet is
// obfuscated with a salted BLAKE2b-256 key stream ("salamander").
package main

import (
	"context"
	"crypto/rand"
	"crypto/tls"
	"encoding/binary"
	"errors"
	"fmt"
	"math/big"
	gonet "net"
	"net/http"
	"strconv"
	"sync"
	"sync/atomic"
	"time"

	"velmorin/failure"
	"velmorin/hysteria"

	"github.com/lucas-clemente/quic-go"
	"github.com/lucas-clemente/quic-go/http3"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/transport"
)

const (
	hy2StatusOK     = 233
	maxDatagramSize = 1150 // a whole UDP message in one datagram, room left for QUIC's headers
	quicIdleTimeout = 30 * time.Second
	quicKeepAlive   = 10 * time.Second
	// How long a request on a stream waits for the server's answer.
	quicAnswerWait = 10 * time.Second
	// Below the URL test's 5 s, so a server that does not answer is known as such by then.
	quicHandshakeIdle = 4 * time.Second
)

type hysteria2Obfs struct {
	Type     string `json:"type"`
	Password string `json:"password"`
}

type hysteria2Spec struct {
	Tag        string         `json:"tag"`
	Server     string         `json:"server"`
	ServerPort int            `json:"server_port"`
	Password   string         `json:"password"`
	TLS        hysteriaTLS    `json:"tls"`
	Obfs       *hysteria2Obfs `json:"obfs"`
	UpMbps     int            `json:"up_mbps"`
	DownMbps   int            `json:"down_mbps"`
}

type hysteria2Outbound struct {
	quicOutbound
	spec    hysteria2Spec
	tls     *tls.Config
	obfsKey []byte // the salamander key, nil without obfuscation
}

func newHysteria2Outbound(spec hysteria2Spec) (*hysteria2Outbound, error) {
	o := &hysteria2Outbound{spec: spec}
	if spec.Obfs != nil && spec.Obfs.Type != "" {
		if spec.Obfs.Type != "salamander" {
			return nil, fmt.Errorf("the obfuscation %q is not supported", spec.Obfs.Type)
		}
		if spec.Obfs.Password == "" {
			return nil, errors.New("the salamander obfuscation needs a password")
		}
		o.obfsKey = []byte(spec.Obfs.Password)
	}
	var err error
	if o.tls, err = spec.TLS.config(spec.Server, "h3"); err != nil {
		return nil, err
	}
	o.quicOutbound = quicOutbound{tag: spec.Tag, dial: o.dial}
	return o, nil
}

func (o *hysteria2Outbound) Tag() string  { return o.tag }
func (o *hysteria2Outbound) Start() error { return nil }
func (o *hysteria2Outbound) Close() error { o.close(); return nil }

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

func (o *hysteria2Outbound) dial(ctx context.Context) (*quicSession, error) {
	socket, remote, err := quicSocket(ctx, o.spec.Server, o.spec.ServerPort)
	if err != nil {
		return nil, err
	}
	var packets gonet.PacketConn = socket
	if o.obfsKey != nil {
		packets = &hysteria.ObfuscatedConn{PacketConn: socket, SaltSize: hysteria.SalamanderSalt, Mask: hysteria.Salamander(o.obfsKey)}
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
		socket.Close()
	}
	request, _ := http.NewRequestWithContext(ctx, http.MethodPost, "https://hysteria/auth", nil)
	request.Header.Set("Hysteria-Auth", o.spec.Password)
	request.Header.Set("Hysteria-CC-RX", strconv.FormatUint(bytesPerSecond(o.spec.DownMbps), 10))
	request.Header.Set("Hysteria-Padding", randomPadding(64, 512))
	response, err := transport.RoundTrip(request)
	if err != nil {
		closer()
		return nil, errors.New(failure.Reason(err, o.tls.ServerName))
	}
	response.Body.Close()
	if response.StatusCode != hy2StatusOK {
		closer()
		return nil, fmt.Errorf("the server refused the password (HTTP status %d)", response.StatusCode)
	}
	if !conn.ConnectionState().SupportsDatagrams {
		hostLog(commlog.Severity_Info, "outbound/hysteria2["+o.tag+"]: the server takes no QUIC datagrams: no UDP")
	}
	// The rates are hints: QUIC's own congestion control paces what is sent either way.
	hostLog(commlog.Severity_Info, fmt.Sprintf("outbound/hysteria2[%s]: connected; receiving at up to %d bytes/s, the server at up to %s, UDP %s; sending follows QUIC's congestion control",
		o.tag, bytesPerSecond(o.spec.DownMbps), response.Header.Get("Hysteria-CC-RX"), response.Header.Get("Hysteria-UDP")))
	s := &quicSession{conn: conn, closer: closer, udp: newUDPTable()}
	go s.receiveDatagrams(hysteria.ParseDatagram2)
	return s, nil
}

func (o *hysteria2Outbound) Dispatch(ctx context.Context, link *transport.Link) {
	dest, ok := dispatchTarget(ctx, link)
	if !ok {
		return
	}
	s, err := o.session(ctx)
	if err != nil {
		hostLog(commlog.Severity_Warning, "outbound/hysteria2["+o.tag+"]: "+err.Error())
		interrupt(link)
		return
	}
	target := dest.NetAddr()
	udp := dest.Network == vnet.Network_UDP
	var conn gonet.Conn
	if udp {
		conn = o.openFlow(s, target)
	} else if conn, err = o.openStream(ctx, s, target); err != nil {
		hostLog(commlog.Severity_Info, "outbound/hysteria2["+o.tag+"]: "+target+": "+err.Error())
		interrupt(link)
		return
	}
	relay(ctx, conn, link, udp)
}

// openStream asks the server for a TCP connection to `target` on a new stream.
func (o *hysteria2Outbound) openStream(ctx context.Context, s *quicSession, target string) (gonet.Conn, error) {
	stream, err := s.conn.OpenStreamSync(ctx)
	if err != nil {
		return nil, err
	}
	conn := streamConn{stream, s.conn}
	if _, err := stream.Write(hysteria.TCPRequest(target, randomPadding(16, 64))); err != nil {
		conn.Close()
		return nil, err
	}
	stream.SetReadDeadline(time.Now().Add(quicAnswerWait))
	err = hysteria.ReadTCPAnswer(stream)
	stream.SetReadDeadline(time.Time{})
	if err != nil {
		conn.Close()
		return nil, err
	}
	return conn, nil
}

// openFlow starts a UDP flow to `target` under a new session ID.
func (o *hysteria2Outbound) openFlow(s *quicSession, target string) gonet.Conn {
	id := s.udp.newID()
	header := binary.BigEndian.AppendUint32(nil, id)
	header = append(header, 0, 0, 0, 1) // packet ID, fragment index and count: set per packet
	header = hysteria.AppendVarint(header, uint64(len(target)))
	header = append(header, target...)
	var packetID atomic.Uint32
	send := func(payload []byte) error {
		pieces, err := hysteria.Fragments(payload, len(header), maxDatagramSize)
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

// udpTable finds the flow a datagram belongs to by its session ID.
type udpTable struct {
	mutex  sync.Mutex
	flows  map[uint32]*datagramFlow
	nextID uint32
	joined hysteria.Reassembly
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
func (s *quicSession) receiveDatagrams(parse func([]byte) (hysteria.Datagram, bool)) {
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
