package vision

import (
	"bytes"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"io"
	"math/big"
	"net"
	"testing"
	"time"
)

func selfSigned(t *testing.T) tls.Certificate {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		t.Fatal(err)
	}
	template := &x509.Certificate{SerialNumber: big.NewInt(1), Subject: pkix.Name{CommonName: "test"},
		NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(time.Hour), DNSNames: []string{"test"}}
	der, err := x509.CreateCertificate(rand.Reader, template, template, &key.PublicKey, key)
	if err != nil {
		t.Fatal(err)
	}
	return tls.Certificate{Certificate: [][]byte{der}, PrivateKey: key}
}

// pair answers the two ends of one stream framed by Vision over an outer TLS on loopback TCP.
func pair(t *testing.T) (client, server *Conn) {
	certificate := selfSigned(t)
	listener, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer listener.Close()
	id := [16]byte{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}
	accepted := make(chan *Conn, 1)
	go func() {
		raw, err := listener.Accept()
		if err != nil {
			accepted <- nil
			return
		}
		records := NewRecordConn(raw)
		secure := tls.Server(records, &tls.Config{Certificates: []tls.Certificate{certificate}})
		// The server reads the client's request (here three bytes) ahead of the frames.
		accepted <- NewConn(secure, records, id, nil, func(r io.Reader) error {
			_, err := io.ReadFull(r, make([]byte, 3))
			return err
		})
	}()
	raw, err := net.Dial("tcp", listener.Addr().String())
	if err != nil {
		t.Fatal(err)
	}
	records := NewRecordConn(raw)
	secure := tls.Client(records, &tls.Config{InsecureSkipVerify: true})
	client = NewConn(secure, records, id, []byte("REQ"), nil)
	server = <-accepted
	if server == nil {
		t.Fatal("no connection")
	}
	t.Cleanup(func() { client.Close(); server.Close() })
	return client, server
}

// An inner TLS 1.3 connection through the framed stream: both directions go direct once they
// send application data, and every byte arrives.
func TestInnerTls13GoesDirectBothWays(t *testing.T) {
	client, server := pair(t)
	certificate := selfSigned(t)
	done := make(chan error, 1)
	go func() {
		inner := tls.Server(server, &tls.Config{Certificates: []tls.Certificate{certificate}, MinVersion: tls.VersionTLS13})
		request := make([]byte, 100000)
		if _, err := io.ReadFull(inner, request); err != nil {
			done <- err
			return
		}
		_, err := inner.Write(bytes.Repeat(request, 2))
		done <- err
	}()
	inner := tls.Client(client, &tls.Config{InsecureSkipVerify: true, MinVersion: tls.VersionTLS13})
	request := make([]byte, 100000)
	rand.Read(request)
	if _, err := inner.Write(request); err != nil {
		t.Fatal(err)
	}
	answer := make([]byte, 200000)
	if _, err := io.ReadFull(inner, answer); err != nil {
		t.Fatal(err)
	}
	if err := <-done; err != nil {
		t.Fatal(err)
	}
	if !bytes.Equal(answer, bytes.Repeat(request, 2)) {
		t.Fatal("the answer differs")
	}
	for name, c := range map[string]*Conn{"client": client, "server": server} {
		if !c.wDirect || !c.rDirect {
			t.Errorf("%s: writes direct %v, reads direct %v", name, c.wDirect, c.rDirect)
		}
	}
}

// A stream that is not TLS ends padding after the first packets and goes on through the outer
// TLS; small and large writes (more than one frame) keep their bytes.
func TestPlainStreamEndsPadding(t *testing.T) {
	client, server := pair(t)
	sizes := []int{0, 1, 5, 17, 900, 8171, 8172, 20000, 3, 3, 3, 3, 70000}
	go func() {
		for _, n := range sizes {
			client.Write(bytes.Repeat([]byte{byte(n)}, n))
		}
		client.CloseWrite()
	}()
	var want []byte
	for _, n := range sizes {
		want = append(want, bytes.Repeat([]byte{byte(n)}, n)...)
	}
	got, err := io.ReadAll(server)
	if err != nil {
		t.Fatal(err)
	}
	if !bytes.Equal(got, want) {
		t.Fatalf("got %d bytes, want %d", len(got), len(want))
	}
	if client.padding || client.wDirect || server.unpadding || server.rDirect {
		t.Errorf("padding %v, direct %v; unpadding %v, direct %v", client.padding, client.wDirect, server.unpadding, server.rDirect)
	}
}

// A peer that does not pad (its stream does not open with the user's id) is read as it comes.
func TestUnpaddedPeerIsReadAsItComes(t *testing.T) {
	client, server := pair(t)
	go func() {
		client.secure.Write([]byte("REQplain bytes"))
		client.secure.(*tls.Conn).CloseWrite()
	}()
	got, err := io.ReadAll(server)
	if err != nil || string(got) != "plain bytes" {
		t.Fatalf("got %q, %v", got, err)
	}
}

// scripted is a connection whose reads come from a fixed text and whose writes go nowhere.
type scripted struct {
	net.Conn
	in *bytes.Reader
}

func (s scripted) Read(p []byte) (int, error)  { return s.in.Read(p) }
func (s scripted) Write(p []byte) (int, error) { return len(p), nil }
func (s scripted) Close() error                { return nil }

// The frames a peer sends are outside input: any bytes end in data or an error, never a panic.
func FuzzRead(f *testing.F) {
	id := [16]byte{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}
	f.Add(append(id[:], 0, 0, 3, 0, 2, 'a', 'b', 'c', 0, 0, 1, 0, 0, 0, 0, 'x', 'y'))
	f.Add(append(id[:], 2, 0, 1, 0, 0, 'z', 0x17, 3, 3, 0, 1, 9))
	f.Add([]byte("not padded"))
	f.Fuzz(func(t *testing.T, data []byte) {
		source := scripted{in: bytes.NewReader(data)}
		c := NewConn(source, NewRecordConn(source), id, nil, nil)
		buffer := make([]byte, 64)
		for i := 0; i < 1000; i++ {
			if _, err := c.Read(buffer); err != nil {
				return
			}
		}
	})
}
