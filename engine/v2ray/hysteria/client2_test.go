package hysteria

import (
	"context"
	"crypto/tls"
	"crypto/x509"
	"encoding/binary"
	"errors"
	"io"
	"net"
	"net/http"
	"testing"
	"time"

	"github.com/lucas-clemente/quic-go"
	"github.com/lucas-clemente/quic-go/http3"

	"velmorin/testpeer"
)

// testPeer is a server of either generation in this process, on loopback, with a certificate
// for hysteria.test that roots trusts.
type testPeer struct {
	address string
	roots   *x509.CertPool
}

// startClient2TestPeer is a server of the second generation: it takes one password (HTTP/3
// answer 233), relays TCP to the request's target once the connection logged in, and echoes
// every UDP packet back, in fragments when large. With a salamander key every packet is
// obfuscated.
func startClient2TestPeer(t *testing.T, password string, salamander []byte) *testPeer {
	t.Helper()
	certificate, roots := testpeer.ValidCertificate(t, "hysteria.test")
	socket, err := net.ListenPacket("udp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	var packets net.PacketConn = socket
	if salamander != nil {
		packets = &ObfuscatedConn{PacketConn: socket, SaltSize: SalamanderSalt, Mask: Salamander(salamander)}
	}
	listener, err := quic.ListenEarly(packets,
		&tls.Config{Certificates: []tls.Certificate{certificate}, NextProtos: []string{"h3"}},
		&quic.Config{EnableDatagrams: true, MaxIdleTimeout: 30 * time.Second})
	if err != nil {
		t.Fatal(err)
	}
	loggedIn := make(chan quic.Connection, 16)
	peer := &testPeer{address: socket.LocalAddr().String(), roots: roots}
	authenticated := map[quic.Connection]bool{}
	authentication := make(chan func(), 1)
	authentication <- func() {}
	withAuthenticated := func(do func()) { f := <-authentication; do(); authentication <- f }
	server := &http3.Server{
		Handler: http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
			if r.Method != http.MethodPost || r.URL.Path != "/auth" || r.Header.Get("Hysteria-Auth") != password {
				http.NotFound(w, r)
				return
			}
			conn := w.(http3.Hijacker).StreamCreator().(quic.Connection)
			withAuthenticated(func() { authenticated[conn] = true })
			loggedIn <- conn
			w.WriteHeader(hy2StatusOK)
		}),
		StreamHijacker: func(frame http3.FrameType, conn quic.Connection, stream quic.Stream, err error) (bool, error) {
			if err != nil || frame != 0x401 {
				return false, nil
			}
			known := false
			withAuthenticated(func() { known = authenticated[conn] })
			go serveClient2TestStream(stream, known)
			return true, nil
		},
	}
	go func() {
		for conn := range loggedIn {
			go serveClient2TestDatagrams(conn)
		}
	}()
	go server.ServeListener(listener)
	t.Cleanup(func() {
		server.Close()
		listener.Close()
		socket.Close()
	})
	return peer
}

func serveClient2TestStream(stream quic.Stream, authenticated bool) {
	defer stream.Close()
	target, err := ReadVarintField(stream)
	if err == nil {
		_, err = ReadVarintField(stream) // padding
	}
	if err != nil || !authenticated {
		stream.CancelRead(0)
		return
	}
	upstream, err := net.Dial("tcp", string(target))
	status, message := byte(0), ""
	if err != nil {
		status, message = 1, err.Error()
	}
	answer := AppendVarint([]byte{status}, uint64(len(message)))
	answer = AppendVarint(append(answer, message...), 0)
	stream.Write(answer)
	if err != nil {
		return
	}
	defer upstream.Close()
	go io.Copy(upstream, stream)
	io.Copy(stream, upstream)
}

func serveClient2TestDatagrams(conn quic.Connection) {
	var joined Reassembly
	for {
		message, err := conn.ReceiveMessage()
		if err != nil {
			return
		}
		datagram, ok := ParseDatagram2(message)
		if !ok {
			continue
		}
		whole := joined.Add(datagram)
		if whole == nil {
			continue
		}
		header := append([]byte(nil), message[:len(message)-len(datagram.Payload)]...)
		pieces, _ := Fragments(whole, len(header), maxDatagramSize)
		for i, piece := range pieces {
			answer := append(append([]byte(nil), header...), piece...)
			binary.BigEndian.PutUint16(answer[4:], datagram.Packet)
			answer[6], answer[7] = byte(i), byte(len(pieces))
			conn.SendMessage(answer)
		}
	}
}

func TestClient2CarriesTcpAndUdpPlainAndObfuscated(t *testing.T) {
	echo := testpeer.Echo(t)
	for _, salamander := range [][]byte{nil, []byte("obfuscation key")} {
		peer := startClient2TestPeer(t, "secret", salamander)
		host, port := testpeer.HostPort(t, peer.address)
		var said []string
		client := NewClient2(Config2{Server: host, Port: port, Password: "secret", Salamander: salamander,
			TLS: &tls.Config{ServerName: "hysteria.test", RootCAs: peer.roots},
			Log: func(text string) { said = append(said, text) }})
		defer client.Close()
		testpeer.Carries(t, client.DialContext, echo, 12, 3000) // 3000 bytes go in fragments both ways
		if client.LastFailure() != nil || len(said) == 0 {
			t.Errorf("failure %v, log %q", client.LastFailure(), said)
		}
	}
}

func TestClient2KeepsWhyItCouldNotConnect(t *testing.T) {
	peer := startClient2TestPeer(t, "secret", []byte("obfuscation key"))
	host, port := testpeer.HostPort(t, peer.address)
	var timeout interface{ Timeout() bool }
	cases := []struct {
		name       string
		password   string
		salamander []byte
		is         func(error) bool
	}{
		{"wrong password", "guess", []byte("obfuscation key"), func(err error) bool { return errors.Is(err, ErrPasswordRefused) }},
		{"wrong obfuscation key", "secret", []byte("another key"), func(err error) bool { return errors.As(err, &timeout) && timeout.Timeout() }},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			client := NewClient2(Config2{Server: host, Port: port, Password: c.password, Salamander: c.salamander,
				TLS: &tls.Config{ServerName: "hysteria.test", RootCAs: peer.roots}})
			defer client.Close()
			_, err := client.DialContext(context.Background(), "tcp", "127.0.0.1:9")
			if !c.is(err) || !c.is(client.LastFailure()) {
				t.Fatalf("got %v (kept: %v)", err, client.LastFailure())
			}
		})
	}
	client := NewClient2(Config2{Server: host, Port: port})
	client.Close()
	if _, err := client.DialContext(context.Background(), "tcp", "127.0.0.1:9"); !errors.Is(err, ErrClosed) {
		t.Fatalf("after Close: %v", err)
	}
}
