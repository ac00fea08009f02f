// The shadowsocks outbound for the 2022 ciphers ("2022-blake3-…"), spoken by ./ss2022 over the
// engine's marked sockets.
package main

import (
	"context"
	"encoding/binary"
	stdnet "net"
	"strconv"
	"time"

	"velmorin/ss2022"

	"v2ray.com/core/common/buf"
	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/transport"
)

type ss2022Spec struct {
	Tag        string `json:"tag"`
	Server     string `json:"server"`
	ServerPort int    `json:"server_port"`
	Method     string `json:"method"`
	Password   string `json:"password"`
}

type ss2022Outbound struct {
	tag     string
	address string
	cipher  *ss2022.Cipher
}

func newSS2022Outbound(spec ss2022Spec) (*ss2022Outbound, error) {
	cipher, err := ss2022.New(spec.Method, spec.Password)
	if err != nil {
		return nil, err
	}
	return &ss2022Outbound{tag: spec.Tag, address: stdnet.JoinHostPort(spec.Server, strconv.Itoa(spec.ServerPort)), cipher: cipher}, nil
}

func (o *ss2022Outbound) Tag() string  { return o.tag }
func (o *ss2022Outbound) Start() error { return nil }
func (o *ss2022Outbound) Close() error { return nil }

func (o *ss2022Outbound) Dispatch(ctx context.Context, link *transport.Link) {
	dest, ok := dispatchTarget(ctx, link)
	if !ok {
		return
	}
	udp := dest.Network == vnet.Network_UDP
	network := "tcp"
	if udp {
		network = "udp"
	}
	raw, err := markedDialer(15*time.Second).DialContext(ctx, network, o.address)
	if err != nil {
		hostLog(commlog.Severity_Info, "outbound/shadowsocks["+o.tag+"]: "+err.Error())
		interrupt(link)
		return
	}
	target := socksAddress(nil, dest)
	var conn stdnet.Conn
	if udp {
		conn, err = o.cipher.PacketConn(raw, target)
	} else {
		conn = newSS2022Stream(o.cipher.StreamConn(raw, target))
	}
	if err != nil {
		raw.Close()
		interrupt(link)
		return
	}
	relay(ctx, conn, link, udp)
}

// ss2022Stream gives the core each chunk the server sent as one batch of its buffers, and sends
// each batch of the core's in as few chunks as it can, rather than a 2 KiB buffer at a time.
type ss2022Stream struct {
	stdnet.Conn
	chunks interface{ ReadChunk() ([]byte, error) }
}

func newSS2022Stream(conn stdnet.Conn) *ss2022Stream {
	return &ss2022Stream{Conn: conn, chunks: conn.(interface{ ReadChunk() ([]byte, error) })}
}

func (s *ss2022Stream) ReadMultiBuffer() (buf.MultiBuffer, error) {
	chunk, err := s.chunks.ReadChunk()
	if err != nil {
		return nil, err
	}
	return buf.MergeBytes(nil, chunk), nil
}

func (s *ss2022Stream) WriteMultiBuffer(mb buf.MultiBuffer) error { return writeGathered(s.Conn, mb) }

func (s *ss2022Stream) CloseWrite() error {
	return s.Conn.(interface{ CloseWrite() error }).CloseWrite()
}

// socksAddress writes a destination as a SOCKS5 address and port.
func socksAddress(dst []byte, target vnet.Destination) []byte {
	switch {
	case target.Address.Family().IsDomain():
		domain := target.Address.Domain()
		dst = append(append(dst, 3, byte(len(domain))), domain...)
	case target.Address.Family().IsIPv4():
		dst = append(append(dst, 1), target.Address.IP().To4()...)
	default:
		dst = append(append(dst, 4), target.Address.IP().To16()...)
	}
	return binary.BigEndian.AppendUint16(dst, uint16(target.Port))
}
