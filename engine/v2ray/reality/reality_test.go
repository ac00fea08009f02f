package reality

import (
	"bufio"
	"bytes"
	"context"
	"crypto/aes"
	"crypto/cipher"
	"crypto/ed25519"
	"crypto/hmac"
	"crypto/rand"
	"crypto/sha256"
	"crypto/sha512"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/base64"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"io"
	"math/big"
	"net"
	"net/http"
	"testing"
	"time"

	"golang.org/x/crypto/curve25519"
	"golang.org/x/crypto/hkdf"
	"golang.org/x/net/http2"

	"velmorin/testpeer"
	"velmorin/testpeer/tls13"
)

// realityPeer is a REALITY server in this process: it opens the session id of each ClientHello
// and answers a client that proves its key and short id with the temporary certificate (then
// echoes), every other one as the site it stands in for (a TLS server that notes the paths
// asked for).
type realityPeer struct {
	address   string
	private   []byte
	publicKey string
	shortID   [8]byte
	forge     bool   // sign the temporary certificate's key under the wrong key
	siteALPN  string // what the site negotiates
	sealed    chan []byte
	visited   chan string
}

func startRealityPeer(t *testing.T, shortID string, forge bool, siteALPN string) *realityPeer {
	t.Helper()
	p := &realityPeer{private: make([]byte, 32), forge: forge, siteALPN: siteALPN,
		sealed: make(chan []byte, 8), visited: make(chan string, 8)}
	rand.Read(p.private)
	public, err := curve25519.X25519(p.private, curve25519.Basepoint)
	if err != nil {
		t.Fatal(err)
	}
	p.publicKey = base64.RawURLEncoding.EncodeToString(public)
	hex.Decode(p.shortID[:], []byte(shortID))
	certificate, _ := testpeer.ValidCertificate(t, "site.test")
	site := &tls.Config{Certificates: []tls.Certificate{certificate}, NextProtos: []string{siteALPN}}
	p.address = testpeer.Serve(t, func(conn net.Conn) { p.serve(conn, site) })
	return p
}

// open answers the handshake's key when the session id opens and holds this server's short id.
func (p *realityPeer) open(hello *tls13.ClientHello) []byte {
	if len(hello.SessionID) != 32 || hello.X25519 == nil {
		return nil
	}
	shared, err := curve25519.X25519(p.private, hello.X25519)
	if err != nil {
		return nil
	}
	key := make([]byte, 32)
	io.ReadFull(hkdf.New(sha256.New, shared, hello.Random[:20], []byte("REALITY")), key)
	block, _ := aes.NewCipher(key)
	aead, _ := cipher.NewGCM(block)
	additional := append([]byte(nil), hello.Raw...)
	copy(additional[helloSessionIDOffset:], make([]byte, 32))
	plain, err := aead.Open(nil, hello.Random[20:], hello.SessionID, additional)
	if err != nil {
		return nil
	}
	p.sealed <- plain
	sent := time.Unix(int64(binary.BigEndian.Uint32(plain[4:8])), 0)
	if time.Since(sent).Abs() > 2*time.Minute || !bytes.Equal(plain[8:], p.shortID[:]) {
		return nil
	}
	return key
}

