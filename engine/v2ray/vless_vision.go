// The VLESS outbound with the flow "xtls-rprx-vision", over TLS or REALITY on a raw TCP
// connection: the core's VLESS has no flows, and Vision needs the TCP connection beneath the
// TLS layer for its direct copy.
package main

import (
	"context"
	"crypto/sha1"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"fmt"
	"io"
	stdnet "net"
	"strconv"
	"strings"
	"time"

	"velmorin/vision"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/transport"
)

const flowVision = "xtls-rprx-vision"

// visionSpec is the outbound as the configuration gives it.
type visionSpec struct {
	Tag        string `json:"tag"`
	Server     string `json:"server"`
	ServerPort int    `json:"server_port"`
	UUID       string `json:"uuid"`
	Flow       string `json:"flow"`
	TLS        struct {
		Enabled    bool     `json:"enabled"`
		ServerName string   `json:"server_name"`
		Insecure   bool     `json:"insecure"`
		ALPN       []string `json:"alpn"`
		UTLS       struct {
			Enabled     bool   `json:"enabled"`
			Fingerprint string `json:"fingerprint"`
		} `json:"utls"`
		Reality struct {
			Enabled   bool   `json:"enabled"`
			PublicKey string `json:"public_key"`
			ShortID   string `json:"short_id"`
		} `json:"reality"`
	} `json:"tls"`
}

type visionOutbound struct {
	tag     string
	address string
	server  vnet.Destination
	id      [16]byte
	tls     tlsSpec
}

// vlessID reads a user id: a UUID, or any other text of 1 to 30 bytes mapped to a name-based
// UUID (version 5, in the all-zero namespace).
func vlessID(text string) ([16]byte, error) {
	var id [16]byte
	if plain := strings.ReplaceAll(text, "-", ""); len(plain) == 32 {
		if _, err := hex.Decode(id[:], []byte(plain)); err == nil {
			return id, nil
		}
	}
	if len(text) == 0 || len(text) > 30 {
		return id, errors.New("the user id is not a UUID")
	}
	sum := sha1.Sum(append(make([]byte, 16), text...))
	copy(id[:], sum[:16])
	id[6] = id[6]&0x0f | 0x50
	id[8] = id[8]&0x3f | 0x80
	return id, nil
}

func newVisionOutbound(spec visionSpec) (*visionOutbound, error) {
	if spec.Flow != flowVision {
		return nil, fmt.Errorf("the flow %q is not known", spec.Flow)
	}
	if !spec.TLS.Enabled {
		return nil, errors.New("the flow " + flowVision + " needs TLS or REALITY")
	}
	id, err := vlessID(spec.UUID)
	if err != nil {
		return nil, err
	}
	o := &visionOutbound{tag: spec.Tag, id: id,
		address: stdnet.JoinHostPort(spec.Server, strconv.Itoa(spec.ServerPort)),
		server:  vnet.TCPDestination(vnet.ParseAddress(spec.Server), vnet.Port(spec.ServerPort))}
	o.tls = tlsSpec{ServerName: spec.TLS.ServerName, ALPN: spec.TLS.ALPN, Insecure: spec.TLS.Insecure}
	if spec.TLS.UTLS.Enabled {
		o.tls.Fingerprint = spec.TLS.UTLS.Fingerprint
	}
	if spec.TLS.Reality.Enabled {
		// A key or short id that does not parse fails each connection with its reason, as with
		// the core's outbounds, rather than the whole start.
		o.tls.Reality = &realitySpec{PublicKey: spec.TLS.Reality.PublicKey, ShortID: spec.TLS.Reality.ShortID}
	}
	return o, nil
}

func (o *visionOutbound) Tag() string  { return o.tag }
func (o *visionOutbound) Start() error { return nil }
func (o *visionOutbound) Close() error { return nil }

