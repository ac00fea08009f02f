// Package testpeer holds what the outbound packages' tests share around their test peers: a
// loopback TCP server, an echo server, a certificate the client is told to trust, and the round
// trips that check a client carries TCP and UDP.
package testpeer

import (
	"bytes"
	"context"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"errors"
	"io"
	"math/big"
	"net"
	"strconv"
	"testing"
	"time"
)

// Serve hands every connection to a fresh TCP port of 127.0.0.1 to handle (which closes it),
// until the test ends; it answers the port's address.
func Serve(t testing.TB, handle func(net.Conn)) string {
	t.Helper()
	listener, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { listener.Close() })
	go func() {
		for {
			conn, err := listener.Accept()
			if err != nil {
				return
			}
			go handle(conn)
		}
	}()
	return listener.Addr().String()
}

// Echo answers every connection with what it sends; it answers its address.
func Echo(t testing.TB) string {
	return Serve(t, func(conn net.Conn) {
		io.Copy(conn, conn)
		conn.Close()
	})
}

// Certificate makes a self-signed certificate for name, valid from `from` to `until`, and the
// roots that trust it.
func Certificate(t testing.TB, name string, from, until time.Time) (tls.Certificate, *x509.CertPool) {
	t.Helper()
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	template := &x509.Certificate{SerialNumber: big.NewInt(1), Subject: pkix.Name{CommonName: name},
		DNSNames: []string{name}, NotBefore: from, NotAfter: until, IsCA: true,
		BasicConstraintsValid: true, KeyUsage: x509.KeyUsageCertSign | x509.KeyUsageDigitalSignature,
		ExtKeyUsage: []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth}}
	der, err := x509.CreateCertificate(rand.Reader, template, template, &key.PublicKey, key)
	if err != nil {
		t.Fatal(err)
	}
	parsed, _ := x509.ParseCertificate(der)
	pool := x509.NewCertPool()
	pool.AddCert(parsed)
	return tls.Certificate{Certificate: [][]byte{der}, PrivateKey: key}, pool
}

// ValidCertificate is a certificate for name valid for the hour around now.
func ValidCertificate(t testing.TB, name string) (tls.Certificate, *x509.CertPool) {
	return Certificate(t, name, time.Now().Add(-time.Hour), time.Now().Add(time.Hour))
}

// TCPRoundTrip writes a text into conn (connected to Echo through a client) and fails the test
// unless it comes back; it closes conn.
func TCPRoundTrip(t testing.TB, conn net.Conn) {
	t.Helper()
	defer conn.Close()
	const text = "over a stream"
	if _, err := conn.Write([]byte(text)); err != nil {
		t.Fatal(err)
	}
	answer := make([]byte, len(text))
	if _, err := io.ReadFull(conn, answer); err != nil || string(answer) != text {
		t.Fatalf("TCP echo %q, %v", answer, err)
	}
}

// UDPRoundTrips sends a packet of each size through flow (one packet per Write and Read) to a
// peer that echoes it, again while no echo came (UDP may lose one), and fails the test unless
// each comes back whole within 20 s. It closes flow.
func UDPRoundTrips(t testing.TB, flow net.Conn, sizes ...int) {
	t.Helper()
	defer flow.Close()
	type result struct {
		packet []byte
		err    error
	}
	received := make(chan result, 16)
	go func() { // the flow may have no deadlines: one reader for the test
		for {
			b := make([]byte, 65536)
			n, err := flow.Read(b)
			received <- result{b[:n], err}
			if err != nil {
				return
			}
		}
	}()
	for _, size := range sizes {
		packet := bytes.Repeat([]byte{byte(size)}, size)
		deadline := time.After(20 * time.Second)
		var last error = errors.New("no answer")
	waiting:
		for {
			if _, err := flow.Write(packet); err != nil {
				t.Fatal(err)
			}
			resend := time.After(time.Second)
			for {
				select {
				case r := <-received:
					if r.err != nil {
						t.Fatalf("no echo of %d bytes: %v", size, r.err)
					}
					if bytes.Equal(r.packet, packet) {
						break waiting
					}
					last = errors.New("another packet came back")
				case <-resend:
					continue waiting
				case <-deadline:
					t.Fatalf("no echo of %d bytes: %v", size, last)
				}
			}
		}
	}
}

// HostPort splits a test peer's address into its host and port number.
func HostPort(t testing.TB, address string) (string, int) {
	t.Helper()
	host, port, err := net.SplitHostPort(address)
	if err != nil {
		t.Fatal(err)
	}
	number, err := strconv.Atoi(port)
	if err != nil {
		t.Fatal(err)
	}
	return host, number
}

// Carries checks that dial (a client's DialContext) carries TCP to echo (an Echo server) and UDP
// to a test peer that echoes every packet (to any target), with a packet of each size.
func Carries(t testing.TB, dial func(ctx context.Context, network, address string) (net.Conn, error), echo string, sizes ...int) {
	t.Helper()
	ctx, cancel := context.WithTimeout(context.Background(), 30*time.Second)
	defer cancel()
	stream, err := dial(ctx, "tcp", echo)
	if err != nil {
		t.Fatal(err)
	}
	TCPRoundTrip(t, stream)
	flow, err := dial(ctx, "udp", "dns.test:53")
	if err != nil {
		t.Fatal(err)
	}
	UDPRoundTrips(t, flow, sizes...)
}
