package ss2022

import (
	"bytes"
	"context"
	"encoding/binary"
	"errors"
	"io"
	"net"
	"syscall"
	"testing"
	"time"

	"velmorin/testpeer"
)

// startClientTestPeer is a server of one cipher in this process, on loopback: it opens a
// request's header chunks, hands the target it names to `requested` and answers with a payload.
func startClientTestPeer(t *testing.T, c *Cipher, requested chan<- []byte, payload []byte) (string, int) {
	t.Helper()
	address := testpeer.Serve(t, func(conn net.Conn) {
		defer conn.Close()
		salt := make([]byte, c.keyLength)
		if _, err := io.ReadFull(conn, salt); err != nil {
			return
		}
		reader := newChunkCipher(c.newAEAD(ss2022DeriveKey(ss2022SessionContext, c.userKey(), salt)))
		fixed := make([]byte, 1+8+2+tagSize)
		if _, err := io.ReadFull(conn, fixed); err != nil {
			return
		}
		header, err := reader.open(fixed)
		if err != nil || header[0] != 0 {
			requested <- nil
			return
		}
		variable := make([]byte, int(binary.BigEndian.Uint16(header[9:]))+tagSize)
		if _, err := io.ReadFull(conn, variable); err != nil {
			return
		}
		opened, err := reader.open(variable)
		if err != nil {
			requested <- nil
			return
		}
		requested <- opened
		conn.Write(streamAnswer(c, salt, time.Now().Unix(), payload))
	})
	return testpeer.HostPort(t, address)
}

func TestClientSendsItsTargetAndReadsTheAnswer(t *testing.T) {
	method, password := "2022-blake3-aes-128-gcm", key(16)
	c, _ := New(method, password)
	requested := make(chan []byte, 1)
	host, port := startClientTestPeer(t, c, requested, []byte("answer"))
	client, err := NewClient(Config{Server: host, Port: port, Method: method, Password: password})
	if err != nil {
		t.Fatal(err)
	}
	targets := []struct {
		address string
		socks   []byte
	}{
		{"example.test:443", append(append([]byte{3, 12}, "example.test"...), 1, 0xbb)},
		{"127.0.0.1:80", []byte{1, 127, 0, 0, 1, 0, 80}},
		{"[::1]:53", append(append([]byte{4}, net.ParseIP("::1")...), 0, 53)},
	}
	for _, target := range targets {
		conn, err := client.DialContext(context.Background(), "tcp", target.address)
		if err != nil {
			t.Fatal(err)
		}
		conn.Write([]byte("request"))
		answer := make([]byte, len("answer"))
		if _, err := io.ReadFull(conn, answer); err != nil || string(answer) != "answer" {
			t.Fatalf("%s: %q, %v", target.address, answer, err)
		}
		conn.Close()
		if header := <-requested; !bytes.HasPrefix(header, target.socks) {
			t.Errorf("%s: the request's header % x", target.address, header)
		}
	}
	if client.LastFailure() != nil {
		t.Errorf("a failure after the server answered: %v", client.LastFailure())
	}
}

func TestClientKeepsWhyItCouldNotConnect(t *testing.T) {
	closed, _ := net.Listen("tcp", "127.0.0.1:0")
	port := closed.Addr().(*net.TCPAddr).Port
	closed.Close()
	client, err := NewClient(Config{Server: "127.0.0.1", Port: port, Method: "2022-blake3-aes-256-gcm", Password: key(32)})
	if err != nil {
		t.Fatal(err)
	}
	if _, err := client.DialContext(context.Background(), "tcp", "example.test:80"); !errors.Is(err, syscall.ECONNREFUSED) ||
		!errors.Is(client.LastFailure(), syscall.ECONNREFUSED) {
		t.Fatalf("got %v (kept: %v)", err, client.LastFailure())
	}
	if _, err := NewClient(Config{Method: "2022-blake3-aes-256-gcm", Password: key(16)}); err == nil {
		t.Error("a key of the wrong length was taken")
	}
}
