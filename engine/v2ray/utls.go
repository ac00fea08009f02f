// The TLS layer of our transports: Go's own client, or a ClientHello shaped like a browser's
// (uTLS) when the outbound names a fingerprint.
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
)

// The fingerprints by their configuration names; "random" picks one of them per connection,
// "randomized" makes a new random ClientHello each time.
var fingerprints = map[string]utls.ClientHelloID{
	"chrome":     utls.HelloChrome_Auto,
	"firefox":    utls.HelloFirefox_Auto,
	"safari":     utls.HelloSafari_Auto,
	"ios":        utls.HelloIOS_Auto,
	"android":    utls.HelloAndroid_11_OkHttp,
	"edge":       utls.HelloEdge_Auto,
	"360":        utls.Hello360_Auto,
	"qq":         utls.HelloQQ_Auto,
	"randomized": utls.HelloRandomized,
}

var randomChoices = []string{"chrome", "firefox", "safari", "ios", "android", "edge"}

// fingerprintFor answers the ClientHello for `name`; an unknown name gets Chrome's, with a warning.
func fingerprintFor(name string) utls.ClientHelloID {
	name = strings.ToLower(name)
	if name == "random" {
		name = randomChoices[rand.Intn(len(randomChoices))]
	}
	if id, ok := fingerprints[name]; ok {
		return id
	}
	hostLog(commlog.Severity_Warning, "tls: unknown fingerprint \""+name+"\", using chrome")
	return utls.HelloChrome_Auto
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
		// The fingerprint's extensions, with the protocols the transport speaks.
		if err := client.BuildHandshakeState(); err != nil {
			conn.Close()
			return nil, err
		}
		for _, extension := range client.Extensions {
			if offer, ok := extension.(*utls.ALPNExtension); ok {
				offer.AlpnProtocols = alpn
			}
		}
		if err := client.BuildHandshakeState(); err != nil {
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
