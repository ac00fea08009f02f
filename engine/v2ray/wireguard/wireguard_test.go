package wireguard

import (
	"context"
	"crypto/rand"
	"encoding/base64"
	"errors"
	"io"
	"net"
	"strconv"
	"strings"
	"testing"
	"time"

	"golang.org/x/crypto/curve25519"
	"golang.zx2c4.com/wireguard/tun"
	"gvisor.dev/gvisor/pkg/bufferv2"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/adapters/gonet"
	"gvisor.dev/gvisor/pkg/tcpip/link/channel"
	"gvisor.dev/gvisor/pkg/tcpip/network/ipv4"
	"gvisor.dev/gvisor/pkg/tcpip/stack"

	"velmorin/failure"
	"velmorin/testpeer"
)

// keyPair makes a WireGuard key pair, base64 as configurations write them.
func keyPair(t *testing.T) (private, public string) {
	t.Helper()
	key := make([]byte, 32)
	rand.Read(key)
	key[0] &= 248
	key[31] = key[31]&127 | 64
	point, err := curve25519.X25519(key, curve25519.Basepoint)
	if err != nil {
		t.Fatal(err)
	}
	return base64.StdEncoding.EncodeToString(key), base64.StdEncoding.EncodeToString(point)
}

// wireguardPeer is a second device in this process, on a loopback UDP port, whose own user-space
// stack (10.0.0.1) echoes TCP on port 7 and UDP on port 53.
type wireguardPeer struct {
	*Client
	port      int
	publicKey string
}

func startWireguardPeer(t *testing.T, clientKey, preShared string, reserved []int) *wireguardPeer {
	t.Helper()
	private, public := keyPair(t)
	// The peer learns the client's address from its handshake; until then it has a discard port.
	peer, err := New(Config{Server: "127.0.0.1", Port: 9, PrivateKey: private, PeerKey: clientKey,
		PreSharedKey: preShared, LocalAddress: []string{"10.0.0.1/24"}, Reserved: reserved})
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { peer.Close() })
	state, err := peer.device.IpcGet()
	if err != nil {
		t.Fatal(err)
	}
	var port int
	for _, line := range strings.Split(state, "\n") {
		if name, value, _ := strings.Cut(line, "="); name == "listen_port" {
			port, _ = strconv.Atoi(value)
		}
	}
	inside := tcpip.FullAddress{NIC: nicID, Addr: tcpip.Address(net.IPv4(10, 0, 0, 1).To4())}
	inside.Port = 7
	listener, err := gonet.ListenTCP(peer.tun.stack, inside, ipv4.ProtocolNumber)
	if err != nil {
		t.Fatal(err)
	}
	go func() {
		for {
			conn, err := listener.Accept()
			if err != nil {
				return
			}
			go func() {
				io.Copy(conn, conn)
				conn.Close()
			}()
		}
	}()
	inside.Port = 53
	packets, err := gonet.DialUDP(peer.tun.stack, &inside, nil, ipv4.ProtocolNumber)
	if err != nil {
		t.Fatal(err)
	}
	go func() {
		b := make([]byte, 65536)
		for {
			n, from, err := packets.ReadFrom(b)
			if err != nil {
				return
			}
			packets.WriteTo(b[:n], from)
		}
	}()
	return &wireguardPeer{Client: peer, port: port, publicKey: public}
}

func lookupPeer(host string) ([]net.IP, error) {
	if host == "peer.test" {
		return []net.IP{net.IPv4(10, 0, 0, 1)}, nil
	}
	return nil, errors.New("no such name")
}

// The client reaches the peer's stack through the tunnel: TCP and UDP (by name), with a
// pre-shared key, and with reserved bytes both sides write and clear.
func TestClientCarriesThroughPeer(t *testing.T) {
	cases := []struct {
		name      string
		preShared bool
		reserved  []int
	}{
		{"keys only", false, nil},
		{"pre-shared key and reserved bytes", true, []int{1, 2, 3}},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			private, public := keyPair(t)
			var preShared string
			if c.preShared {
				preShared, _ = keyPair(t)
			}
			peer := startWireguardPeer(t, public, preShared, c.reserved)
			client, err := New(Config{Server: "127.0.0.1", Port: peer.port, PrivateKey: private,
				PeerKey: peer.publicKey, PreSharedKey: preShared, LocalAddress: []string{"10.0.0.2"},
				Reserved: c.reserved, Lookup: lookupPeer})
			if err != nil {
				t.Fatal(err)
			}
			defer client.Close()
			ctx, cancel := context.WithTimeout(context.Background(), 30*time.Second)
			defer cancel()
			stream, err := client.DialContext(ctx, "tcp", "10.0.0.1:7")
			if err != nil {
				t.Fatal(err)
			}
			testpeer.TCPRoundTrip(t, stream)
			flow, err := client.DialContext(ctx, "udp", "peer.test:53")
			if err != nil {
				t.Fatal(err)
			}
			testpeer.UDPRoundTrips(t, flow, 1, 1200)
			if err := client.LastFailure(); err != nil {
				t.Errorf("last failure %v after a connection", err)
			}
		})
	}
}

