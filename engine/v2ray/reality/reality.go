// REALITY: a TLS 1.3 handshake whose ClientHello carries, sealed in its session id, proof that the
// client knows the server's public key and one of its short ids. A server that can open it answers
// with a temporary certificate signed for this one handshake; any other server (or the same one,
// when the proof is wrong) hands the connection on to the site it stands in for, and the client
// then behaves as a browser visiting that site before it gives up.
package reality

import (
	"bufio"
	"context"
	"crypto/aes"
	"crypto/cipher"
	"crypto/ed25519"
	"crypto/hmac"
	"crypto/sha256"
	"crypto/sha512"
	"crypto/x509"
	"encoding/base64"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"fmt"
	"io"
	"net"
	"net/http"
	"net/url"
	"strings"
	"time"

	utls "github.com/refraction-networking/utls"
	"golang.org/x/crypto/hkdf"
	"golang.org/x/net/http2"
)

// Config is the server's X25519 public key (base64, URL alphabet, unpadded as links carry it),
// the short id (0 to 16 hex digits) and the browser whose ClientHello is sent (Chrome's when
// zero, see Fingerprint).
type Config struct {
	PublicKey string
	ShortID   string
	Hello     utls.ClientHelloID
}

// ClientVersion is the client version sealed in the session id (servers may bound it).
var ClientVersion = [3]byte{1, 8, 0}

// Error is a REALITY failure whose text is the reason a user reads.
type Error struct{ text string }

func (e Error) Error() string { return e.text }

// ErrRefused: the server answered with a certificate that is not the temporary one: the public
// key or short id is not the server's, or the address is not a REALITY server.
var ErrRefused = Error{"the server did not accept the REALITY public key or short id"}

// Where a ClientHello handshake message holds its session id: type, length (3), version (2),
// random (32), session id length.
const helloSessionIDOffset = 1 + 3 + 2 + 32 + 1

func parseKey(text string) ([]byte, error) {
	text = strings.TrimRight(strings.TrimSpace(text), "=")
	text = strings.NewReplacer("+", "-", "/", "_").Replace(text)
	key, err := base64.RawURLEncoding.DecodeString(text)
	if err != nil || len(key) != 32 {
		return nil, Error{"the REALITY public key is not a 32-byte X25519 key"}
	}
	return key, nil
}

func parseShortID(text string) ([8]byte, error) {
	var id [8]byte
	if len(text) > 16 || len(text)%2 != 0 {
		return id, Error{"the REALITY short id is not up to 16 hex digits"}
	}
	if _, err := hex.Decode(id[:], []byte(text)); err != nil {
		return id, Error{"the REALITY short id is not up to 16 hex digits"}
	}
	return id, nil
}

// authKeyOf derives the key of one handshake from the X25519 secret and the hello's random.
func authKeyOf(shared, random []byte) ([]byte, error) {
	key := make([]byte, 32)
	if _, err := io.ReadFull(hkdf.New(sha256.New, shared, random[:20], []byte("REALITY")), key); err != nil {
		return nil, fmt.Errorf("reality: the handshake's key: %w", err)
	}
	return key, nil
}

// sealSessionID writes into `hello` (the ClientHello message, its session id 32 zero bytes) the
// sealed version, time and short id, and answers the session id.
func sealSessionID(hello, authKey []byte, shortID [8]byte, now time.Time) ([]byte, error) {
	if len(hello) < helloSessionIDOffset+32 || hello[helloSessionIDOffset-1] != 32 {
		return nil, errors.New("the ClientHello for REALITY has no 32-byte session id")
	}
	var plain [16]byte
	copy(plain[:3], ClientVersion[:])
	binary.BigEndian.PutUint32(plain[4:8], uint32(now.Unix()))
	copy(plain[8:], shortID[:])
	block, err := aes.NewCipher(authKey)
	if err != nil {
		return nil, fmt.Errorf("reality: the session id's cipher: %w", err)
	}
	aead, err := cipher.NewGCM(block)
	if err != nil {
		return nil, fmt.Errorf("reality: the session id's cipher: %w", err)
	}
	random := hello[6 : 6+32]
	sessionID := aead.Seal(nil, random[20:], plain[:], hello)
	copy(hello[helloSessionIDOffset:], sessionID)
	return sessionID, nil
}

