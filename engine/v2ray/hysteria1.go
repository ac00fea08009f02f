// The QUIC proxy outbound of the first protocol generation (protocol version 3): a control
// stream carries the client's hello (version, rates, authentication) and the server's verdict;
// each TCP connection and each UDP session gets a stream of its own, UDP packets travel in QUIC
// datagrams under the session ID the server gave; optionally every packet is obfuscated with a
// salted SHA-256 key stream ("xplus").
package main

import (
	"context"
	"crypto/tls"
	"encoding/binary"
	"fmt"
	"io"
	gonet "net"
	"sync/atomic"
	"time"

	"velmorin/failure"
	"velmorin/hysteria"

	"github.com/lucas-clemente/quic-go"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/transport"
)

const (
	hy1RequestTCP = 0
	hy1RequestUDP = 1
	// The public description names no ALPN; this is the one such servers are known by.
	hy1DefaultALPN = "hysteria"
)

type hysteriaSpec struct {
	Tag        string      `json:"tag"`
	Server     string      `json:"server"`
	ServerPort int         `json:"server_port"`
	AuthStr    string      `json:"auth_str"`
	TLS        hysteriaTLS `json:"tls"`
	Obfs       string      `json:"obfs"`
	UpMbps     int         `json:"up_mbps"`
	DownMbps   int         `json:"down_mbps"`
}

type hysteriaOutbound struct {
	quicOutbound
	spec hysteriaSpec
	tls  *tls.Config
}

func newHysteriaOutbound(spec hysteriaSpec) (*hysteriaOutbound, error) {
	o := &hysteriaOutbound{spec: spec}
	var err error
	if o.tls, err = spec.TLS.config(spec.Server, hy1DefaultALPN); err != nil {
		return nil, err
	}
	o.quicOutbound = quicOutbound{tag: spec.Tag, dial: o.dial}
	return o, nil
}

func (o *hysteriaOutbound) Tag() string  { return o.tag }
func (o *hysteriaOutbound) Start() error { return nil }
func (o *hysteriaOutbound) Close() error { o.close(); return nil }

func (o *hysteriaOutbound) dial(ctx context.Context) (*quicSession, error) {
	socket, remote, err := quicSocket(ctx, o.spec.Server, o.spec.ServerPort)
	if err != nil {
		return nil, err
	}
	var packets gonet.PacketConn = socket
	if o.spec.Obfs != "" {
		packets = &hysteria.ObfuscatedConn{PacketConn: socket, SaltSize: hysteria.XplusSalt, Mask: hysteria.Xplus([]byte(o.spec.Obfs))}
	}
	conn, err := quic.DialContext(ctx, packets, remote, o.tls.ServerName, o.tls, &quic.Config{
		HandshakeIdleTimeout: quicHandshakeIdle, MaxIdleTimeout: quicIdleTimeout,
		KeepAlivePeriod: quicKeepAlive, DisablePathMTUDiscovery: o.spec.Obfs != "",
		EnableDatagrams: true, MaxIncomingStreams: -1, MaxIncomingUniStreams: -1,
	})
	if err != nil {
		socket.Close()
		return nil, fmt.Errorf("%s", failure.Reason(err, o.tls.ServerName))
	}
	closer := func() {
		conn.CloseWithError(0, "")
		socket.Close()
	}
	// The control stream stays open while the connection lives.
	control, err := conn.OpenStreamSync(ctx)
	if err != nil {
		closer()
		return nil, err
	}
	hello := hysteria.Hello(bytesPerSecond(o.spec.UpMbps), bytesPerSecond(o.spec.DownMbps), []byte(o.spec.AuthStr))
	if _, err := control.Write(hello); err != nil {
		closer()
		return nil, err
	}
	control.SetReadDeadline(time.Now().Add(quicAnswerWait))
	verdict, err := hysteria.ReadServerHello(control)
	control.SetReadDeadline(time.Time{})
	if err != nil {
		closer()
		return nil, fmt.Errorf("the server did not answer the hello: %s", failure.Reason(err, o.tls.ServerName))
	}
	if !verdict.OK {
		closer()
		if verdict.Message == "" {
			return nil, fmt.Errorf("the server refused the authentication")
		}
		return nil, fmt.Errorf("the server refused the authentication: %s", verdict.Message)
	}
	hostLog(commlog.Severity_Info, fmt.Sprintf("outbound/hysteria[%s]: connected; the server sends at up to %d bytes/s and receives at up to %d; sending follows QUIC's congestion control",
		o.tag, verdict.Send, verdict.Receive))
	s := &quicSession{conn: conn, closer: closer, udp: newUDPTable()}
	go s.receiveDatagrams(hysteria.ParseDatagram1)
	return s, nil
}

// hostOf is a target's host as the requests name it: the domain, or the address.
func hostOf(target vnet.Destination) string {
	if target.Address.Family().IsDomain() {
		return target.Address.Domain()
	}
	return target.Address.String()
}

// request opens a stream for a TCP connection or UDP session to `target`: the stream and the
// UDP session ID of the server's answer.
func (o *hysteriaOutbound) request(ctx context.Context, s *quicSession, kind byte, target vnet.Destination) (quic.Stream, uint32, error) {
	stream, err := s.conn.OpenStreamSync(ctx)
	if err != nil {
		return nil, 0, err
	}
	fail := func(err error) (quic.Stream, uint32, error) {
		stream.CancelRead(0)
		stream.Close()
		return nil, 0, err
	}
	if _, err := stream.Write(hysteria.AppendHostPort([]byte{kind}, hostOf(target), uint16(target.Port))); err != nil {
		return fail(err)
	}
	stream.SetReadDeadline(time.Now().Add(quicAnswerWait))
	id, err := hysteria.ReadResponse(stream)
	stream.SetReadDeadline(time.Time{})
	if err != nil {
		return fail(err)
	}
	return stream, id, nil
}

func (o *hysteriaOutbound) Dispatch(ctx context.Context, link *transport.Link) {
	dest, ok := dispatchTarget(ctx, link)
	if !ok {
		return
	}
	s, err := o.session(ctx)
	if err != nil {
		hostLog(commlog.Severity_Warning, "outbound/hysteria["+o.tag+"]: "+err.Error())
		interrupt(link)
		return
	}
	target := dest
	udp := target.Network == vnet.Network_UDP
	kind := byte(hy1RequestTCP)
	if udp {
		kind = hy1RequestUDP
	}
	stream, id, err := o.request(ctx, s, kind, target)
	if err != nil {
		hostLog(commlog.Severity_Info, "outbound/hysteria["+o.tag+"]: "+target.NetAddr()+": "+err.Error())
		interrupt(link)
		return
	}
	var conn gonet.Conn = streamConn{stream, s.conn}
	if udp {
		conn = o.openFlow(s, stream, id, target)
	}
	relay(ctx, conn, link, udp)
}

// openFlow carries the UDP session `id` in datagrams; its stream stays open while the flow
// lives, and closing it ends the session on the server.
func (o *hysteriaOutbound) openFlow(s *quicSession, stream quic.Stream, id uint32, target vnet.Destination) gonet.Conn {
	// [session][host and port][message ID][fragment index][count][2-byte length][data]
	header := binary.BigEndian.AppendUint32(nil, id)
	header = hysteria.AppendHostPort(header, hostOf(target), uint16(target.Port))
	var messageID atomic.Uint32
	send := func(payload []byte) error {
		pieces, err := hysteria.Fragments(payload, len(header)+6, maxDatagramSize)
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
	flow := newDatagramFlow(target.NetAddr(), s.conn.LocalAddr(), send, func() {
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
