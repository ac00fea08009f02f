package tuic

import (
	"bytes"
	"context"
	"crypto/subtle"
	"crypto/tls"
	"crypto/x509"
	"errors"
	"io"
	"net"
	"testing"
	"time"

	quic "github.com/lucas-clemente/quic-go"

	"velmorin/testpeer"
)

// clientTestPeer is a TUIC server in this process, on loopback: it takes one UUID and password,
// relays TCP to the Connect command's target once the login came, and echoes every UDP packet
// back from its target in the mode it came in.
type clientTestPeer struct {
	address string
	roots   *x509.CertPool
}

func startClientTestPeer(t *testing.T, uuid [16]byte, password string) *clientTestPeer {
	t.Helper()
	certificate, roots := testpeer.ValidCertificate(t, "tuic.test")
	listener, err := quic.ListenAddr("127.0.0.1:0",
		&tls.Config{Certificates: []tls.Certificate{certificate}, NextProtos: []string{"h3"}},
		&quic.Config{EnableDatagrams: true, MaxIdleTimeout: 30 * time.Second})
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { listener.Close() })
	go func() {
		for {
			conn, err := listener.Accept(context.Background())
			if err != nil {
				return
			}
			go serveClientTestConn(conn, uuid, password)
		}
	}()
	return &clientTestPeer{address: listener.Addr().String(), roots: roots}
}

func serveClientTestConn(conn quic.Connection, uuid [16]byte, password string) {
	authenticated := make(chan struct{})
	loggedIn := func() bool {
		select {
		case <-authenticated:
			return true
		case <-conn.Context().Done():
			return false
		}
	}
	echo := func(f Fragment, overStreams bool) {
		if !loggedIn() {
			return
		}
		for _, command := range Packets(f.Assoc, f.ID, f.Source, f.Payload, 1100) {
			if !overStreams {
				conn.SendMessage(command)
				continue
			}
			if stream, err := conn.OpenUniStream(); err == nil {
				stream.Write(command)
				stream.Close()
			}
		}
	}
	var joined Reassembler
	go func() { // UDP in datagrams ("native")
		for {
			message, err := conn.ReceiveMessage()
			if err != nil {
				return
			}
			r := bytes.NewReader(message)
			if command, err := ReadHead(r); err == nil && command == CommandPacket {
				if f, err := ReadPacket(r); err == nil {
					if payload, source, whole := joined.Add(f); whole {
						go echo(Fragment{Assoc: f.Assoc, ID: f.ID, Source: source, Payload: payload}, false)
					}
				}
			}
		}
	}()
	go func() { // the login, and UDP on streams ("quic")
		for {
			stream, err := conn.AcceptUniStream(context.Background())
			if err != nil {
				return
			}
			go func() {
				command, err := ReadHead(stream)
				if err != nil {
					return
				}
				switch command {
				case CommandAuthenticate:
					var login [16 + 32]byte
					if _, err := io.ReadFull(stream, login[:]); err != nil {
						return
					}
					state := conn.ConnectionState().TLS
					token, _ := state.ExportKeyingMaterial(string(uuid[:]), []byte(password), 32)
					if subtle.ConstantTimeCompare(login[:16], uuid[:]) != 1 || subtle.ConstantTimeCompare(login[16:], token) != 1 {
						conn.CloseWithError(1, "authentication failed")
						return
					}
					close(authenticated)
				case CommandPacket:
					if f, err := ReadPacket(stream); err == nil && f.Total == 1 {
						echo(f, true)
					}
				}
			}()
		}
	}()
	for { // TCP
		stream, err := conn.AcceptStream(context.Background())
		if err != nil {
			return
		}
		go func() {
			defer stream.Close()
			command, err := ReadHead(stream)
			if err != nil || command != CommandConnect || !loggedIn() {
				stream.CancelRead(0)
				return
			}
			target, _, err := ReadAddress(stream)
			if err != nil {
				return
			}
			upstream, err := net.Dial("tcp", target.String())
			if err != nil {
				stream.CancelRead(0)
				return
			}
			defer upstream.Close()
			go io.Copy(upstream, stream)
			io.Copy(stream, upstream)
		}()
	}
}