func (p *realityPeer) serve(conn net.Conn, site *tls.Config) {
	defer conn.Close()
	in := bufio.NewReader(conn)
	kind, body, err := tls13.ReadRecord(in)
	if err != nil {
		return
	}
	first := append([]byte{kind, 3, 1, byte(len(body) >> 8), byte(len(body))}, body...)
	var key []byte
	if hello, err := tls13.ParseClientHello(body); kind == tls13.RecordHandshake && err == nil {
		if key = p.open(hello); key != nil {
			p.answer(conn, in, hello, key)
			return
		}
	}
	// The site: the ClientHello already read goes first.
	secure := tls.Server(&replayConn{Conn: conn, in: io.MultiReader(bytes.NewReader(first), in)}, site)
	if err := secure.Handshake(); err != nil {
		return
	}
	if p.siteALPN == "h2" {
		(&http2.Server{}).ServeConn(secure, &http2.ServeConnOpts{Handler: http.HandlerFunc(
			func(w http.ResponseWriter, r *http.Request) {
				p.visited <- r.Method + " " + r.URL.Path
				io.WriteString(w, "a page")
			})})
		return
	}
	request, err := http.ReadRequest(bufio.NewReader(secure))
	if err != nil {
		return
	}
	p.visited <- request.Method + " " + request.URL.Path
	io.WriteString(secure, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\na page")
}

// answer finishes the handshake with this handshake's certificate and echoes.
func (p *realityPeer) answer(conn net.Conn, in *bufio.Reader, hello *tls13.ClientHello, key []byte) {
	public, private, _ := ed25519.GenerateKey(rand.Reader)
	template := &x509.Certificate{SerialNumber: big.NewInt(1), Subject: pkix.Name{CommonName: "reality"},
		NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(time.Hour)}
	der, err := x509.CreateCertificate(rand.Reader, template, template, public, private)
	if err != nil {
		return
	}
	if p.forge {
		key = bytes.Repeat([]byte{1}, len(key))
	}
	// The signature, a 64-byte BIT STRING, closes the certificate.
	mac := hmac.New(sha512.New, key)
	mac.Write(public)
	copy(der[len(der)-64:], mac.Sum(nil))
	secure, err := tls13.Serve(conn, in, hello, der, private)
	if err != nil {
		return
	}
	io.Copy(secure, secure)
	secure.CloseWrite()
}

type replayConn struct {
	net.Conn
	in io.Reader
}

func (c *replayConn) Read(b []byte) (int, error) { return c.in.Read(b) }

func dialPeer(t *testing.T, p *realityPeer, config Config) (net.Conn, error) {
	t.Helper()
	ctx, cancel := context.WithTimeout(context.Background(), 20*time.Second)
	defer cancel()
	conn, err := net.Dial("tcp", p.address)
	if err != nil {
		t.Fatal(err)
	}
	return Client(ctx, conn, config, "site.test", nil)
}

// The client seals its version, the time and the short id where the server opens them, and
// takes the temporary certificate, whichever browser's ClientHello it sends.
func TestClientProvesKeyAndShortID(t *testing.T) {
	for _, name := range []string{"", "chrome", "firefox", "ios", "edge"} {
		t.Run(name, func(t *testing.T) {
			peer := startRealityPeer(t, "0123abcd", false, "http/1.1")
			config := Config{PublicKey: peer.publicKey, ShortID: "0123abcd"}
			if name != "" {
				var known bool
				if config.Hello, known = Fingerprint(name); !known {
					t.Fatalf("%s is not a fingerprint", name)
				}
			}
			conn, err := dialPeer(t, peer, config)
			if err != nil {
				t.Fatal(err)
			}
			testpeer.TCPRoundTrip(t, conn)
			plain := <-peer.sealed
			if !bytes.Equal(plain[:3], ClientVersion[:]) || plain[3] != 0 {
				t.Errorf("sealed version %x", plain[:4])
			}
		})
	}
}

// A server that does not take the key or short id, or whose certificate is not this handshake's,
// gets a browser's visit of its front page and the client's refusal.
func TestClientRefusesAndVisitsTheSite(t *testing.T) {
	cases := []struct {
		name      string
		shortID   string
		wrongKey  bool
		forge     bool
		siteALPN  string
		sealOpens bool
	}{
		{"wrong short id", "ffff", false, false, "http/1.1", true},
		{"wrong public key over h2", "0123abcd", true, false, "h2", false},
		{"forged temporary certificate", "0123abcd", false, true, "", true},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			peer := startRealityPeer(t, "0123abcd", c.forge, c.siteALPN)
			config := Config{PublicKey: peer.publicKey, ShortID: c.shortID}
			if c.wrongKey {
				other := make([]byte, 32)
				rand.Read(other)
				public, _ := curve25519.X25519(other, curve25519.Basepoint)
				config.PublicKey = base64.RawURLEncoding.EncodeToString(public)
			}
			_, err := dialPeer(t, peer, config)
			if !errors.Is(err, ErrRefused) {
				t.Fatalf("answered %v, not the refusal", err)
			}
			if opened := len(peer.sealed) > 0; opened != c.sealOpens {
				t.Errorf("the session id opened: %v", opened)
			}
			if c.forge {
				return // the temporary certificate's server has no site
			}
			select {
			case visit := <-peer.visited:
				if visit != "GET /" {
					t.Errorf("the site saw %q", visit)
				}
			case <-time.After(20 * time.Second):
				t.Error("the site was not visited")
			}
		})
	}
}

// Keys and short ids that do not parse fail before anything is sent, with their reason.
func TestClientRefusesBadSettings(t *testing.T) {
	key := base64.RawURLEncoding.EncodeToString(bytes.Repeat([]byte{9}, 32))
	cases := []struct{ key, shortID, reason string }{
		{"not base64!", "", "the REALITY public key is not a 32-byte X25519 key"},
		{base64.RawURLEncoding.EncodeToString(make([]byte, 16)), "", "the REALITY public key is not a 32-byte X25519 key"},
		{key, "abc", "the REALITY short id is not up to 16 hex digits"},
		{key, "0123456789abcdef01", "the REALITY short id is not up to 16 hex digits"},
		{key, "zz", "the REALITY short id is not up to 16 hex digits"},
	}
	for _, c := range cases {
		client, server := net.Pipe()
		defer server.Close()
		_, err := Client(context.Background(), client, Config{PublicKey: c.key, ShortID: c.shortID}, "site.test", nil)
		var reason Error
		if !errors.As(err, &reason) || reason.Error() != c.reason {
			t.Errorf("%q %q: %v", c.key, c.shortID, err)
		}
		server.SetReadDeadline(time.Now().Add(10 * time.Second))
		if _, err := server.Read(make([]byte, 1)); err != io.EOF {
			t.Errorf("%q %q: the connection was not closed: %v", c.key, c.shortID, err)
		}
	}
}

// The certificate check reads the server's bytes.
func FuzzTemporaryCertificate(f *testing.F) {
	f.Add([]byte{0x30, 0x03, 0x02, 0x01, 0x01})
	key := bytes.Repeat([]byte{7}, 32)
	f.Fuzz(func(t *testing.T, raw []byte) {
		temporaryCertificate([][]byte{raw}, key)
	})
}
