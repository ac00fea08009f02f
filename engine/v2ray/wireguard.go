// The WireGuard outbound: wireguard-go's device over a user-space network stack of its own (the
// tunnel's inside), whose TCP and UDP sockets carry the connections routed to the outbound.
package main

import (
	"context"
	"encoding/base64"
	"encoding/hex"
	"errors"
	"fmt"
	stdnet "net"
	"os"
	"strings"
	"sync"
	"time"

	"golang.zx2c4.com/wireguard/conn"
	"golang.zx2c4.com/wireguard/device"
	"golang.zx2c4.com/wireguard/tun"
	"gvisor.dev/gvisor/pkg/bufferv2"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/adapters/gonet"
	"gvisor.dev/gvisor/pkg/tcpip/header"
	"gvisor.dev/gvisor/pkg/tcpip/link/channel"
	"gvisor.dev/gvisor/pkg/tcpip/network/ipv4"
	"gvisor.dev/gvisor/pkg/tcpip/network/ipv6"
	"gvisor.dev/gvisor/pkg/tcpip/stack"
	"gvisor.dev/gvisor/pkg/tcpip/transport/tcp"
	"gvisor.dev/gvisor/pkg/tcpip/transport/udp"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/features/dns"
	"v2ray.com/core/transport"

	"velmorin/failure"
)

type wireguardSpec struct {
	Tag          string   `json:"tag"`
	Server       string   `json:"server"`
	ServerPort   int      `json:"server_port"`
	PrivateKey   string   `json:"private_key"`
	PeerKey      string   `json:"peer_public_key"`
	PreSharedKey string   `json:"pre_shared_key"`
	LocalAddress []string `json:"local_address"`
	Reserved     []int    `json:"reserved"`
	MTU          int      `json:"mtu"`
}

// netTun is wireguard-go's TUN device as a link of a gVisor stack: packets the stack sends are
// read by the device, packets the device writes enter the stack.
type netTun struct {
	endpoint *channel.Endpoint
	stack    *stack.Stack
	events   chan tun.Event
	incoming chan *bufferv2.View
	mtu      int
	once     sync.Once
}

func (t *netTun) File() *os.File         { return nil }
func (t *netTun) Flush() error           { return nil }
func (t *netTun) MTU() (int, error)      { return t.mtu, nil }
func (t *netTun) Name() (string, error)  { return "wireguard", nil }
func (t *netTun) Events() chan tun.Event { return t.events }

func (t *netTun) Read(b []byte, offset int) (int, error) {
	view, ok := <-t.incoming
	if !ok {
		return 0, os.ErrClosed
	}
	n, err := view.Read(b[offset:])
	view.Release()
	return n, err
}

func (t *netTun) Write(b []byte, offset int) (int, error) {
	packet := b[offset:]
	if len(packet) == 0 {
		return 0, nil
	}
	buffer := stack.NewPacketBuffer(stack.PacketBufferOptions{Payload: bufferv2.MakeWithData(append([]byte(nil), packet...))})
	switch packet[0] >> 4 {
	case 4:
		t.endpoint.InjectInbound(header.IPv4ProtocolNumber, buffer)
	case 6:
		t.endpoint.InjectInbound(header.IPv6ProtocolNumber, buffer)
	}
	buffer.DecRef()
	return len(packet), nil
}

// WriteNotify is called by the channel endpoint when the stack sent a packet.
func (t *netTun) WriteNotify() {
	packet := t.endpoint.Read()
	if packet.IsNil() {
		return
	}
	view := packet.ToView()
	packet.DecRef()
	select {
	case t.incoming <- view:
	default:
		view.Release() // the device is behind: drop, as a full queue would
	}
}

func (t *netTun) Close() error {
	t.once.Do(func() {
		t.stack.RemoveNIC(nicID)
		close(t.events)
		t.endpoint.Close()
		close(t.incoming)
	})
	return nil
}

// reservedBind writes the peer's reserved bytes into every message's header and clears them in
// what arrives, around the default bind.
type reservedBind struct {
	conn.Bind
	reserved [3]byte
}

func (b *reservedBind) Send(packet []byte, endpoint conn.Endpoint) error {
	if len(packet) > 3 {
		copy(packet[1:4], b.reserved[:])
	}
	return b.Bind.Send(packet, endpoint)
}

func (b *reservedBind) Open(port uint16) ([]conn.ReceiveFunc, uint16, error) {
	receivers, actual, err := b.Bind.Open(port)
	for i, receive := range receivers {
		receive := receive
		receivers[i] = func(packet []byte) (int, conn.Endpoint, error) {
			n, endpoint, err := receive(packet)
			if n > 3 {
				packet[1], packet[2], packet[3] = 0, 0, 0
			}
			return n, endpoint, err
		}
	}
	return receivers, actual, err
}