func TestClientCarriesTcpAndUdpInBothModes(t *testing.T) {
	uuid, err := ParseUUID("6b1f3e8a-0c2d-4e5f-9a7b-1c2d3e4f5a6b")
	if err != nil {
		t.Fatal(err)
	}
	peer := startClientTestPeer(t, uuid, "secret")
	echo := testpeer.Echo(t)
	host, port := testpeer.HostPort(t, peer.address)
	for _, quicMode := range []bool{false, true} {
		client := New(Config{Server: host, Port: port, UUID: uuid, Password: "secret", QUICMode: quicMode,
			TLS: &tls.Config{ServerName: "tuic.test", RootCAs: peer.roots}})
		defer client.Close()
		if quicMode {
			testpeer.Carries(t, client.DialContext, echo, 12) // the test peer takes whole packets on streams only
		} else {
			testpeer.Carries(t, client.DialContext, echo, 12, 3000) // over the datagram limit: in fragments
		}
		if err := client.LastFailure(); err != nil {
			t.Errorf("a failure after the server served: %v", err)
		}
	}
}

// A wrong password or UUID: the server closes the connection, and the client keeps its words.
func TestClientKeepsTheServersRefusal(t *testing.T) {
	uuid, _ := ParseUUID("6b1f3e8a0c2d4e5f9a7b1c2d3e4f5a6b")
	other, _ := ParseUUID("00000000-0000-0000-0000-000000000001")
	peer := startClientTestPeer(t, uuid, "secret")
	echo := testpeer.Echo(t)
	host, port := testpeer.HostPort(t, peer.address)
	for _, c := range []struct {
		name     string
		uuid     [16]byte
		password string
	}{{"wrong password", uuid, "guess"}, {"wrong uuid", other, "secret"}} {
		t.Run(c.name, func(t *testing.T) {
			failed := make(chan struct{}, 8)
			client := New(Config{Server: host, Port: port, UUID: c.uuid, Password: c.password,
				TLS:    &tls.Config{ServerName: "tuic.test", RootCAs: peer.roots},
				Failed: func(error) { failed <- struct{}{} }})
			defer client.Close()
			ctx, cancel := context.WithTimeout(context.Background(), 30*time.Second)
			defer cancel()
			conn, err := client.DialContext(ctx, "tcp", echo)
			if err == nil {
				conn.Write([]byte("x"))
				if _, err := conn.Read(make([]byte, 1)); err == nil {
					t.Fatal("carried through a refused login")
				}
				conn.Close()
			}
			select {
			case <-failed:
			case <-ctx.Done():
				t.Fatal("the refusal was not told")
			}
			var refused *quic.ApplicationError
			if why := client.LastFailure(); !errors.As(why, &refused) || !refused.Remote ||
				refused.ErrorMessage != "authentication failed" {
				t.Fatalf("the kept reason: %v", why)
			}
		})
	}
}

func TestNewDefaultsAndParseUUID(t *testing.T) {
	client := New(Config{Server: "tuic.test"})
	if client.tls.ServerName != "tuic.test" || len(client.tls.NextProtos) != 1 || client.tls.NextProtos[0] != "h3" ||
		client.tls.MinVersion != tls.VersionTLS13 || client.heartbeat != 10*time.Second {
		t.Errorf("defaults: %+v", client)
	}
	for _, text := range []string{"", "6b1f3e8a", "6b1f3e8a-0c2d-4e5f-9a7b-1c2d3e4f5a6z"} {
		if _, err := ParseUUID(text); err == nil {
			t.Errorf("%q taken", text)
		}
	}
}
