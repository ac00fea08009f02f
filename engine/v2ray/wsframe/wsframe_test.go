package wsframe

import (
	"bytes"
	"io"
	"testing"
)

// unmask undoes the client's masking of one frame written by Conn and answers its opcode and payload.
func unmask(t *testing.T, frame []byte) (byte, []byte) {
	t.Helper()
	if frame[1]&0x80 == 0 {
		t.Fatal("a client frame without a mask")
	}
	length, at := int(frame[1]&0x7f), 2
	switch length {
	case 126:
		length, at = int(frame[2])<<8|int(frame[3]), 4
	case 127:
		length, at = 0, 10
		for _, b := range frame[2:10] {
			length = length<<8 | int(b)
		}
	}
	mask := frame[at : at+4]
	payload := append([]byte(nil), frame[at+4:]...)
	if len(payload) != length {
		t.Fatalf("payload %d bytes, header says %d", len(payload), length)
	}
	for i := range payload {
		payload[i] ^= mask[i%4]
	}
	return frame[0], payload
}

func TestAcceptKeyOfTheDescriptionsExample(t *testing.T) {
	if got := AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="); got != "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=" {
		t.Fatalf("AcceptKey = %s", got)
	}
}

func TestWritesMaskedBinaryFramesOfEachLengthForm(t *testing.T) {
	for _, size := range []int{0, 125, 126, 65535, 65536} {
		var out bytes.Buffer
		c := &Conn{W: &out}
		data := bytes.Repeat([]byte{0x5a}, size)
		if n, err := c.Write(data); err != nil || n != size {
			t.Fatalf("Write(%d) = %d, %v", size, n, err)
		}
		if op, payload := unmask(t, out.Bytes()); op != 0x82 || !bytes.Equal(payload, data) {
			t.Fatalf("size %d: opcode %#x, payload intact %v", size, op, bytes.Equal(payload, data))
		}
	}
}

func TestReadsDataAcrossFramesAndAnswersPings(t *testing.T) {
	// The example frames of the protocol's description: an unmasked "Hello" in two fragments,
	// a ping holding "Hello", a masked "Hello", then a close.
	in := []byte{
		0x01, 0x03, 'H', 'e', 'l', 0x80, 0x02, 'l', 'o',
		0x89, 0x05, 'H', 'e', 'l', 'l', 'o',
		0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58,
		0x88, 0x00,
	}
	var out bytes.Buffer
	c := &Conn{R: bytes.NewReader(in), W: &out}
	got, err := io.ReadAll(c)
	if err != nil || string(got) != "HelloHello" {
		t.Fatalf("read %q, %v", got, err)
	}
	first := out.Bytes()[:2+4+5]
	if op, payload := unmask(t, first); op != 0x8a || string(payload) != "Hello" {
		t.Fatalf("pong: opcode %#x payload %q", op, payload)
	}
	if op, _ := unmask(t, out.Bytes()[len(first):]); op != 0x88 {
		t.Fatalf("close answered with opcode %#x", op)
	}
}

func TestRefusesBrokenControlFrames(t *testing.T) {
	for name, in := range map[string][]byte{
		"long ping":      append([]byte{0x89, 126, 0, 200}, make([]byte, 200)...),
		"unknown opcode": {0x83, 0x00},
		"cut short":      {0x82},
		"cut ping":       {0x89, 0x05, 'H'},
	} {
		c := &Conn{R: bytes.NewReader(in), W: io.Discard}
		if _, err := c.Read(make([]byte, 8)); err == nil || err == io.EOF {
			t.Errorf("%s: %v", name, err)
		}
	}
}

func FuzzRead(f *testing.F) {
	f.Add([]byte{0x82, 0x03, 'a', 'b', 'c', 0x89, 0x00, 0x88, 0x00})
	f.Add([]byte{0x82, 127, 0, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4})
	f.Add([]byte{0x82, 0x01, 'a', 0x80, 0x00, 0x80, 126, 0, 2, 'b', 'c', 0x02, 0x81, 1, 2, 3, 4, 'd'})
	f.Fuzz(func(t *testing.T, input []byte) {
		// Served at most 7 bytes a read, so that frames straddle the reads beneath.
		var pieces []io.Reader
		for at := 0; at < len(input); at += 7 {
			end := at + 7
			if end > len(input) {
				end = len(input)
			}
			pieces = append(pieces, bytes.NewReader(input[at:end]))
		}
		source := &countingReader{Reader: io.MultiReader(pieces...)}
		c := &Conn{R: source, W: io.Discard}
		buffer := make([]byte, 64)
		total := 0
		for {
			ready, reads := c.Buffered(), source.reads
			n, err := c.Read(buffer)
			total += n
			if total > len(input) {
				t.Fatalf("%d bytes read from %d", total, len(input))
			}
			if ready && (n == 0 || err != nil || source.reads != reads) {
				t.Fatalf("Buffered, yet the read gave %d bytes, %v, after %d reads beneath", n, err, source.reads-reads)
			}
			if err != nil {
				return
			}
		}
	})
}