// temporaryCertificate tells whether `raw` is the certificate a REALITY server makes for this
// handshake: an ed25519 key whose "signature" is the HMAC of that key under the handshake's key.
func temporaryCertificate(raw [][]byte, authKey []byte) bool {
	if len(raw) == 0 || authKey == nil {
		return false
	}
	certificate, err := x509.ParseCertificate(raw[0])
	if err != nil {
		return false
	}
	key, ok := certificate.PublicKey.(ed25519.PublicKey)
	if !ok {
		return false
	}
	mac := hmac.New(sha512.New, authKey)
	mac.Write(key)
	return hmac.Equal(mac.Sum(nil), certificate.Signature)
}

// Client makes the REALITY handshake on `conn` for `name`, offering `alpn` (the fingerprint's
// own offer when empty). When the server does not prove itself, the connection goes on as a
// browser's visit to the site behind `name`, and the answer is ErrRefused. On failure `conn` is
// closed.
func Client(ctx context.Context, conn net.Conn, config Config, name string, alpn []string) (net.Conn, error) {
	fail := func(err error) (net.Conn, error) {
		conn.Close()
		return nil, err
	}
	publicKey, err := parseKey(config.PublicKey)
	if err != nil {
		return fail(err)
	}
	shortID, err := parseShortID(config.ShortID)
	if err != nil {
		return fail(err)
	}
	var authKey []byte
	proven := false
	tlsConfig := &utls.Config{
		ServerName:             name,
		SessionTicketsDisabled: true,
		// The temporary certificate is judged here; any other is the real site's, whose visit
		// goes on whatever it presents.
		InsecureSkipVerify: true,
		VerifyPeerCertificate: func(raw [][]byte, _ [][]*x509.Certificate) error {
			proven = temporaryCertificate(raw, authKey)
			return nil
		},
	}
	hello := config.Hello
	if hello.Client == "" {
		hello = utls.HelloChrome_Auto
	}
	client := utls.UClient(conn, tlsConfig, hello)
	if err := OfferALPN(client, alpn); err != nil {
		return fail(err)
	}
	// The session id is sealed over the hello with its own 32 bytes zeroed, then put in place.
	message := client.HandshakeState.Hello
	message.SessionId = make([]byte, 32)
	if err := client.MarshalClientHello(); err != nil {
		return fail(fmt.Errorf("reality: the ClientHello: %w", err))
	}
	params := client.HandshakeState.State13.EcdheParams
	if params == nil || params.CurveID() != utls.X25519 {
		return fail(Error{fmt.Sprintf("the fingerprint %q offers REALITY no X25519 key share", strings.ToLower(hello.Client))})
	}
	shared := params.SharedKey(publicKey)
	if shared == nil {
		return fail(Error{"the REALITY public key is not a usable X25519 key"})
	}
	if authKey, err = authKeyOf(shared, message.Random); err != nil {
		return fail(err)
	}
	if message.SessionId, err = sealSessionID(message.Raw, authKey, shortID, time.Now()); err != nil {
		return fail(err)
	}
	if err := client.HandshakeContext(ctx); err != nil {
		return fail(err)
	}
	if !proven {
		visitSite(ctx, client, name)
		return fail(ErrRefused)
	}
	return client, nil
}

// visitSite asks the site for its front page over the finished handshake, as a browser would
// have, and drops the answer.
func visitSite(ctx context.Context, conn *utls.UConn, name string) {
	if deadline, ok := ctx.Deadline(); ok {
		conn.SetDeadline(deadline)
	} else {
		conn.SetDeadline(time.Now().Add(10 * time.Second))
	}
	request, err := http.NewRequestWithContext(ctx, http.MethodGet, (&url.URL{Scheme: "https", Host: name, Path: "/"}).String(), nil)
	if err != nil {
		return
	}
	request.Header.Set("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36")
	var response *http.Response
	if conn.ConnectionState().NegotiatedProtocol == "h2" {
		client, err := (&http2.Transport{}).NewClientConn(conn)
		if err != nil {
			return
		}
		response, err = client.RoundTrip(request)
		if err != nil {
			return
		}
	} else {
		if err := request.Write(conn); err != nil {
			return
		}
		if response, err = http.ReadResponse(bufio.NewReader(conn), request); err != nil {
			return
		}
	}
	io.Copy(io.Discard, io.LimitReader(response.Body, 1<<20))
	response.Body.Close()
}
