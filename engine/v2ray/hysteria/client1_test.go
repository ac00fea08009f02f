package hysteria

import (
	"context"
	"crypto/tls"
	"encoding/binary"
	"errors"
	"io"
	"net"
	"strconv"
	"testing"
	"time"

	"github.com/lucas-clemente/quic-go"

	"velmorin/testpeer"
)

// startClient1TestPeer is a server of the first generation in this process, on loopback: it
// takes one authentication in the hello, relays TCP to the request's target and echoes every
// UDP datagram of a session it opened as it came (fragments included). With an xplus key every
// packet is obfuscated.
func startClient1TestPeer(t *testing.T, auth string, xplus []byte) *testPeer {
	t.Helper()
	certificate, roots := testpeer.ValidCertificate(t, "hysteria.test")
	socket, err := net.ListenPacket("udp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	var packets net.PacketConn = socket
	if xplus != nil {
		packets = &ObfuscatedConn{PacketConn: socket, SaltSize: XplusSalt, Mask: Xplus(xplus)}
	}
	listener, err := quic.Listen(packets, &tls.Config{Certificates: []tls.Certificate{certificate}, NextProtos: []string{"hysteria"}},
		&quic.Config{EnableDatagrams: true, MaxIdleTimeout: 30 * time.Second})
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() {
		listener.Close()
		socket.Close()
	})
	go func() {
		for {
			conn, err := listener.Accept(context.Background())
			if err != nil {
				return
			}
			go serveClient1TestConn(conn, auth)
		}
	}()
	return &testPeer{address: socket.LocalAddr().String(), roots: roots}
}

func serveClient1TestConn(conn quic.Connection, auth string) {
	control, err := conn.AcceptStream(context.Background())
	if err != nil {
		return
	}
	var hello [19]byte
	if _, err := io.ReadFull(control, hello[:]); err != nil {
		return
	}
	given := make([]byte, binary.BigEndian.Uint16(hello[17:]))
	if _, err := io.ReadFull(control, given); err != nil {
		return
	}
	ok, message := byte(1), ""
	if string(given) != auth {
		ok, message = 0, "wrong authentication"
	}
	answer := binary.BigEndian.AppendUint64([]byte{ok}, 1000)
	answer = binary.BigEndian.AppendUint64(answer, 1000)
	answer = binary.BigEndian.AppendUint16(answer, uint16(len(message)))
	control.Write(append(answer, message...))
	if ok == 0 {
		return
	}
	go func() { // UDP: every datagram back as it came
		for {
			message, err := conn.ReceiveMessage()
			if err != nil {
				return
			}
			conn.SendMessage(message)
		}
	}()
	for {
		stream, err := conn.AcceptStream(context.Background())
		if err != nil {
			return
		}
		go func() {
			defer stream.Close()
			var head [3]byte
			if _, err := io.ReadFull(stream, head[:]); err != nil {
				return
			}
			host := make([]byte, binary.BigEndian.Uint16(head[1:])+2)
			if _, err := io.ReadFull(stream, host); err != nil {
				return
			}
			target := net.JoinHostPort(string(host[:len(host)-2]), strconv.Itoa(int(binary.BigEndian.Uint16(host[len(host)-2:]))))
			respond := func(id uint32) {
				stream.Write(binary.BigEndian.AppendUint16(binary.BigEndian.AppendUint32([]byte{1}, id), 0))
			}
			if head[0] == hy1RequestUDP {
				respond(7)
				io.Copy(io.Discard, stream) // the session lasts while its stream is open
				return
			}
			upstream, err := net.Dial("tcp", target)
			if err != nil {
				stream.Write(binary.BigEndian.AppendUint16(make([]byte, 5), 0))
				return
			}
			defer upstream.Close()
			respond(0)
			go io.Copy(upstream, stream)
			io.Copy(stream, upstream)
		}()
	}
}

func TestClient1CarriesTcpAndUdpAndKeepsTheRefusal(t *testing.T) {
	echo := testpeer.Echo(t)
	for _, xplus := range [][]byte{nil, []byte("obfuscation key")} {
		peer := startClient1TestPeer(t, "login", xplus)
		host, port := testpeer.HostPort(t, peer.address)
		client := NewClient1(Config1{Server: host, Port: port, Auth: []byte("login"), Xplus: xplus,
			UpMbps: 10, DownMbps: 50, TLS: &tls.Config{ServerName: "hysteria.test", RootCAs: peer.roots}})
		defer client.Close()
		testpeer.Carries(t, client.DialContext, echo, 12, 3000)
	}

	peer := startClient1TestPeer(t, "login", nil)
	host, port := testpeer.HostPort(t, peer.address)
	client := NewClient1(Config1{Server: host, Port: port, Auth: []byte("guess"), UpMbps: 10, DownMbps: 50,
		TLS: &tls.Config{ServerName: "hysteria.test", RootCAs: peer.roots}})
	defer client.Close()
	if _, err := client.DialContext(context.Background(), "tcp", echo); !errors.Is(err, ErrAuthRefused) ||
		!errors.Is(client.LastFailure(), ErrAuthRefused) {
		t.Fatalf("got %v (kept: %v)", err, client.LastFailure())
	}
}
