package vless

import (
	"bytes"
	"context"
	"crypto/tls"
	"crypto/x509"
	"encoding/binary"
	"errors"
	"fmt"
	"io"
	"net"
	"strconv"
	"testing"
	"time"

	"velmorin/testpeer"
	"velmorin/vision"
)

// vlessPeer is a VLESS server in this process behind TLS: it reads and checks each request's
// header (the user, the flow Vision for streams and none for packets), notes the target, and
// echoes: streams in Vision's framing, packets as length-prefixed datagrams.
type vlessPeer struct {
	address string
	roots   *x509.CertPool
	targets chan string
}

func startVLESSPeer(t *testing.T, id [16]byte) *vlessPeer {
	t.Helper()
	certificate, roots := testpeer.ValidCertificate(t, "vless.test")
	config := &tls.Config{Certificates: []tls.Certificate{certificate}}
	p := &vlessPeer{roots: roots, targets: make(chan string, 16)}
	p.address = testpeer.Serve(t, func(raw net.Conn) {
		defer raw.Close()
		records := vision.NewRecordConn(raw)
		secure := tls.Server(records, config)
		if err := secure.Handshake(); err != nil {
			return
		}
		// The request's header comes ahead of Vision's first frame.
		network, target, err := readTestRequest(secure, id)
		if err != nil {
			p.targets <- "refused: " + err.Error()
			return
		}
		p.targets <- network + " " + target
		if network == "udp" {
			secure.Write([]byte{0, 0})
			for {
				var size [2]byte
				if _, err := io.ReadFull(secure, size[:]); err != nil {
					return
				}
				packet := make([]byte, binary.BigEndian.Uint16(size[:]))
				if _, err := io.ReadFull(secure, packet); err != nil {
					return
				}
				secure.Write(append(size[:], packet...))
			}
		}
		stream := vision.NewConn(secure, records, id, []byte{0, 0}, nil)
		io.Copy(stream, stream)
	})
	return p
}

// readTestRequest reads a request header for user `id`: the network and the target.
func readTestRequest(r io.Reader, id [16]byte) (string, string, error) {
	head := make([]byte, 18)
	if _, err := io.ReadFull(r, head); err != nil {
		return "", "", err
	}
	if head[0] != 0 || !bytes.Equal(head[1:17], id[:]) {
		return "", "", errors.New("version or user")
	}
	addons := make([]byte, head[17])
	if _, err := io.ReadFull(r, addons); err != nil {
		return "", "", err
	}
	rest := make([]byte, 4)
	if _, err := io.ReadFull(r, rest); err != nil {
		return "", "", err
	}
	network := map[byte]string{1: "tcp", 2: "udp"}[rest[0]]
	flow := ""
	if len(addons) > 2 && addons[0] == 0x0a && int(addons[1]) == len(addons)-2 {
		flow = string(addons[2:])
	}
	if want := map[string]string{"tcp": FlowVision, "udp": ""}[network]; network == "" || flow != want {
		return "", "", fmt.Errorf("command %d with the flow %q", rest[0], flow)
	}
	port := binary.BigEndian.Uint16(rest[1:3])
	var host string
	switch rest[3] {
	case 1, 3:
		ip := make([]byte, map[byte]int{1: 4, 3: 16}[rest[3]])
		if _, err := io.ReadFull(r, ip); err != nil {
			return "", "", err
		}
		host = net.IP(ip).String()
	case 2:
		size := make([]byte, 1)
		io.ReadFull(r, size)
		name := make([]byte, size[0])
		if _, err := io.ReadFull(r, name); err != nil {
			return "", "", err
		}
		host = string(name)
	default:
		return "", "", fmt.Errorf("address type %d", rest[3])
	}
	return network, net.JoinHostPort(host, strconv.Itoa(int(port))), nil
}

func newTestClient(t *testing.T, p *vlessPeer, id [16]byte, roots *x509.CertPool) *Client {
	t.Helper()
	host, port := testpeer.HostPort(t, p.address)
	client, err := New(Config{Server: host, Port: port, ID: id,
		Secure: func(ctx context.Context, conn net.Conn) (net.Conn, error) {
			secure := tls.Client(conn, &tls.Config{ServerName: "vless.test", RootCAs: roots})
			if err := secure.HandshakeContext(ctx); err != nil {
				conn.Close()
				return nil, err
			}
			return secure, nil
		}})
	if err != nil {
		t.Fatal(err)
	}
	return client
}

