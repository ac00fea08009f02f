package failure

import (
	"context"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"errors"
	"fmt"
	"math/big"
	"net"
	"testing"
	"time"

	"github.com/lucas-clemente/quic-go"
)

// serve answers each connection of a fresh loopback listener with `handle`.
func serve(t *testing.T, handle func(net.Conn)) string {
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
			go func() { handle(conn); conn.Close() }()
		}
	}()
	return listener.Addr().String()
}

// certificate makes a self-signed certificate for `name`, valid from `from` to `until`.
func certificate(t *testing.T, name string, from, until time.Time) (tls.Certificate, *x509.CertPool) {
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

// handshake makes a TLS handshake for `name` with the roots `pool` against `address`; the error
// comes wrapped as an outbound wraps it.
func handshake(address, name string, pool *x509.CertPool) error {
	conn, err := net.DialTimeout("tcp", address, 2*time.Second)
	if err != nil {
		return fmt.Errorf("outbound/trojan[x]: dial: %w", err)
	}
	defer conn.Close()
	conn.SetDeadline(time.Now().Add(2 * time.Second))
	if err := tls.Client(conn, &tls.Config{ServerName: name, RootCAs: pool}).Handshake(); err != nil {
		return fmt.Errorf("outbound/trojan[x]: tls: %w", err)
	}
	return nil
}

func TestReasonOfRealTCPAndTLSFailures(t *testing.T) {
	now := time.Now()
	good, pool := certificate(t, "proxy.test", now.Add(-time.Hour), now.Add(time.Hour))
	old, oldPool := certificate(t, "proxy.test", now.Add(-2*time.Hour), now.Add(-time.Hour))
	tlsServer := func(cert tls.Certificate) string {
		return serve(t, func(c net.Conn) {
			tls.Server(c, &tls.Config{Certificates: []tls.Certificate{cert}}).Handshake()
		})
	}
	withGood, withOld := tlsServer(good), tlsServer(old)
	plain := serve(t, func(c net.Conn) { c.Write([]byte("HTTP/1.1 400 Bad Request\r\n\r\n")) })
	closing := serve(t, func(net.Conn) {})
	silent := serve(t, func(c net.Conn) { time.Sleep(3 * time.Second) })
	listener, _ := net.Listen("tcp", "127.0.0.1:0")
	closed := listener.Addr().String()
	listener.Close()

	cases := []struct {
		cause   string
		address string
		name    string
		pool    *x509.CertPool
		want    string
	}{
		{"trusted and named", withGood, "proxy.test", pool, ""},
		{"another name", withGood, "other.test", pool, WrongName("other.test")},
		{"an authority nobody trusts", withGood, "proxy.test", x509.NewCertPool(), UntrustedCA},
		{"expired", withOld, "proxy.test", oldPool, Expired},
		{"a plain server", plain, "proxy.test", pool, NotTLS},
		{"closed at once", closing, "proxy.test", pool, ClosedInHandshake},
		{"silent", silent, "proxy.test", pool, NoAnswer},
		{"nothing listening", closed, "proxy.test", pool, NoAnswer},
	}
	for _, c := range cases {
		if got := Reason(handshake(c.address, c.name, c.pool), c.name); got != c.want {
			t.Errorf("%s: %q, want %q", c.cause, got, c.want)
		}
	}
}

func TestReasonOfMarkedAndQUICFailures(t *testing.T) {
	wrap := func(err error) error { return fmt.Errorf("outbound[x]: %w", err) }
	cases := []struct {
		kind, cause string
		err         error
		want        string
	}{
		{"ssh", "login", wrap(fmt.Errorf("%w: ssh: unable to authenticate", ErrLoginRefused)), LoginRefused},
		{"ssh", "host key", wrap(fmt.Errorf("ssh: handshake failed: %w", ErrHostKey)), HostKeyMismatch},
		{"wireguard", "no handshake", wrap(ErrNoHandshake), NoHandshake},
		{"wireguard", "deadline", wrap(context.DeadlineExceeded), NoAnswer},
		{"quic", "idle", wrap(&quic.IdleTimeoutError{}), NoAnswer},
		{"quic", "handshake time-out", wrap(&quic.HandshakeTimeoutError{}), NoAnswer},
		{"quic", "unknown authority", wrap(&quic.TransportError{ErrorCode: 0x100 + 42,
			ErrorMessage: "x509: certificate signed by unknown authority"}), UntrustedCA},
		{"quic", "wrong name", wrap(&quic.TransportError{ErrorCode: 0x100 + 42,
			ErrorMessage: "x509: certificate is valid for a.test, not b.test"}), WrongName("b.test")},
		{"quic", "expired", wrap(&quic.TransportError{ErrorCode: 0x100 + 42,
			ErrorMessage: "x509: certificate has expired or is not yet valid"}), Expired},
		{"quic", "other alert", wrap(&quic.TransportError{ErrorCode: 0x100 + 40,
			ErrorMessage: "no application protocol"}), "the TLS handshake failed: no application protocol"},
		{"quic", "closed by the server", wrap(&quic.ApplicationError{Remote: true, ErrorMessage: "bad user"}),
			"the server closed the connection: bad user"},
		{"any", "own words", wrap(errors.New("the server refused the password (HTTP status 404)")),
			"outbound[x]: the server refused the password (HTTP status 404)"},
		{"any", "name look-up", wrap(&net.DNSError{Name: "proxy.invalid", Err: "no such host"}),
			"the server's name cannot be looked up: proxy.invalid"},
	}
	for _, c := range cases {
		if got := Reason(c.err, "b.test"); got != c.want {
			t.Errorf("%s, %s: %q, want %q", c.kind, c.cause, got, c.want)
		}
	}
}
