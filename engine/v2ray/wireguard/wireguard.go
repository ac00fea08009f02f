// Package wireguard is a WireGuard client: wireguard-go's device over a user-space network stack
// of its own (the tunnel's inside), whose TCP and UDP sockets carry the connections dialled
// through it.
package wireguard

import (
	"context"
	"encoding/base64"
	"encoding/hex"
	"errors"
	"fmt"
	"net"
	"os"
	"strconv"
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

	"velmorin/failure"
)

// DialTimeout bounds a TCP connection through the tunnel.
const DialTimeout = 15 * time.Second

// The one link of the stack.
const nicID = 1

// Config is the peer (the server), this side's keys and addresses inside the tunnel.
type Config struct {
	Server       string
	Port         int    // 0: 51820
	PrivateKey   string // base64, as WireGuard's configuration writes keys
	PeerKey      string
	PreSharedKey string   // "": none
	LocalAddress []string // addresses (a prefix length is ignored) of this side
	Reserved     []int    // up to three bytes written into every message's header
	MTU          int      // 0: 1408
	// Mark is the socket mark of the device's UDP socket (Linux); 0: none.
	Mark int
	// Lookup answers the addresses of a target's name; nil: the system's resolver.
	Lookup func(host string) ([]net.IP, error)
	// Log hears the device's chatter, Warn its errors; nil: nobody.
	Log, Warn func(text string)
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
	// closing guards incoming: the stack may still hand over a packet (WriteNotify) while the
	// device closes, and a send into the closed queue would end the process.
	closing sync.RWMutex
	closed  bool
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
	t.closing.RLock()
	defer t.closing.RUnlock()
	if t.closed {
		view.Release()
		return
	}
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
		t.closing.Lock()
		t.closed = true
		close(t.incoming)
		t.closing.Unlock()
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

// Client dials through the tunnel.
type Client struct {
	device  *device.Device
	tun     *netTun
	lookup  func(host string) ([]net.IP, error)
	mutex   sync.Mutex
	failure error // why the last connection failed; nil once one was made
}

// handshakeDone answers whether the peer ever answered a handshake.
func (c *Client) handshakeDone() bool {
	state, err := c.device.IpcGet()
	return err == nil && strings.Contains(state, "last_handshake_time_sec=") &&
		!strings.Contains(state, "last_handshake_time_sec=0\n")
}

func (c *Client) noteFailure(err error) {
	if err != nil && !c.handshakeDone() {
		err = fmt.Errorf("%w (%v)", failure.ErrNoHandshake, err)
	}
	c.mutex.Lock()
	c.failure = err
	c.mutex.Unlock()
}

// LastFailure answers why the last connection failed (failure.ErrNoHandshake when the peer never
// answered a handshake); nil once one was made.
func (c *Client) LastFailure() error {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	return c.failure
}

func keyHex(name, text string) (string, error) {
	key, err := base64.StdEncoding.DecodeString(strings.TrimSpace(text))
	if err != nil || len(key) != 32 {
		return "", fmt.Errorf("%s is not a WireGuard key", name)
	}
	return hex.EncodeToString(key), nil
}

// New sets the device up and starts it.
func New(spec Config) (*Client, error) {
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
		ip, _, err := net.ParseCIDR(text)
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
	endpoint, err := resolveEndpoint(spec.Server, spec.Port)
	if err != nil {
		return nil, err
	}
	settings := "private_key=" + privateKey + "\n"
	if spec.Mark != 0 {
		settings += fmt.Sprintf("fwmark=%d\n", spec.Mark)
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
	logger := &device.Logger{Verbosef: device.DiscardLogf, Errorf: device.DiscardLogf}
	if spec.Log != nil {
		logger.Verbosef = func(format string, args ...interface{}) { spec.Log(fmt.Sprintf(format, args...)) }
	}
	if spec.Warn != nil {
		logger.Errorf = func(format string, args ...interface{}) { spec.Warn(fmt.Sprintf(format, args...)) }
	}
	wg := device.NewDevice(t, bind, logger)
	if err := wg.IpcSet(settings); err != nil {
		wg.Close()
		return nil, fmt.Errorf("settings: %w", err)
	}
	if err := wg.Up(); err != nil {
		wg.Close()
		return nil, fmt.Errorf("the device: %w", err)
	}
	started = true
	lookup := spec.Lookup
	if lookup == nil {
		lookup = func(host string) ([]net.IP, error) {
			return net.DefaultResolver.LookupIP(context.Background(), "ip", host)
		}
	}
	return &Client{device: wg, tun: t, lookup: lookup}, nil
}

// resolveEndpoint answers ip:port of the peer. The outbound is made before the core starts, so
// a name is looked up by the system's resolver (past the tunnel, see init).
func resolveEndpoint(host string, port int) (string, error) {
	if port <= 0 {
		port = 51820
	}
	if ip := net.ParseIP(host); ip != nil {
		return net.JoinHostPort(ip.String(), fmt.Sprint(port)), nil
	}
	ctx, cancel := context.WithTimeout(context.Background(), 10*time.Second)
	defer cancel()
	ips, err := net.DefaultResolver.LookupIPAddr(ctx, host)
	if err != nil || len(ips) == 0 {
		return "", fmt.Errorf("cannot resolve %s: %w", host, err)
	}
	return net.JoinHostPort(ips[0].IP.String(), fmt.Sprint(port)), nil
}

// Close stops the device.
func (c *Client) Close() error {
	c.device.Close()
	return nil
}

// DialContext opens a TCP connection ("tcp") or a UDP flow ("udp": one packet per Write and
// Read) to address inside the tunnel; a name is looked up with Config.Lookup.
func (c *Client) DialContext(ctx context.Context, network, address string) (net.Conn, error) {
	conn, err := c.dial(ctx, network, address)
	c.noteFailure(err)
	return conn, err
}

func (c *Client) dial(ctx context.Context, network, address string) (net.Conn, error) {
	host, portText, err := net.SplitHostPort(address)
	if err != nil {
		return nil, err
	}
	port, err := strconv.ParseUint(portText, 10, 16)
	if err != nil {
		return nil, fmt.Errorf("the port of %s: %w", address, err)
	}
	ip := net.ParseIP(host)
	if ip == nil {
		ips, err := c.lookup(host)
		if err != nil || len(ips) == 0 {
			return nil, fmt.Errorf("cannot resolve %s: %w", host, err)
		}
		ip = ips[0]
	}
	target := tcpip.FullAddress{NIC: nicID, Addr: tcpip.Address(ip.To4()), Port: uint16(port)}
	protocol := ipv4.ProtocolNumber
	if ip.To4() == nil {
		target.Addr = tcpip.Address(ip.To16())
		protocol = ipv6.ProtocolNumber
	}
	switch network {
	case "udp":
		return gonet.DialUDP(c.tun.stack, nil, &target, protocol)
	case "tcp":
		ctx, cancel := context.WithTimeout(ctx, DialTimeout)
		defer cancel()
		return gonet.DialContextTCP(ctx, c.tun.stack, target, protocol)
	}
	return nil, fmt.Errorf("the network %q is neither tcp nor udp", network)
}
