// Package wsframe is the frame layer of a WebSocket client: data frames' payload in, binary
// frames out; control frames are answered.
package wsframe

import (
	"bufio"
	"crypto/rand"
	"crypto/sha1"
	"encoding/base64"
	"encoding/binary"
	"errors"
	"io"
	"sync"
)

// AcceptKey is the Sec-WebSocket-Accept a server answers to the client's `key`.
func AcceptKey(key string) string {
	sum := sha1.Sum([]byte(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"))
	return base64.StdEncoding.EncodeToString(sum[:])
}

// readBuffer is how much of R a read takes at once: frame headers and small frames come from
// it, so that each does not cost a read of its own from the connection beneath.
const readBuffer = 32 << 10

// Conn reads the payload of the peer's data frames from R and writes binary frames, masked as a
// client's must be, to W.
type Conn struct {
	R       io.Reader
	W       io.Writer
	writing sync.Mutex
	in      *bufio.Reader // R, buffered
	left    uint64        // payload bytes of the current data frame not yet read
	mask    [4]byte
	masked  bool
	offset  uint64
}

func (c *Conn) Read(b []byte) (int, error) {
	if c.in == nil {
		c.in = bufio.NewReaderSize(c.R, readBuffer)
	}
	for c.left == 0 {
		if err := c.nextFrame(); err != nil {
			return 0, err
		}
	}
	if uint64(len(b)) > c.left {
		b = b[:c.left]
	}
	// A read larger than the buffer goes straight into b once the buffer is empty.
	n, err := c.in.Read(b)
	if c.masked {
		for i := 0; i < n; i++ {
			b[i] ^= c.mask[(c.offset+uint64(i))%4]
		}
	}
	c.offset += uint64(n)
	c.left -= uint64(n)
	return n, err
}

// Buffered answers whether a Read would give payload at once from what is buffered, without
// waiting on R: the rest of the current data frame, or a data frame whose header and first
// payload byte are buffered. A control frame or a header cut short answers false.
func (c *Conn) Buffered() bool {
	if c.in == nil {
		return false
	}
	n := c.in.Buffered()
	if c.left > 0 {
		return n > 0
	}
	if n < 2 {
		return false
	}
	head, _ := c.in.Peek(2)
	size := headerSize(head)
	if head[0]&0x0f > 2 || n <= size {
		return false
	}
	head, _ = c.in.Peek(size)
	return payloadLength(head) > 0
}

// headerSize answers the size of the frame header that begins with `head` (two bytes at least).
func headerSize(head []byte) int {
	size := 2
	switch head[1] & 0x7f {
	case 126:
		size += 2
	case 127:
		size += 8
	}
	if head[1]&0x80 != 0 {
		size += 4
	}
	return size
}

// payloadLength answers the payload length a whole frame header gives.
func payloadLength(head []byte) uint64 {
	switch length := head[1] & 0x7f; length {
	case 126:
		return uint64(binary.BigEndian.Uint16(head[2:]))
	case 127:
		return binary.BigEndian.Uint64(head[2:])
	default:
		return uint64(length)
	}
}

// peek answers the next n buffered bytes; a stream that ends within them is cut short.
func (c *Conn) peek(n int) ([]byte, error) {
	b, err := c.in.Peek(n)
	if err == io.EOF && len(b) > 0 {
		err = io.ErrUnexpectedEOF
	}
	return b, err
}

// nextFrame reads frame headers until a data frame begins; control frames are answered here.
func (c *Conn) nextFrame() error {
	head, err := c.peek(2)
	if err != nil {
		return err
	}
	if head, err = c.peek(headerSize(head)); err != nil {
		return err
	}
	opcode := head[0] & 0x0f
	length := payloadLength(head)
	c.masked = head[1]&0x80 != 0
	if c.masked {
		copy(c.mask[:], head[len(head)-4:])
	}
	c.in.Discard(len(head))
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
	if _, err := io.ReadFull(c.in, payload); err != nil {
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

func (c *Conn) Write(b []byte) (int, error) {
	if err := c.writeFrame(2, b); err != nil {
		return 0, err
	}
	return len(b), nil
}

// writeFrame sends one final frame of `opcode`, masked as a client's must be.
func (c *Conn) writeFrame(opcode byte, payload []byte) error {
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
	_, err := c.W.Write(frame)
	return err
}

// Close sends a close frame.
func (c *Conn) Close() error {
	return c.writeFrame(8, nil)
}