type wireguardOutbound struct {
	tag      string
	device   *device.Device
	tun      *netTun
	resolver dns.Client
	mutex    sync.Mutex
	failure  error // why the last connection failed; nil once one was made
}

// handshakeDone answers whether the peer ever answered a handshake.
func (w *wireguardOutbound) handshakeDone() bool {
	state, err := w.device.IpcGet()
	return err == nil && strings.Contains(state, "last_handshake_time_sec=") &&
		!strings.Contains(state, "last_handshake_time_sec=0\n")
}

func (w *wireguardOutbound) noteFailure(err error) {
	if err != nil && !w.handshakeDone() {
		err = fmt.Errorf("%w (%v)", failure.ErrNoHandshake, err)
	}
	w.mutex.Lock()
	w.failure = err
	w.mutex.Unlock()
}

// lastFailure answers, in words, why the last connection failed.
func (w *wireguardOutbound) lastFailure() error {
	w.mutex.Lock()
	defer w.mutex.Unlock()
	return failure.Worded(w.failure, "")
}

func keyHex(name, text string) (string, error) {
	key, err := base64.StdEncoding.DecodeString(strings.TrimSpace(text))
	if err != nil || len(key) != 32 {
		return "", fmt.Errorf("%s is not a WireGuard key", name)
	}
	return hex.EncodeToString(key), nil
}

// newWireguardOutbound sets the device up; `marked` (TUN mode with its routes) sends its UDP
// past the tunnel.
func newWireguardOutbound(spec wireguardSpec, resolver dns.Client, marked bool) (*wireguardOutbound, error) {
	mtu := spec.MTU
	if mtu <= 0 {
		mtu = 1408
	}
	t := &netTun{
		endpoint: channel.New(1024, uint32(mtu), ""),
		events:   make(chan tun.Event, 10),
		incoming: make(chan *bufferv2.View, 1024),
		mtu:      mtu,
		stack: stack.New(stack.Options{
			NetworkProtocols:   []stack.NetworkProtocolFactory{ipv4.NewProtocol, ipv6.NewProtocol},
			TransportProtocols: []stack.TransportProtocolFactory{tcp.NewProtocol, udp.NewProtocol},
			HandleLocal:        true,
		}),
	}
	started := false
	defer func() {
		if !started {
			t.stack.Close()
		}
	}()
	t.endpoint.AddNotify(t)
	if e := t.stack.CreateNIC(nicID, t.endpoint); e != nil {
		return nil, fmt.Errorf("stack: %v", e)
	}
	if len(spec.LocalAddress) == 0 {
		return nil, errors.New("no local_address")
	}
	for _, text := range spec.LocalAddress {
		text = strings.TrimSpace(text)
		if !strings.Contains(text, "/") {
			text += "/32"
			if strings.Contains(text, ":") {
				text = strings.TrimSuffix(text, "/32") + "/128"
			}
		}
		ip, _, err := stdnet.ParseCIDR(text)
		if err != nil {
			return nil, fmt.Errorf("local_address %q: %w", text, err)
		}
		protocol := tcpip.ProtocolAddress{Protocol: ipv4.ProtocolNumber, AddressWithPrefix: tcpip.Address(ip.To4()).WithPrefix()}
		if ip.To4() == nil {
			protocol = tcpip.ProtocolAddress{Protocol: ipv6.ProtocolNumber, AddressWithPrefix: tcpip.Address(ip.To16()).WithPrefix()}
		}
		if e := t.stack.AddProtocolAddress(nicID, protocol, stack.AddressProperties{}); e != nil {
			return nil, fmt.Errorf("local_address %q: %v", text, e)
		}
	}
	t.stack.SetRouteTable([]tcpip.Route{
		{Destination: header.IPv4EmptySubnet, NIC: nicID},
		{Destination: header.IPv6EmptySubnet, NIC: nicID},
	})
	t.events <- tun.EventUp

	privateKey, err := keyHex("private_key", spec.PrivateKey)
	if err != nil {
		return nil, err
	}
	peerKey, err := keyHex("peer_public_key", spec.PeerKey)
	if err != nil {
		return nil, err
	}
	endpoint, err := resolveEndpoint(spec.Server, spec.ServerPort)
	if err != nil {
		return nil, err
	}
	settings := "private_key=" + privateKey + "\n"
	if marked {
		settings += fmt.Sprintf("fwmark=%d\n", routeMark)
	}
	settings += fmt.Sprintf("public_key=%s\nendpoint=%s\npersistent_keepalive_interval=25\nallowed_ip=0.0.0.0/0\nallowed_ip=::/0\n",
		peerKey, endpoint)
	if spec.PreSharedKey != "" {
		shared, err := keyHex("pre_shared_key", spec.PreSharedKey)
		if err != nil {
			return nil, err
		}
		settings += "preshared_key=" + shared + "\n"
	}
	bind := &reservedBind{Bind: conn.NewDefaultBind()}
	for i := 0; i < len(spec.Reserved) && i < 3; i++ {
		bind.reserved[i] = byte(spec.Reserved[i])
	}
	logger := &device.Logger{
		Verbosef: func(format string, args ...interface{}) {
			hostLog(commlog.Severity_Debug, "outbound/wireguard["+spec.Tag+"]: "+fmt.Sprintf(format, args...))
		},
		Errorf: func(format string, args ...interface{}) {
			hostLog(commlog.Severity_Warning, "outbound/wireguard["+spec.Tag+"]: "+fmt.Sprintf(format, args...))
		},
	}
	wg := device.NewDevice(t, bind, logger)
	if err := wg.IpcSet(settings); err != nil {
		wg.Close()
		return nil, fmt.Errorf("settings: %w", err)
	}
	if err := wg.Up(); err != nil {
		wg.Close()
		return nil, err
	}
	started = true
	return &wireguardOutbound{tag: spec.Tag, device: wg, tun: t, resolver: resolver}, nil
}

