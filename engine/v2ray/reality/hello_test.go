package reality

import (
	"crypto/tls"
	"net"
	"testing"

	utls "github.com/refraction-networking/utls"

	"velmorin/testpeer"
)

// Every fingerprint, with or without an ALPN extension of its own, leaves a server that speaks
// only HTTP/2 (as HTTP/2 transports do) on "h2", and one that speaks only HTTP/1.1 on that.
func TestEveryFingerprintOffersTheTransportsALPN(t *testing.T) {
	certificate, roots := testpeer.ValidCertificate(t, "proxy.test")
	for name, id := range fingerprints {
		for _, protocol := range []string{"h2", "http/1.1"} {
			negotiated := make(chan string, 1)
			address := testpeer.Serve(t, func(conn net.Conn) {
				server := tls.Server(conn, &tls.Config{Certificates: []tls.Certificate{certificate}, NextProtos: []string{protocol}})
				if server.Handshake() != nil {
					negotiated <- "(the handshake failed)"
					return
				}
				negotiated <- server.ConnectionState().NegotiatedProtocol
				server.Close()
			})
			conn, err := net.Dial("tcp", address)
			if err != nil {
				t.Fatal(err)
			}
			client := utls.UClient(conn, &utls.Config{ServerName: "proxy.test", RootCAs: roots}, id)
			if err := OfferALPN(client, []string{protocol}); err != nil {
				t.Fatalf("%s: %v", name, err)
			}
			err = client.Handshake()
			if got := <-negotiated; err != nil || got != protocol {
				t.Errorf("%s offering %s: the server negotiated %q (client: %v)", name, protocol, got, err)
			}
			conn.Close()
		}
	}
}