// A peer that does not know the client's key never answers: the failure says so.
func TestClientWithoutHandshake(t *testing.T) {
	private, _ := keyPair(t)
	_, stranger := keyPair(t)
	peer := startWireguardPeer(t, stranger, "", nil)
	client, err := New(Config{Server: "127.0.0.1", Port: peer.port, PrivateKey: private,
		PeerKey: peer.publicKey, LocalAddress: []string{"10.0.0.2"}})
	if err != nil {
		t.Fatal(err)
	}
	defer client.Close()
	ctx, cancel := context.WithTimeout(context.Background(), 3*time.Second)
	defer cancel()
	if _, err := client.DialContext(ctx, "tcp", "10.0.0.1:7"); err == nil {
		t.Fatal("a connection without a handshake")
	}
	if err := client.LastFailure(); !errors.Is(err, failure.ErrNoHandshake) {
		t.Errorf("last failure %v", err)
	}
}

func TestConfigRefused(t *testing.T) {
	private, public := keyPair(t)
	good := Config{Server: "127.0.0.1", Port: 9, PrivateKey: private, PeerKey: public, LocalAddress: []string{"10.0.0.2"}}
	cases := []struct {
		name   string
		change func(*Config)
		reason string
	}{
		{"private key", func(c *Config) { c.PrivateKey = "short" }, "private_key is not a WireGuard key"},
		{"peer key", func(c *Config) { c.PeerKey = base64.StdEncoding.EncodeToString(make([]byte, 31)) }, "peer_public_key is not a WireGuard key"},
		{"pre-shared key", func(c *Config) { c.PreSharedKey = "!" }, "pre_shared_key is not a WireGuard key"},
		{"no address", func(c *Config) { c.LocalAddress = nil }, "no local_address"},
		{"bad address", func(c *Config) { c.LocalAddress = []string{"10.0.0.300"} }, `local_address "10.0.0.300/32"`},
	}
	for _, c := range cases {
		config := good
		c.change(&config)
		client, err := New(config)
		if err == nil {
			client.Close()
			t.Errorf("%s: taken", c.name)
		} else if !strings.HasPrefix(err.Error(), c.reason) {
			t.Errorf("%s: %v", c.name, err)
		}
	}
	client, err := New(good)
	if err != nil {
		t.Fatal(err)
	}
	defer client.Close()
	for _, target := range []string{"10.0.0.1", "10.0.0.1:99999"} {
		if _, err := client.DialContext(context.Background(), "tcp", target); err == nil {
			t.Errorf("%s was dialled", target)
		}
	}
	if _, err := client.DialContext(context.Background(), "sctp", "10.0.0.1:7"); err == nil {
		t.Error("sctp was dialled")
	}
}

// Packets the stack hands over while the device closes are dropped; none goes into the closed
// queue (that would panic; under the race detector the two race).
func TestPacketsWhileTheDeviceCloses(t *testing.T) {
	for round := 0; round < 100; round++ {
		device := &netTun{endpoint: channel.New(64, 1500, ""), events: make(chan tun.Event, 1),
			incoming: make(chan *bufferv2.View, 8), mtu: 1500, stack: stack.New(stack.Options{})}
		device.endpoint.AddNotify(device)
		sent := make(chan struct{})
		go func() {
			defer close(sent)
			for i := 0; i < 200; i++ {
				var packets stack.PacketBufferList
				packets.PushBack(stack.NewPacketBuffer(stack.PacketBufferOptions{
					Payload: bufferv2.MakeWithData([]byte{0x45, 0, 0, 20})}))
				device.endpoint.WritePackets(packets)
				packets.DecRef()
			}
		}()
		go func() {
			buffer := make([]byte, 1500)
			for {
				if _, err := device.Read(buffer, 0); err != nil {
					return
				}
			}
		}()
		device.Close()
		<-sent
		device.stack.Close()
	}
}
