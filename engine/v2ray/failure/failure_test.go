package failure

import (
	"context"
	"crypto/tls"
	"crypto/x509"
	"errors"
	"fmt"
	"net"
	"testing"
	"time"

	"github.com/lucas-clemente/quic-go"

	"velmorin/testpeer"
)

// serve answers each connection of a fresh loopback listener with `handle`.
func serve(t *testing.T, handle func(net.Conn)) string {
	return testpeer.Serve(t, func(conn net.Conn) { handle(conn); conn.Close() })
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
	good, pool := testpeer.Certificate(t, "proxy.test", now.Add(-time.Hour), now.Add(time.Hour))
	old, oldPool := testpeer.Certificate(t, "proxy.test", now.Add(-2*time.Hour), now.Add(-time.Hour))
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
