package ss2022

import (
	"bytes"
	"crypto/rand"
	"encoding/base64"
	"encoding/binary"
	"io"
	"net"
	"testing"
	"time"
)

// answerConn answers reads from a fixed server answer and takes writes.
type answerConn struct {
	net.Conn
	answer  *bytes.Reader
	written bytes.Buffer
}

func (c *answerConn) Read(b []byte) (int, error)  { return c.answer.Read(b) }
func (c *answerConn) Write(b []byte) (int, error) { return c.written.Write(b) }
func (c *answerConn) Close() error                { return nil }

var target = []byte{1, 127, 0, 0, 1, 0, 80}

func key(size int) string {
	k := make([]byte, size)
	rand.Read(k)
	return base64.StdEncoding.EncodeToString(k)
}

// streamAnswer is a server's answer to the request whose salt is `requestSalt`: its salt, the
// fixed header and `payloads`, the first in the header's chunk, each of the others in a chunk of
// its own.
func streamAnswer(c *Cipher, requestSalt []byte, stamp int64, payloads ...[]byte) []byte {
	salt := make([]byte, c.keyLength)
	rand.Read(salt)
	writer := newChunkCipher(c.newAEAD(ss2022DeriveKey(ss2022SessionContext, c.userKey(), salt)))
	header := []byte{1}
	header = binary.BigEndian.AppendUint64(header, uint64(stamp))
	header = append(header, requestSalt...)
	header = binary.BigEndian.AppendUint16(header, uint16(len(payloads[0])))
	answer := writer.seal(writer.seal(salt, header), payloads[0])
	for _, p := range payloads[1:] {
		answer = writer.seal(answer, binary.BigEndian.AppendUint16(nil, uint16(len(p))))
		answer = writer.seal(answer, p)
	}
	return answer
}

func TestStreamAnswers(t *testing.T) {
	c, err := New("2022-blake3-aes-128-gcm", key(16))
	if err != nil {
		t.Fatal(err)
	}
	cases := []struct {
		name  string
		stamp time.Duration // the answer's clock against ours
		other bool          // the answer belongs to another request
		ok    bool
	}{
		{"fresh", 0, false, true},
		{"clock 20 s behind", -20 * time.Second, false, true},
		{"clock 40 s behind", -40 * time.Second, false, false},
		{"clock 40 s ahead", 40 * time.Second, false, false},
		{"another request's answer", 0, true, false},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			raw := &answerConn{answer: bytes.NewReader(nil)}
			conn := c.StreamConn(raw, target).(*ss2022StreamConn)
			if _, err := conn.Write([]byte("GET / HTTP/1.0\r\n\r\n")); err != nil {
				t.Fatal(err)
			}
			salt := conn.requestSalt
			if tc.other {
				salt = make([]byte, len(salt))
			}
			raw.answer = bytes.NewReader(streamAnswer(c, salt, time.Now().Add(tc.stamp).Unix(), []byte("hello")))
			got, err := io.ReadAll(conn)
			if tc.ok && (string(got) != "hello" || err != nil) {
				t.Fatalf("got %q, %v", got, err)
			}
			if !tc.ok && err == nil {
				t.Fatalf("taken: %q", got)
			}
		})
	}
}

// pieceReader hands out its bytes at most `piece` at a time, as a socket may.
type pieceReader struct {
	data  []byte
	piece int
}

func (r *pieceReader) Read(b []byte) (int, error) {
	if len(r.data) == 0 {
		return 0, io.EOF
	}
	n := min(len(b), r.piece, len(r.data))
	copy(b, r.data[:n])
	r.data = r.data[n:]
	return n, nil
}

func min(values ...int) int {
	m := values[0]
	for _, v := range values[1:] {
		if v < m {
			m = v
		}
	}
	return m
}

