// WebSocket for outbounds with a TLS fingerprint (the core's own WebSocket makes its TLS with
// Go's ClientHello): the opening handshake over our TLS, then the stream in binary frames, the
// client's masked.
package main

import (
	"context"
	"crypto/rand"
	"crypto/sha1"
	"encoding/base64"
	"encoding/binary"
	"errors"
	"io"
	gonet "net"
	"net/http"
	"sync"
)

const websocketGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

// websocketAccept is the answer a server gives to `key`.
func websocketAccept(key string) string {
	sum := sha1.Sum([]byte(key + websocketGUID))
	return base64.StdEncoding.EncodeToString(sum[:])
}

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
	if response.Header.Get("Sec-WebSocket-Accept") != websocketAccept(key) {
		return nil, errors.New("websocket: the server's accept key does not fit")
	}
	return &websocketConn{upgradedConn: upgraded}, nil
}

// websocketConn: the payload of the server's data frames in, binary frames out.
type websocketConn struct {
	*upgradedConn
	writing sync.Mutex
	left    uint64 // payload bytes of the current data frame not yet read
	mask    [4]byte
	masked  bool
	offset  uint64
}

func (c *websocketConn) Read(b []byte) (int, error) {
	for c.left == 0 {
		if err := c.nextFrame(); err != nil {
			return 0, err
		}
	}
	if uint64(len(b)) > c.left {
		b = b[:c.left]
	}
	n, err := c.upgradedConn.Read(b)
	if c.masked {
		for i := 0; i < n; i++ {
			b[i] ^= c.mask[(c.offset+uint64(i))%4]
		}
	}
	c.offset += uint64(n)
	c.left -= uint64(n)
	return n, err
}

// nextFrame reads frame headers until a data frame begins; control frames are answered here.
func (c *websocketConn) nextFrame() error {
	var head [2]byte
	if _, err := io.ReadFull(c.upgradedConn, head[:]); err != nil {
		return err
	}
	opcode := head[0] & 0x0f
	length := uint64(head[1] & 0x7f)
	switch length {
	case 126:
		var ext [2]byte
		if _, err := io.ReadFull(c.upgradedConn, ext[:]); err != nil {
			return err
		}
		length = uint64(binary.BigEndian.Uint16(ext[:]))
	case 127:
		var ext [8]byte
		if _, err := io.ReadFull(c.upgradedConn, ext[:]); err != nil {
			return err
		}
		length = binary.BigEndian.Uint64(ext[:])
	}
	c.masked = head[1]&0x80 != 0
	if c.masked {
		if _, err := io.ReadFull(c.upgradedConn, c.mask[:]); err != nil {
			return err
		}
	}
	c.offset = 0
	switch opcode {
	case 0, 1, 2: // continuation, text, binary: the stream's bytes
		c.left = length
		return nil
	}
	if length > 125 {
		return errors.New("websocket: control frame too long")
	}
	payload := make([]byte, length)
	if _, err := io.ReadFull(c.upgradedConn, payload); err != nil {
		return err
	}
	if c.masked {
		for i := range payload {
			payload[i] ^= c.mask[i%4]
		}
	}
	switch opcode {
	case 8:
		c.writeFrame(8, nil)
		return io.EOF
	case 9:
		return c.writeFrame(10, payload)
	case 10:
		return nil
	}
	return errors.New("websocket: unknown frame")
}

func (c *websocketConn) Write(b []byte) (int, error) {
	if err := c.writeFrame(2, b); err != nil {
		return 0, err
	}
	return len(b), nil
}

// writeFrame sends one final frame of `opcode`, masked as a client's must be.
func (c *websocketConn) writeFrame(opcode byte, payload []byte) error {
	frame := make([]byte, 0, 14+len(payload))
	frame = append(frame, 0x80|opcode)
	switch n := len(payload); {
	case n < 126:
		frame = append(frame, 0x80|byte(n))
	case n <= 0xffff:
		frame = append(frame, 0x80|126, byte(n>>8), byte(n))
	default:
		frame = append(frame, 0x80|127)
		frame = binary.BigEndian.AppendUint64(frame, uint64(n))
	}
	var mask [4]byte
	if _, err := rand.Read(mask[:]); err != nil {
		return err
	}
	frame = append(frame, mask[:]...)
	for i, v := range payload {
		frame = append(frame, v^mask[i%4])
	}
	c.writing.Lock()
	defer c.writing.Unlock()
	_, err := c.upgradedConn.Conn.Write(frame)
	return err
}

func (c *websocketConn) Close() error {
	c.writeFrame(8, nil)
	return c.upgradedConn.Close()
}