// Buffered promises payload without a read beneath: the rest of a frame, or a data frame whose
// header and first byte are buffered; never a control frame, an empty data frame or a header
// cut short, after which a read would wait for more.
func TestBufferedMeansAReadNeedsNothingMore(t *testing.T) {
	for _, c := range []struct {
		name   string
		stream []byte
		want   bool // after the first byte of the first frame is read
	}{
		{"rest of a frame", []byte{0x82, 0x02, 'a', 'b'}, true},
		{"next data frame", []byte{0x82, 0x01, 'a', 0x80, 0x01, 'b'}, true},
		{"next frame's 2-byte length", []byte{0x82, 0x01, 'a', 0x82, 126, 0, 1, 'b'}, true},
		{"next frame masked", []byte{0x82, 0x01, 'a', 0x82, 0x81, 0, 0, 0, 0, 'b'}, true},
		{"next frame's payload not yet here", []byte{0x82, 0x01, 'a', 0x82, 0x01}, false},
		{"next header cut short", []byte{0x82, 0x01, 'a', 0x82, 126, 0}, false},
		{"mask cut short", []byte{0x82, 0x01, 'a', 0x82, 0x81, 0, 0}, false},
		{"empty data frame", []byte{0x82, 0x01, 'a', 0x82, 126, 0, 0, 0x82, 0x01, 'b'}, false},
		{"ping", []byte{0x82, 0x01, 'a', 0x89, 0x00, 0x82, 0x01, 'b'}, false},
		{"nothing more", []byte{0x82, 0x01, 'a'}, false},
	} {
		conn := &Conn{R: bytes.NewReader(c.stream), W: io.Discard}
		if conn.Buffered() {
			t.Errorf("%s: buffered before any read", c.name)
		}
		if n, err := conn.Read(make([]byte, 1)); n != 1 || err != nil {
			t.Fatalf("%s: first read %d, %v", c.name, n, err)
		}
		if got := conn.Buffered(); got != c.want {
			t.Errorf("%s: Buffered = %v", c.name, got)
		}
	}
}

// countingReader counts the reads asked of it.
type countingReader struct {
	io.Reader
	reads int
}

func (r *countingReader) Read(b []byte) (int, error) {
	r.reads++
	return r.Reader.Read(b)
}

// Frame headers and small frames come from a buffer: a stream of many frames costs a few reads of
// the connection beneath, not two or more per frame; large frames still arrive whole.
func TestReadsManyFramesInFewReads(t *testing.T) {
	var stream, want bytes.Buffer
	for i := 0; i < 2000; i++ {
		payload := bytes.Repeat([]byte{byte(i)}, 1+i%300)
		if i%500 == 0 {
			payload = bytes.Repeat([]byte{byte(i)}, 70000) // the 8-byte length form
		}
		stream.WriteByte(0x82)
		switch n := len(payload); {
		case n < 126:
			stream.WriteByte(byte(n))
		case n <= 0xffff:
			stream.Write([]byte{126, byte(n >> 8), byte(n)})
		default:
			stream.Write([]byte{127, 0, 0, 0, 0, 0, byte(n >> 16), byte(n >> 8), byte(n)})
		}
		stream.Write(payload)
		want.Write(payload)
	}
	size := stream.Len()
	source := &countingReader{Reader: &stream}
	got, err := io.ReadAll(&Conn{R: source, W: io.Discard})
	if err != nil && err != io.EOF {
		t.Fatal(err)
	}
	if !bytes.Equal(got, want.Bytes()) {
		t.Fatalf("read %d bytes, want %d", len(got), want.Len())
	}
	if most := 2*size/readBuffer + 8; source.reads > most {
		t.Fatalf("%d reads of %d bytes, at most %d wanted", source.reads, size, most)
	}
}
