// WebSocket for outbounds with a TLS fingerprint (the core's own WebSocket makes its TLS with
// Go's ClientHello): the opening handshake over our TLS, then the stream in binary frames, the
// client's masked.
package main

import (
	"context"
	"crypto/rand"
	"encoding/base64"
	"errors"
	gonet "net"
	"net/http"

	"velmorin/wsframe"
)

func openWebSocket(ctx context.Context, conn gonet.Conn, host, path string, headers map[string]string) (gonet.Conn, error) {
	nonce := make([]byte, 16)
	if _, err := rand.Read(nonce); err != nil {
		return nil, err
	}
	key := base64.StdEncoding.EncodeToString(nonce)
	extra := http.Header{}
	for name, value := range headers {
		if http.CanonicalHeaderKey(name) == "Host" {
			continue
		}
		extra.Set(name, value)
	}
	extra.Set("Sec-WebSocket-Key", key)
	extra.Set("Sec-WebSocket-Version", "13")
	upgraded, response, err := upgrade(ctx, conn, host, path, extra)
	if err != nil {
		return nil, err
	}
	if response.Header.Get("Sec-WebSocket-Accept") != wsframe.AcceptKey(key) {
		return nil, errors.New("websocket: the server's accept key does not fit")
	}
	return &websocketConn{upgradedConn: upgraded, frames: &wsframe.Conn{R: upgraded, W: upgraded.Conn}}, nil
}

// websocketConn is the upgraded connection with the stream in frames.
type websocketConn struct {
	*upgradedConn
	frames *wsframe.Conn
}

func (c *websocketConn) Read(b []byte) (int, error)  { return c.frames.Read(b) }
func (c *websocketConn) Write(b []byte) (int, error) { return c.frames.Write(b) }

func (c *websocketConn) Close() error {
	c.frames.Close()
	return c.upgradedConn.Close()
}
