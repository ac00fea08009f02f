// The outbounds whose client lives in a package of its own (tuic/, hysteria/, ss2022/): the core's links
// carried through the client's connections, and its failures in words.
package main

import (
	"context"
	stdnet "net"

	"velmorin/failure"

	"v2ray.com/core/common/buf"
	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/transport"
)

// packageClient is what such a package's client offers.
type packageClient interface {
	// DialContext opens a TCP connection ("tcp") or a UDP flow ("udp": one packet per Write and
	// per Read) to address through the server.
	DialContext(ctx context.Context, network, address string) (stdnet.Conn, error)
	// LastFailure answers why the last connection to the server could not be had (nil once one
	// was).
	LastFailure() error
	Close() error
}

type clientOutbound struct {
	tag        string
	where      string // "outbound/<kind>[<tag>]"
	serverName string // for the words of a certificate's failure
	client     packageClient
	// logDials logs each failed dial: at WARN when the server could not be had, else at INFO
	// (for clients that do not tell their failures themselves).
	logDials bool
	// stream wraps each TCP connection before it is relayed; nil: none.
	stream func(stdnet.Conn) stdnet.Conn
}

func newClientOutbound(kind, tag, serverName string) *clientOutbound {
	return &clientOutbound{tag: tag, where: "outbound/" + kind + "[" + tag + "]", serverName: serverName}
}

func (o *clientOutbound) worded(err error) error { return failure.Worded(err, o.serverName) }

// lastFailure answers, in words, why the last connection to the server could not be had.
func (o *clientOutbound) lastFailure() error { return o.worded(o.client.LastFailure()) }

// log writes a line of the client's at INFO.
func (o *clientOutbound) log(text string) { hostLog(commlog.Severity_Info, o.where+": "+text) }

func (o *clientOutbound) Tag() string  { return o.tag }
func (o *clientOutbound) Start() error { return nil }
func (o *clientOutbound) Close() error { return o.client.Close() }

func (o *clientOutbound) Dispatch(ctx context.Context, link *transport.Link) {
	dialAndRelay(ctx, link, o.client.DialContext, func(dest vnet.Destination, err error) {
		if !o.logDials {
			return
		}
		severity := commlog.Severity_Info
		if o.client.LastFailure() != nil {
			severity = commlog.Severity_Warning
		}
		hostLog(severity, o.where+": "+dest.NetAddr()+": "+o.worded(err).Error())
	}, o.stream)
}

// gatheredStream sends each batch of the core's in as few writes as it can (writeGathered), for
// ends whose every write costs: a QUIC stream's write returns once the connection's sending loop
// took the data, a shadowsocks 2022 write makes a chunk; a 2 KiB buffer at a time would cost a
// hand-over or a chunk per buffer.
type gatheredStream struct {
	stdnet.Conn
}

func newGatheredStream(conn stdnet.Conn) stdnet.Conn { return gatheredStream{conn} }

func (s gatheredStream) WriteMultiBuffer(mb buf.MultiBuffer) error { return writeGathered(s.Conn, mb) }

func (s gatheredStream) CloseWrite() error {
	return s.Conn.(interface{ CloseWrite() error }).CloseWrite()
}
