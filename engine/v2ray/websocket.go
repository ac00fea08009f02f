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
	"os"
	"sync/atomic"
	"time"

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
	// The read deadline last set through the connection, which a batch's look ahead restores.
	readDeadline atomic.Pointer[time.Time]
	pending      error // met while looking ahead, answered by the next read
}

// The most a batch holds: 32 of the core's 2 KiB buffers.
const batchBuffers = 32

func (c *websocketConn) Read(b []byte) (int, error)  { return c.frames.Read(b) }
func (c *websocketConn) Write(b []byte) (int, error) { return c.frames.Write(b) }

func (c *websocketConn) SetDeadline(t time.Time) error {
	c.readDeadline.Store(&t)
	return c.upgradedConn.SetDeadline(t)
}

func (c *websocketConn) SetReadDeadline(t time.Time) error {
	c.readDeadline.Store(&t)
	return c.upgradedConn.SetReadDeadline(t)
}

// ReadMultiBuffer hands the core, in one batch of its 2 KiB buffers, what one read brought and
// then what is already at hand: in the frame reader's buffer, and in the TLS layer beneath, whose
// reads answer one record each although a read of the socket often brings several. The core's
// own reader of a connection without readv takes a single buffer a read, so a protocol that
// reads its chunks through it (VMess, VLESS, Trojan) passes the other side of its link one chunk
// at a time, each a hand-off and a write to the client's socket; with a batch it decodes what
// the batch holds and passes it on at once. What is at hand is read with a deadline already
// past, which answers what the layers beneath hold without waiting on the socket.
func (c *websocketConn) ReadMultiBuffer() (buf.MultiBuffer, error) {
	if err := c.pending; err != nil {
		c.pending = nil
		return nil, err
	}
	var mb buf.MultiBuffer
	ahead := false
	for len(mb) < batchBuffers {
		if len(mb) > 0 && !ahead && !c.frames.Buffered() {
			ahead = true
			c.upgradedConn.Conn.SetReadDeadline(time.Unix(1, 0))
		}
		b := buf.New()
		_, err := b.ReadFrom(c.frames)
		if b.IsEmpty() {
			b.Release()
		} else {
			mb = append(mb, b)
		}
		if err != nil {
			if !ahead {
				return mb, err
			}
			if !errors.Is(err, os.ErrDeadlineExceeded) {
				c.pending = err
			}
			break
		}
	}
	if ahead {
		deadline := time.Time{}
		if t := c.readDeadline.Load(); t != nil {
			deadline = *t
		}
		c.upgradedConn.Conn.SetReadDeadline(deadline)
	}
	return mb, nil
}

func (c *websocketConn) Close() error {
	c.frames.Close()
	return c.upgradedConn.Close()
}