// Streams go with the flow Vision and packets without it, to targets named by domain, IPv4 and
// IPv6, and both come back.
func TestClientCarriesStreamsAndPackets(t *testing.T) {
	id, err := ParseID("a user")
	if err != nil {
		t.Fatal(err)
	}
	peer := startVLESSPeer(t, id)
	client := newTestClient(t, peer, id, peer.roots)
	ctx, cancel := context.WithTimeout(context.Background(), 30*time.Second)
	defer cancel()
	for _, target := range []string{"echo.test:7", "192.0.2.1:8", "[2001:db8::1]:9"} {
		conn, err := client.DialContext(ctx, "tcp", target)
		if err != nil {
			t.Fatal(err)
		}
		testpeer.TCPRoundTrip(t, conn)
		if got := <-peer.targets; got != "tcp "+target {
			t.Errorf("the server read %q for %s", got, target)
		}
	}
	flow, err := client.DialContext(ctx, "udp", "dns.test:53")
	if err != nil {
		t.Fatal(err)
	}
	testpeer.UDPRoundTrips(t, flow, 1, 1200, 0xffff)
	if got := <-peer.targets; got != "udp dns.test:53" {
		t.Errorf("the server read %q", got)
	}
}

// Another user is refused by the server; a server whose certificate is not trusted fails the
// dial with the certificate's error as its cause; a target that cannot be written is refused
// before anything is sent.
func TestClientFailures(t *testing.T) {
	id, _ := ParseID("b1a8e5d8-6f5e-4a1b-9c3d-2e7f8a9b0c1d")
	other, _ := ParseID("someone else")
	peer := startVLESSPeer(t, id)
	ctx, cancel := context.WithTimeout(context.Background(), 30*time.Second)
	defer cancel()

	conn, err := newTestClient(t, peer, other, peer.roots).DialContext(ctx, "tcp", "echo.test:7")
	if err != nil {
		t.Fatal(err)
	}
	if _, err := conn.Read(make([]byte, 1)); err == nil {
		t.Error("the stream of an unknown user was answered")
	}
	conn.Close()
	if got := <-peer.targets; got != "refused: version or user" {
		t.Errorf("the server read %q", got)
	}

	_, err = newTestClient(t, peer, id, x509.NewCertPool()).DialContext(ctx, "tcp", "echo.test:7")
	var unknown x509.UnknownAuthorityError
	if !errors.As(err, &unknown) {
		t.Errorf("an untrusted server answered %v", err)
	}

	client := newTestClient(t, peer, id, peer.roots)
	for _, target := range []string{"no port", "echo.test:70000", string(bytes.Repeat([]byte{'a'}, 256)) + ":1"} {
		if _, err := client.DialContext(ctx, "tcp", target); err == nil {
			t.Errorf("%.20q was dialled", target)
		}
	}
	if _, err := New(Config{ID: id}); err == nil {
		t.Error("a client without TLS was made")
	}
}

func TestParseID(t *testing.T) {
	uuid := [16]byte{0xb1, 0xa8, 0xe5, 0xd8, 0x6f, 0x5e, 0x4a, 0x1b, 0x9c, 0x3d, 0x2e, 0x7f, 0x8a, 0x9b, 0x0c, 0x1d}
	for _, text := range []string{"b1a8e5d8-6f5e-4a1b-9c3d-2e7f8a9b0c1d", "b1a8e5d86f5e4a1b9c3d2e7f8a9b0c1d"} {
		if id, err := ParseID(text); err != nil || id != uuid {
			t.Errorf("%s: %x %v", text, id, err)
		}
	}
	named, err := ParseID("a name")
	if err != nil || named[6]>>4 != 5 || named[8]>>6 != 2 {
		t.Errorf("a name: %x %v (not a version 5 UUID)", named, err)
	}
	for _, text := range []string{"", "a name that is longer than thirty bytes"} {
		if _, err := ParseID(text); err == nil {
			t.Errorf("%q was taken", text)
		}
	}
}

// The packets' reader reads the server's bytes.
func FuzzPacketRead(f *testing.F) {
	f.Add([]byte{0, 0, 0, 3, 'a', 'b', 'c'})
	f.Add([]byte{0, 2, 9, 9, 0xff, 0xff})
	f.Fuzz(func(t *testing.T, answer []byte) {
		client, server := net.Pipe()
		go func() {
			server.Write(answer)
			server.Close()
		}()
		p := &PacketConn{Conn: client}
		for {
			if _, err := p.Read(make([]byte, 512)); err != nil && err != io.ErrShortBuffer {
				break
			}
		}
		client.Close()
	})
}