// resolveEndpoint answers ip:port of the peer. The outbound is made before the core starts, so
// a name is looked up by the system's resolver (past the tunnel, see init).
func resolveEndpoint(host string, port int) (string, error) {
	if port <= 0 {
		port = 51820
	}
	if ip := stdnet.ParseIP(host); ip != nil {
		return stdnet.JoinHostPort(ip.String(), fmt.Sprint(port)), nil
	}
	ctx, cancel := context.WithTimeout(context.Background(), 10*time.Second)
	defer cancel()
	ips, err := stdnet.DefaultResolver.LookupIPAddr(ctx, host)
	if err != nil || len(ips) == 0 {
		return "", fmt.Errorf("cannot resolve %s: %w", host, err)
	}
	return stdnet.JoinHostPort(ips[0].IP.String(), fmt.Sprint(port)), nil
}

func resolveHost(resolver dns.Client, host string) (stdnet.IP, error) {
	if ip := stdnet.ParseIP(host); ip != nil {
		return ip, nil
	}
	ips, err := resolver.LookupIP(host)
	if err != nil || len(ips) == 0 {
		return nil, fmt.Errorf("cannot resolve %s: %w", host, err)
	}
	return ips[0], nil
}

func (w *wireguardOutbound) Tag() string  { return w.tag }
func (w *wireguardOutbound) Start() error { return nil }
func (w *wireguardOutbound) Close() error {
	w.device.Close()
	return nil
}

func (w *wireguardOutbound) Dispatch(ctx context.Context, link *transport.Link) {
	dest, ok := dispatchTarget(ctx, link)
	if !ok {
		return
	}
	conn, err := w.dial(ctx, dest)
	w.noteFailure(err)
	if err != nil {
		hostLog(commlog.Severity_Info, "outbound/wireguard["+w.tag+"]: "+dest.String()+": "+err.Error())
		interrupt(link)
		return
	}
	relay(ctx, conn, link, dest.Network == vnet.Network_UDP)
}

func (w *wireguardOutbound) dial(ctx context.Context, target vnet.Destination) (stdnet.Conn, error) {
	var ip stdnet.IP
	if target.Address.Family().IsDomain() {
		resolved, err := resolveHost(w.resolver, target.Address.Domain())
		if err != nil {
			return nil, err
		}
		ip = resolved
	} else {
		ip = target.Address.IP()
	}
	address := tcpip.FullAddress{NIC: nicID, Addr: tcpip.Address(ip.To4()), Port: uint16(target.Port)}
	protocol := ipv4.ProtocolNumber
	if ip.To4() == nil {
		address.Addr = tcpip.Address(ip.To16())
		protocol = ipv6.ProtocolNumber
	}
	if target.Network == vnet.Network_UDP {
		return gonet.DialUDP(w.tun.stack, nil, &address, protocol)
	}
	ctx, cancel := context.WithTimeout(ctx, 15*time.Second)
	defer cancel()
	return gonet.DialContextTCP(ctx, w.tun.stack, address, protocol)
}