// vlessRequest is the request header: version 0, the user id, the flow as the addons' field 1,
// the command (1 TCP, 2 UDP), the port and the address (1 IPv4, 2 domain, 3 IPv6).
func vlessRequest(id [16]byte, flow string, target vnet.Destination) []byte {
	out := append([]byte{0}, id[:]...)
	if flow == "" {
		out = append(out, 0)
	} else {
		out = append(out, byte(2+len(flow)), 0x0a, byte(len(flow)))
		out = append(out, flow...)
	}
	command := byte(1)
	if target.Network == vnet.Network_UDP {
		command = 2
	}
	out = binary.BigEndian.AppendUint16(append(out, command), uint16(target.Port))
	switch {
	case target.Address.Family().IsDomain():
		domain := target.Address.Domain()
		out = append(append(out, 2, byte(len(domain))), domain...)
	case target.Address.Family().IsIPv4():
		out = append(append(out, 1), target.Address.IP().To4()...)
	default:
		out = append(append(out, 3), target.Address.IP().To16()...)
	}
	return out
}

// readVlessResponse reads the answer's header: version 0 and the addons, which are skipped.
func readVlessResponse(r io.Reader) error {
	var head [2]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		return err
	}
	if head[0] != 0 {
		return fmt.Errorf("vless: unexpected answer version %d", head[0])
	}
	_, err := io.CopyN(io.Discard, r, int64(head[1]))
	return err
}

func (o *visionOutbound) Dispatch(ctx context.Context, link *transport.Link) {
	dest, ok := dispatchTarget(ctx, link)
	if !ok {
		return
	}
	conn, err := o.open(ctx, dest)
	if err != nil {
		hostLog(commlog.Severity_Info, "outbound/vless["+o.tag+"]: "+err.Error())
		interrupt(link)
		return
	}
	relay(ctx, conn, link, dest.Network == vnet.Network_UDP)
}

// open dials the server and starts the request to `target`. TCP streams are framed by Vision;
// UDP goes as VLESS's length-prefixed packets without the flow, as Vision carries no datagrams.
func (o *visionOutbound) open(ctx context.Context, target vnet.Destination) (stdnet.Conn, error) {
	dialCtx, cancel := context.WithTimeout(ctx, 15*time.Second)
	defer cancel()
	tcp, err := markedDialer(15*time.Second).DialContext(dialCtx, "tcp", o.address)
	if err != nil {
		return nil, err
	}
	records := vision.NewRecordConn(withTLSTricks(tcp))
	secure, err := secureClient(dialCtx, records, o.tls, o.tls.ALPN, o.server)
	if err != nil {
		return nil, err
	}
	if target.Network == vnet.Network_UDP {
		if _, err := secure.Write(vlessRequest(o.id, "", target)); err != nil {
			secure.Close()
			return nil, err
		}
		return &vlessPackets{Conn: secure}, nil
	}
	conn := vision.NewConn(secure, records, o.id, vlessRequest(o.id, flowVision, target), readVlessResponse)
	// The request goes at once, for protocols whose server speaks first.
	if _, err := conn.Write(nil); err != nil {
		conn.Close()
		return nil, err
	}
	return conn, nil
}

// vlessPackets carries datagrams as a two-byte length and the packet, after the answer's header.
type vlessPackets struct {
	stdnet.Conn
	answered bool
	header   [2]byte
}

func (p *vlessPackets) Write(b []byte) (int, error) {
	if len(b) > 0xffff {
		return 0, errors.New("vless: datagram too large")
	}
	if _, err := p.Conn.Write(append(binary.BigEndian.AppendUint16(nil, uint16(len(b))), b...)); err != nil {
		return 0, err
	}
	return len(b), nil
}

func (p *vlessPackets) Read(b []byte) (int, error) {
	if !p.answered {
		if err := readVlessResponse(p.Conn); err != nil {
			return 0, err
		}
		p.answered = true
	}
	if _, err := io.ReadFull(p.Conn, p.header[:]); err != nil {
		return 0, err
	}
	size := int(binary.BigEndian.Uint16(p.header[:]))
	if size > len(b) {
		io.CopyN(io.Discard, p.Conn, int64(size))
		return 0, io.ErrShortBuffer
	}
	return io.ReadFull(p.Conn, b[:size])
}
