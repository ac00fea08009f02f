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

	"v2ray.com/core/common/buf"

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

// ReadMultiBuffer hands the core what one read brought: a first buffer, filled with a read of the
// connection beneath when the frame reader holds nothing, and then as many buffers as the frame
// reader already holds. The core's own reader of a connection without readv takes a single
// 2 KiB buffer a read, so a protocol that reads its chunks through it (VMess, VLESS, Trojan)
// passes the other side of its link one chunk at a time, each a hand-off and a write to the
// client's socket; with a batch it decodes what the batch holds and passes it on at once.
func (c *websocketConn) ReadMultiBuffer() (buf.MultiBuffer, error) {
	var mb buf.MultiBuffer
	for {
		b := buf.New()
		_, err := b.ReadFrom(c.frames)
		if b.IsEmpty() {
			b.Release()
		} else {
			mb = append(mb, b)
		}
		// Only the first read may wait or fail: the others take what is buffered.
		if err != nil {
			return mb, err
		}
		if !c.frames.Buffered() {
			return mb, nil
		}
	}
}

func (c *websocketConn) Close() error {
	c.frames.Close()
	return c.upgradedConn.Close()
}