// An answer of several chunks comes out whole however the socket cuts it, each chunk opened where
// it lies in the connection's buffer; a chunk whose tag was changed, or one cut short, ends the
// reading with an error after the chunks before it.
func TestStreamChunks(t *testing.T) {
	c, err := New("2022-blake3-aes-256-gcm", key(32))
	if err != nil {
		t.Fatal(err)
	}
	// More than the connection's buffer holds, so that it moves what it has not handed out yet.
	payloads := [][]byte{[]byte("first"), bytes.Repeat([]byte{'b'}, ss2022MaxPayload), []byte("third")}
	for i := 0; i < 8; i++ {
		payloads = append(payloads, bytes.Repeat([]byte{byte('d' + i)}, 30000+i))
	}
	var whole []byte
	for _, p := range payloads {
		whole = append(whole, p...)
	}
	last := len(payloads[len(payloads)-1])
	// Where the third chunk's tag ends: salt, header chunk, then length and payload chunks.
	thirdEnd := 32 + (1 + 8 + 32 + 2 + tagSize) + (5 + tagSize) + 2*(2+tagSize) + (ss2022MaxPayload + tagSize) + (5 + tagSize)
	cases := []struct {
		name   string
		piece  int
		damage func(answer []byte) []byte
		want   []byte // what is read before the error
		err    error
	}{
		{"in one read", 1 << 20, nil, whole, io.EOF},
		{"a byte at a time", 1, nil, whole, io.EOF},
		{"cut inside chunks", 7001, nil, whole, io.EOF},
		{"tampered tag of the third chunk", 4096,
			func(a []byte) []byte { a[thirdEnd-1] ^= 1; return a },
			whole[:5+ss2022MaxPayload], errServerAnswer},
		{"cut short in the last chunk", 4096, func(a []byte) []byte { return a[:len(a)-10] },
			whole[:len(whole)-last], io.ErrUnexpectedEOF},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			raw := &answerConn{answer: bytes.NewReader(nil)}
			conn := c.StreamConn(raw, target).(*ss2022StreamConn)
			conn.Write([]byte("GET /"))
			answer := streamAnswer(c, conn.requestSalt, time.Now().Unix(), payloads...)
			if tc.damage != nil {
				answer = tc.damage(answer)
			}
			conn.Conn = readerConn{&pieceReader{answer, tc.piece}}
			var got []byte
			for {
				chunk, err := conn.ReadChunk()
				got = append(got, chunk...)
				if err != nil {
					if err != tc.err {
						t.Fatalf("error %v, want %v", err, tc.err)
					}
					break
				}
			}
			if !bytes.Equal(got, tc.want) {
				t.Fatalf("read %d bytes, want %d", len(got), len(tc.want))
			}
		})
	}
}

// readerConn is a connection whose reads come from a reader.
type readerConn struct{ io.Reader }

func (readerConn) Write(b []byte) (int, error) { return len(b), nil }
func (readerConn) Close() error                { return nil }
func (readerConn) LocalAddr() net.Addr         { return nil }
func (readerConn) RemoteAddr() net.Addr        { return nil }
func (readerConn) SetDeadline(time.Time) error { return nil }
func (readerConn) SetReadDeadline(time.Time) error {
	return nil
}
func (readerConn) SetWriteDeadline(time.Time) error { return nil }

func TestKeys(t *testing.T) {
	for _, tc := range []struct{ method, password, fails string }{
		{"2022-blake3-aes-256-gcm", key(16), "the password must be 32 bytes in Base64"},
		{"2022-blake3-aes-256-gcm", "not base64!", "the password must be 32 bytes in Base64"},
		{"2022-blake3-chacha20-poly1305", key(32) + ":" + key(32), "identity keys need an AES cipher"},
		{"2022-blake3-aes-128-gcm", key(16) + ":" + key(16), ""},
	} {
		_, err := New(tc.method, tc.password)
		if (err == nil) != (tc.fails == "") || (err != nil && err.Error() != tc.fails) {
			t.Errorf("%s %q: %v", tc.method, tc.password, err)
		}
	}
}

// The server's answers are outside input: any bytes must end in data or an error, never a panic.
func FuzzStreamAnswer(f *testing.F) {
	c, _ := New("2022-blake3-aes-128-gcm", base64.StdEncoding.EncodeToString(make([]byte, 16)))
	f.Add(streamAnswer(c, make([]byte, 16), time.Now().Unix(), []byte("hello")))
	f.Add([]byte{})
	f.Fuzz(func(t *testing.T, answer []byte) {
		conn := c.StreamConn(&answerConn{answer: bytes.NewReader(answer)}, target)
		conn.Write([]byte("x"))
		io.Copy(io.Discard, conn)
		conn.Close()
	})
}

func FuzzPacketAnswer(f *testing.F) {
	for _, method := range []string{"2022-blake3-aes-128-gcm", "2022-blake3-chacha20-poly1305"} {
		size := 16
		if method != "2022-blake3-aes-128-gcm" {
			size = 32
		}
		c, _ := New(method, base64.StdEncoding.EncodeToString(make([]byte, size)))
		f.Add(method == "2022-blake3-aes-128-gcm", make([]byte, 64))
		conn, _ := c.PacketConn(&answerConn{answer: bytes.NewReader(nil)}, target)
		conn.Write([]byte("query"))
		f.Add(method == "2022-blake3-aes-128-gcm", conn.(*ss2022PacketConn).Conn.(*answerConn).written.Bytes())
	}
	f.Fuzz(func(t *testing.T, aes bool, packet []byte) {
		method, size := "2022-blake3-chacha20-poly1305", 32
		if aes {
			method, size = "2022-blake3-aes-128-gcm", 16
		}
		c, _ := New(method, base64.StdEncoding.EncodeToString(make([]byte, size)))
		conn, _ := c.PacketConn(&answerConn{answer: bytes.NewReader(nil)}, target)
		conn.(*ss2022PacketConn).open(packet)
	})
}
