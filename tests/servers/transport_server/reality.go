// The REALITY listener: a ClientHello whose session id opens under the server's key and names a
// known short id gets a TLS 1.3 handshake with a temporary certificate (an Ed25519 key whose
// signature field holds the HMAC-SHA512 of that key under the handshake's key); any other
// connection is handed, bytes as they came, to the site the server stands in for.
package main

import (
	"bufio"
	"bytes"
	"crypto/aes"
	"crypto/cipher"
	"crypto/ed25519"
	"crypto/hmac"
	"crypto/rand"
	"crypto/sha256"
	"crypto/sha512"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/base64"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"io"
	"math/big"
	"net"
	"time"

	"golang.org/x/crypto/curve25519"
	"golang.org/x/crypto/hkdf"

	"velmorin/testpeer/tls13"
)

type realityServer struct {
	private     []byte
	shortID     [8]byte
	target      string
	certKey     ed25519.PrivateKey
	certPublic  ed25519.PublicKey
	serveVision bool
}

func newRealityServer(shortID, target string, serveVision bool) (*realityServer, error) {
	s := &realityServer{private: make([]byte, 32), target: target, serveVision: serveVision}
	rand.Read(s.private)
	id, err := hex.DecodeString(shortID)
	if err != nil || len(id) > 8 {
		return nil, errors.New("the short id is not up to 16 hex digits")
	}
	copy(s.shortID[:], id)
	if s.certPublic, s.certKey, err = ed25519.GenerateKey(rand.Reader); err != nil {
		return nil, err
	}
	return s, nil
}

func (s *realityServer) publicKey() string {
	public, _ := curve25519.X25519(s.private, curve25519.Basepoint)
	return base64.RawURLEncoding.EncodeToString(public)
}

// authenticate opens the session id of `hello`: answers the handshake's key, or why not.
func (s *realityServer) authenticate(hello *tls13.ClientHello) ([]byte, string) {
	if len(hello.SessionID) != 32 {
		return nil, "no 32-byte session id"
	}
	if hello.X25519 == nil {
		return nil, "no X25519 key share"
	}
	shared, err := curve25519.X25519(s.private, hello.X25519)
	if err != nil {
		return nil, "unusable key share"
	}
	key := make([]byte, 32)
	io.ReadFull(hkdf.New(sha256.New, shared, hello.Random[:20], []byte("REALITY")), key)
	block, _ := aes.NewCipher(key)
	aead, _ := cipher.NewGCM(block)
	additional := append([]byte(nil), hello.Raw...)
	copy(additional[39:71], make([]byte, 32))
	plain, err := aead.Open(nil, hello.Random[20:], hello.SessionID, additional)
	if err != nil {
		return nil, "the session id does not open"
	}
	sent := time.Unix(int64(binary.BigEndian.Uint32(plain[4:8])), 0)
	if d := time.Since(sent); d > 2*time.Minute || d < -2*time.Minute {
		return nil, "the client's clock is off"
	}
	if !bytes.Equal(plain[8:16], s.shortID[:]) {
		return nil, "unknown short id " + hex.EncodeToString(plain[8:16])
	}
	return key, ""
}

// temporaryCertificate is this handshake's certificate.
func (s *realityServer) temporaryCertificate(key []byte) ([]byte, error) {
	template := &x509.Certificate{SerialNumber: big.NewInt(1), Subject: pkix.Name{CommonName: "reality"},
		NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(time.Hour)}
	der, err := x509.CreateCertificate(rand.Reader, template, template, s.certPublic, s.certKey)
	if err != nil {
		return nil, err
	}
	// The signature, a 64-byte BIT STRING, closes the certificate.
	mac := hmac.New(sha512.New, key)
	mac.Write(s.certPublic)
	copy(der[len(der)-64:], mac.Sum(nil))
	return der, nil
}

func (s *realityServer) serve(conn net.Conn) {
	defer conn.Close()
	in := bufio.NewReaderSize(conn, 32<<10)
	conn.SetReadDeadline(time.Now().Add(10 * time.Second))
	header, err := in.Peek(5)
	if err != nil {
		return
	}
	first := make([]byte, 5+int(binary.BigEndian.Uint16(header[3:])))
	if _, err := io.ReadFull(in, first); err != nil {
		return
	}
	why := "not a ClientHello"
	var key []byte
	hello, err := tls13.ParseClientHello(first[5:])
	if first[0] == tls13.RecordHandshake && err == nil {
		key, why = s.authenticate(hello)
	}
	if key == nil {
		say("reality: passed on to the site (%s)", why)
		s.passOn(conn, in, first)
		return
	}
	say("reality: authenticated, short id %x, name %s", s.shortID, hello.ServerName)
	certificate, err := s.temporaryCertificate(key)
	if err != nil {
		return
	}
	secure, err := tls13.Serve(conn, in, hello, certificate, s.certKey)
	if err != nil {
		say("reality: handshake failed: %v", err)
		return
	}
	conn.SetReadDeadline(time.Time{})
	if s.serveVision {
		serveVision(secure)
		return
	}
	upstream, err := net.Dial("tcp", *forward)
	if err != nil {
		return
	}
	defer upstream.Close()
	go func() {
		io.Copy(upstream, secure)
		upstream.(*net.TCPConn).CloseWrite()
	}()
	io.Copy(secure, upstream)
	secure.CloseWrite()
}

// passOn connects the client to the real site, starting with the bytes already read.
func (s *realityServer) passOn(conn net.Conn, in *bufio.Reader, first []byte) {
	site, err := net.Dial("tcp", s.target)
	if err != nil {
		return
	}
	defer site.Close()
	conn.SetReadDeadline(time.Time{})
	if _, err := site.Write(first); err != nil {
		return
	}
	go func() {
		io.Copy(site, in)
		site.(*net.TCPConn).CloseWrite()
	}()
	io.Copy(conn, site)
}
