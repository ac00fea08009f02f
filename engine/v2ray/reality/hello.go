package reality

import (
	"fmt"
	"strings"

	utls "github.com/refraction-networking/utls"
)

// The browsers' ClientHellos by their configuration names; "randomized" makes a new random
// ClientHello each time.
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

// RandomChoices are the fingerprints "random" picks from, one per connection.
var RandomChoices = []string{"chrome", "firefox", "safari", "ios", "android", "edge"}

// Fingerprint answers the ClientHello of the browser `name` (any case); false, with Chrome's,
// for a name not known.
func Fingerprint(name string) (utls.ClientHelloID, bool) {
	id, ok := fingerprints[strings.ToLower(name)]
	if !ok {
		return utls.HelloChrome_Auto, false
	}
	return id, true
}

// OfferALPN builds the handshake state of `client`: the fingerprint's extensions, with `alpn` in
// place of the fingerprint's own offer when it is not empty. A fingerprint that offers no ALPN
// gets the extension, ahead of its padding: the transport needs its protocol (HTTP/2 servers
// refuse a client that did not ask for "h2").
func OfferALPN(client *utls.UConn, alpn []string) error {
	if err := client.BuildHandshakeState(); err != nil {
		return fmt.Errorf("tls: the ClientHello: %w", err)
	}
	if len(alpn) == 0 {
		return nil
	}
	offered := false
	for _, extension := range client.Extensions {
		if offer, ok := extension.(*utls.ALPNExtension); ok {
			offer.AlpnProtocols = alpn
			offered = true
		}
	}
	if !offered {
		at := len(client.Extensions)
		for i, extension := range client.Extensions {
			if _, ok := extension.(*utls.UtlsPaddingExtension); ok {
				at = i
				break
			}
		}
		extensions := append([]utls.TLSExtension{}, client.Extensions[:at]...)
		extensions = append(extensions, &utls.ALPNExtension{AlpnProtocols: alpn})
		client.Extensions = append(extensions, client.Extensions[at:]...)
	}
	if err := client.BuildHandshakeState(); err != nil {
		return fmt.Errorf("tls: the ClientHello: %w", err)
	}
	return nil
}
