// The TLS layer of our transports: Go's own client, a ClientHello shaped like a browser's (uTLS)
// when the outbound names a fingerprint, or REALITY's handshake (velmorin/reality).
package main

import (
	"context"
	"crypto/tls"
	"math/rand"
	gonet "net"
	"strings"

	utls "github.com/refraction-networking/utls"
	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"

	"velmorin/reality"
)

// realitySpec is the server's X25519 public key (base64, URL alphabet, unpadded as links carry
// it) and the short id (0 to 16 hex digits).
type realitySpec struct {
	PublicKey string `json:"public_key"`
	ShortID   string `json:"short_id"`
}

// fingerprintFor answers the ClientHello for `name`: "random" picks one of
// reality.RandomChoices per connection; an unknown name gets Chrome's, with a warning.
func fingerprintFor(name string) utls.ClientHelloID {
	name = strings.ToLower(name)
	if name == "random" {
		name = reality.RandomChoices[rand.Intn(len(reality.RandomChoices))]
	}
	id, known := reality.Fingerprint(name)
	if !known {
		hostLog(commlog.Severity_Warning, "tls: unknown fingerprint \""+name+"\", using chrome")
	}
	return id
}

// realityClient makes REALITY's handshake for the outbound's spec (Chrome's ClientHello without a
// fingerprint).
func realityClient(ctx context.Context, conn gonet.Conn, spec tlsSpec, name string, alpn []string) (gonet.Conn, error) {
	config := reality.Config{PublicKey: spec.Reality.PublicKey, ShortID: spec.Reality.ShortID}
	if spec.Fingerprint != "" {
		config.Hello = fingerprintFor(spec.Fingerprint)
	}
	return reality.Client(ctx, conn, config, name, alpn)
}

// secureClient makes the TLS handshake (or REALITY's) on `conn` for the outbound's server name
// (the address dialled when it has none), offering `alpn`.
func secureClient(ctx context.Context, conn gonet.Conn, spec tlsSpec, alpn []string, dest vnet.Destination) (gonet.Conn, error) {
	name := spec.ServerName
	if name == "" && dest.Address.Family().IsDomain() {
		name = dest.Address.Domain()
	}
	if name == "" {
		name = dest.Address.String()
	}
	if spec.Reality != nil {
		return realityClient(ctx, conn, spec, name, alpn)
	}
	if spec.Fingerprint == "" {
		client := tls.Client(conn, &tls.Config{ServerName: name, NextProtos: alpn, InsecureSkipVerify: spec.Insecure})
		if err := client.HandshakeContext(ctx); err != nil {
			conn.Close()
			return nil, err
		}
		return client, nil
	}
	client := utls.UClient(conn, &utls.Config{ServerName: name, InsecureSkipVerify: spec.Insecure}, fingerprintFor(spec.Fingerprint))
	if len(alpn) > 0 {
		if err := reality.OfferALPN(client, alpn); err != nil {
			conn.Close()
			return nil, err
		}
	}
	if err := client.HandshakeContext(ctx); err != nil {
		conn.Close()
		return nil, err
	}
	return client, nil
}
